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
#include <memory>
#include <string>
#include <utility>

#include "isa/kernel_selection.h"
#include "isa/lane_set_services.h"
#include "isa/lane_sets.h"
#include "isa/output/output_stage_a.h"
#include "jobs/frame_processing_constants.h"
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
// A configuration without the AVX builds (KX_BUILD_AVX_LIBRARIES off) has
// their rows, never available.
#define KX_ABSENT_BUILD(NS, CODE) \
  VectorBuild { #NS, CODE, [] { return false; }, nullptr, nullptr, {}, nullptr, true }
inline const VectorBuild kVectorBuilds[] = {
    KX_VECTOR_BUILD(sse41, kInstructionSetSSE41, sse41, false),
#if KX_AVX_BUILDS
    KX_VECTOR_BUILD(avx, kInstructionSetAVX, avx, true),
    KX_VECTOR_BUILD(avx2, kInstructionSetAVX2, avx2, true),
#else
    KX_ABSENT_BUILD(avx, kInstructionSetAVX),
    KX_ABSENT_BUILD(avx2, kInstructionSetAVX2),
#endif
};
#undef KX_ABSENT_BUILD
#undef KX_VECTOR_BUILD

// The parameter values of a sweep over the builds, in build order, and the
// rows' names.
inline auto VectorBuildNames() { return ::testing::Values("sse41", "avx", "avx2"); }
inline std::string VectorBuildRowName(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

inline const VectorBuild& VectorBuildNamed(const std::string& name) {
  for (const VectorBuild& build : kVectorBuilds)
    if (name == build.name) return build;
  return kVectorBuilds[0];
}

// Calls f.template operator()<Lanes>() with the lane set of the build.
template <class F>
decltype(auto) WithLanes(const VectorBuild& build, F&& f) {
#if KX_AVX_BUILDS
  if (build.instructionSet == kInstructionSetAVX2) return std::forward<F>(f).template operator()<avx2::Lanes>();
  if (build.instructionSet == kInstructionSetAVX) return std::forward<F>(f).template operator()<avx::Lanes>();
#endif
  return std::forward<F>(f).template operator()<sse41::Lanes>();
}

// Calls f.template operator()<Lanes>(name) for the scalar reference, then for
// each vector build the processor runs.
template <class F>
void WithEachLaneSet(F&& f) {
  f.template operator()<scalar::Lanes>("scalar");
  for (const VectorBuild& build : kVectorBuilds)
    if (build.available()) WithLanes(build, [&]<class L>() { f.template operator()<L>(build.name); });
}

// Services objects over the kernels linked into the test, from the template
// of the library's and the Vektane libraries' objects: the scalar reference
// and each vector build.
KX_SIMD_BUILD(ScalarTestBuild, scalar, 0, "scalar")
KX_SIMD_BUILD(Sse41TestBuild, sse41, kInstructionSetSSE41, "SSE 4.1")
#if KX_AVX_BUILDS
KX_SIMD_BUILD(AvxTestBuild, avx, kInstructionSetAVX, "AVX")
KX_SIMD_BUILD(Avx2TestBuild, avx2, kInstructionSetAVX2, "AVX2")
#endif
inline SimdServices& ScalarServices() { return LaneSetServices<ScalarTestBuild>::Instance(); }
inline SimdServices& ServicesOf(const VectorBuild& build) {
#if KX_AVX_BUILDS
  if (build.instructionSet == kInstructionSetAVX2) return LaneSetServices<Avx2TestBuild>::Instance();
  if (build.instructionSet == kInstructionSetAVX) return LaneSetServices<AvxTestBuild>::Instance();
#endif
  return LaneSetServices<Sse41TestBuild>::Instance();
}

// The record a build's services would hold: `rec` (built for SSE 4.1) with,
// for the AVX builds, the 8- or 16-bit output table of an integer format
// widened to the 32-bit entries that the record builder writes for them.
// integerTable: the bodies read the table as integers (the direct path; the
// Curve and Lut3D paths read f32 entries, left as they are).
inline std::unique_ptr<FrameProcessingConstants> RecordForBuildPath(const FrameProcessingConstants& rec,
                                                                    const VectorBuild& build, std::uint32_t format,
                                                                    bool integerTable) {
  auto copy = std::make_unique<FrameProcessingConstants>(rec);
  if (!build.wideOutputTable || !integerTable || IsFloatResourceFormat(format)) return copy;
  const bool eightBit = format == 0x72676261u || format == 0x62677261u;
  for (std::uint32_t i = 0; i < kOutputTableEntries; ++i)
    copy->outputTable.i32[i] = eightBit ? rec.outputTable.u8[i] : rec.outputTable.u16[i];
  return copy;
}
// The same for a record built for its format and 3D LUT size.
inline std::unique_ptr<FrameProcessingConstants> RecordForBuild(const FrameProcessingConstants& rec,
                                                                const VectorBuild& build, std::uint32_t format,
                                                                std::uint32_t lut3dSize) {
  return RecordForBuildPath(rec, build, format, !OutputTableIsFloat(rec.desaturation, lut3dSize, format));
}

}  // namespace kestrix::test

// The rows of a sweep (a TestWithParam<const char*> suite) over the builds.
#define KX_INSTANTIATE_VECTOR_BUILDS(Suite)                                                                 \
  INSTANTIATE_TEST_SUITE_P(VectorBuilds, Suite, ::kestrix::test::VectorBuildNames(), \
                           ::kestrix::test::VectorBuildRowName)

#define KX_SKIP_UNLESS_AVAILABLE(build)                                                      \
  do {                                                                                       \
    if (!(build).available())                                                              \
      GTEST_SKIP() << (build).name << " not checked: no such processor or build";           \
  } while (0)
