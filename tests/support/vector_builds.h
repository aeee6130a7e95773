#pragma once
// The vector builds that the differential tests compare with the scalar
// reference: the library's SSE 4.1 build and the AVX and AVX2 builds of the
// VektaneAVX and VektaneAVX2 libraries. A test binary that names the AVX
// builds links their kernels (kestrix_kernels_avx, kestrix_kernels_avx2).
//
// A sweep is a parametrised test over VectorBuildNames(): each row finds its
// build with VectorBuildNamed(GetParam()), skips when the processor lacks the
// instruction set (KX_SKIP_UNLESS_AVAILABLE) and reaches the build's
// templates through WithLanes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "isa/kernel_selection.h"
#include "isa/lane_sets.h"
#include "isa/output/output_stage_a.h"
#include "kestrix_simd_services.h"
#include "platform/cpu_features.h"

namespace kestrix::test {

struct VectorBuild {
  const char* name;  // "sse41", "avx", "avx2"
  std::uint32_t instructionSet;
  bool (*available)();  // the processor has the instruction set
  const RowKernelTable* rowKernelsA;
  const RowKernelTable* rowKernelsB;
  TileDecoderTables tileDecoders;
  const OutputStageABody (*outputStageA)[kOutputColumnCount];
  // The services' kernel records hold 32-bit output tables for the integer
  // formats (BuildFrameProcessingConstants' wideTableEntries).
  bool wideOutputTable;
};

#define KX_VECTOR_BUILD(NS, CODE, FEATURE, WIDE)                                                      \
  VectorBuild {                                                                                      \
    #NS, CODE, [] { return platform::DetectCpuFeatures().FEATURE; }, &NS::RowKernelTableA,             \
        &NS::RowKernelTableB, {&NS::TileDecoderTableC, &NS::TileDecoderTableD, &NS::TileDecoderTableE}, \
        NS::OutputStageATable, WIDE                                                                   \
  }
inline const VectorBuild kVectorBuilds[] = {
    KX_VECTOR_BUILD(sse41, kInstructionSetSSE41, sse41, false),
    KX_VECTOR_BUILD(avx, kInstructionSetAVX, avx, true),
    KX_VECTOR_BUILD(avx2, kInstructionSetAVX2, avx2, true),
};
#undef KX_VECTOR_BUILD

// The parameter values of a sweep over the builds, in build order.
inline auto VectorBuildNames() { return ::testing::Values("sse41", "avx", "avx2"); }

inline const VectorBuild& VectorBuildNamed(const std::string& name) {
  for (const VectorBuild& build : kVectorBuilds)
    if (name == build.name) return build;
  return kVectorBuilds[0];
}

// Calls f.template operator()<Lanes>() with the lane set of the build.
template <class F>
decltype(auto) WithLanes(const VectorBuild& build, F&& f) {
  if (build.instructionSet == kInstructionSetAVX2) return std::forward<F>(f).template operator()<avx2::Lanes>();
  if (build.instructionSet == kInstructionSetAVX) return std::forward<F>(f).template operator()<avx::Lanes>();
  return std::forward<F>(f).template operator()<sse41::Lanes>();
}

}  // namespace kestrix::test

#define KX_SKIP_UNLESS_AVAILABLE(build)                                                      \
  do {                                                                                       \
    if (!(build).available()) GTEST_SKIP() << "processor without " << (build).name << ": not checked"; \
  } while (0)
