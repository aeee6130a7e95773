#pragma once
// The services object built into the library: SSE 4.1 kernels. One
// process-wide instance, created on first use and never destroyed.
#include "isa/lane_set_services.h"
#include "platform/calls_in_progress.h"

namespace kestrix {

KX_SIMD_BUILD(SSE41Build, sse41, kInstructionSetSSE41, "SSE 4.1")
using SSE41Services = LaneSetServices<SSE41Build, CallInProgress>;
// Compiled once, baseline, in isa/sse41_services.cpp.
extern template class LaneSetServices<SSE41Build, CallInProgress>;

}  // namespace kestrix
