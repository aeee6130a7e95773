#pragma once
// What a decode submission must satisfy before any of it runs. The manual
// decoder flows hand over a frame state from a host buffer, header copy
// included, so every count, size and rectangle the task graph, the carving
// and the kernels rely on is checked again here.
#include <cstdint>

#include "jobs/decode_buffer_layout.h"
#include "jobs/decode_geometry.h"

namespace kestrix {

class SimdServices;
struct ColourSetup;
struct DecodeJobDescriptor;

struct SubmissionPlan {
  int32_t scaleIndex = 0;
  BlockSizes blocks{};
  DecodeGeometry geometry{};
  DecodeBufferLayout layout{};
  bool framePass = false;
};

// False on the first check that fails; *plan is filled as far as it got.
bool CheckSubmission(uint8_t jobFlags, const ColourSetup* setup, const DecodeJobDescriptor* descriptor,
                     const SimdServices* services, SubmissionPlan* plan);

}  // namespace kestrix
