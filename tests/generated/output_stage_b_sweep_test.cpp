// Every table-B body against its vector twins (SSE 4.1, AVX, AVX2) and
// against a composer that picks the stages at run time from the key and the
// format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "../isa/isa_test_support.h"
#include "isa/generated/row_bodies_b1/output_stage_b_members.h"
#include "isa/lane_scalar.h"
#include "isa/generated/row_bodies_b1/output_stage_b_impl.h"
#include "../output/table_b_stage_fixtures.h"
#include "output_stage_b_frame.h"
#include "tests/support/vector_builds.h"

namespace kestrix {
namespace {

using namespace testing;
namespace flags = output_stage_b_flags;
using F = scalar::Lanes::F32x4;
using H = table_b::Helpers<scalar::Lanes>;

// Renders the same random block by several routes and requires equal pixels: a composer that tests
// key and column at run time, the scalar body, and each vector build available on the machine.
// Compose loads four groups of four pixels, sends each through PixelStageB and hands them to
// ComposeOutput, which applies the output table and the optional saturation and 3D LUT steps and
// writes two rows. The composer checks the scalar body, which then serves as the reference for the
// vector builds. All routes read one context, filled once per iteration.
template <int kColumn>
void ComposeOutput(std::uint32_t key, const OutputStageBContext* ctx, Rgb4* group, std::uint8_t* row0,
                   std::uint8_t* row1) {
  const bool lutPath = (key & (flags::kSaturation | flags::kLut3D)) != 0;
  if (lutPath) {
    const Float4 unit = SplatFloat4(1.0f);
    // The output scale is multiplied in here, and the sampler gets a splat of 1.0 instead. Columns
    // 0 and 1 take the nearest table entry, the others interpolate.
    for (int g = 0; g < 4; ++g) {
      Float4 scaled[3];
      for (int c = 0; c < 3; ++c)
        for (int l = 0; l < 4; ++l) scaled[c].v[l] = group[g].c[c].v[l] * ctx->outputScale->v[l];
      if (kColumn <= 1)
        Lut1D<scalar::Lanes>::SampleNearest3(&group[g], &scaled[0], &scaled[1], &scaled[2], &unit,
                                              *ctx->outputTableF32);
      else
        Lut1D<scalar::Lanes>::SampleLinear3(&group[g], &scaled[0], &scaled[1], &scaled[2], &unit,
                                             *ctx->outputTableF32);
    }
    // Both steps work in place and their order matters: the lattice is sampled with the colour
    // that saturation has already changed.
    if (key & flags::kSaturation)
      for (int g = 0; g < 4; ++g) SaturationStep<scalar::Lanes>::Apply(&group[g], &group[g], ctx->saturationK);
    if (key & flags::kLut3D)
      for (int g = 0; g < 4; ++g)
        Lut3D<scalar::Lanes>::SampleTetrahedral(&group[g], &group[g], *ctx->lut3d, *ctx->lut3dSize,
                                                 ctx->lut3dMaxIndex);
  }
  // Each group holds every other pixel of a row: groups 3 and 2 have the even and odd pixels of
  // row 0, groups 0 and 1 those of row 1. Pixel 2l comes from lane l of the even group and pixel
  // 2l + 1 from lane l of the odd one, so pixel 5 of row 0 is group 2, lane 2.
  const int evens[2] = {3, 0}, odds[2] = {2, 1};
  std::uint8_t* rows[2] = {row0, row1};
  for (int r = 0; r < 2; ++r) {
    Rgb4 low, high;
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 4; ++j) {
        const int lane = j / 2;
        low.c[c].v[j] = (j % 2 ? group[odds[r]] : group[evens[r]]).c[c].v[lane];
        high.c[c].v[j] = (j % 2 ? group[odds[r]] : group[evens[r]]).c[c].v[2 + lane];
      }
    // On the LUT path the output table has already been applied, so this writer gets none. The
    // direct path passes the table whose element type fits the column: bytes for 0 and 1, 16-bit
    // for 2 to 5, floats for 6 to 8.
    if (lutPath) {
      WriteNormalized8<scalar::Lanes, kColumn>(rows[r], *ctx->planeStride, &low, &high);
    } else {
      const void* table = kColumn <= 1   ? static_cast<const void*>(*ctx->outputTableU8)
                          : kColumn <= 5 ? static_cast<const void*>(*ctx->outputTableU16)
                                         : static_cast<const void*>(*ctx->outputTableF32);
      WritePixels8<scalar::Lanes, kColumn>(rows[r], *ctx->planeStride, ctx->outputScale,
                                           static_cast<const OutputElement<kColumn>*>(table), &low, &high);
    }
  }
}

using StageFn = Rgb4* (*)(Rgb4*, const Rgb4*, const ChromaBlendParams*, const SatCompParams*,
                          const WhiteBalanceParams*, const HighlightRecoveryParams*, const Float4*,
                          const MatrixParams*, const MatrixParams*);
// PixelStageB takes its options as a template argument, so each of the eight combinations of bits
// 1, 16 and 32 is its own instantiation. The default serves 49 and would also catch a value
// outside the set.
StageFn StageFor(std::uint32_t options) {
  switch (options) {
    case 0: return &PixelStageB<scalar::Lanes, 0>;
    case 1: return &PixelStageB<scalar::Lanes, 1>;
    case 16: return &PixelStageB<scalar::Lanes, 16>;
    case 17: return &PixelStageB<scalar::Lanes, 17>;
    case 32: return &PixelStageB<scalar::Lanes, 32>;
    case 33: return &PixelStageB<scalar::Lanes, 33>;
    case 48: return &PixelStageB<scalar::Lanes, 48>;
    default: return &PixelStageB<scalar::Lanes, 49>;
  }
}

// The body's steps, chosen by tests of the key and format at run time.
void Compose(std::uint32_t key, int column, const OutputStageBContext* ctx, std::uint8_t* row0, std::uint8_t* row1,
             const Positions& at) {
  Rgb4 block[4];
  // A scaled block is located by blockPos and posDiff, a full-resolution one by posFull and
  // posDiff. Positions::Random fills the unused member with coordinates far off the planes.
  if (key & flags::kScaled) {
    table_b::LoadScaledBlock<scalar::Lanes>(block, ctx, at.blockPos, at.posDiff);
  } else {
    LoadThreePlaneBlock<scalar::Lanes>(block[0].c[0].v, at.posFull, at.posDiff, *ctx->plane0, *ctx->planeA,
                                       *ctx->planeB, *ctx->plane0Stride, *ctx->diffStride, ctx->inputCurve,
                                       ctx->blackLevel, ctx->levelFloor);
  }
  Rgb4 group[4];
  for (int g = 0; g < 4; ++g)
    StageFor(key & pixel_stage_b::kOptionMask)(&group[g], &block[g], ctx->chromaBlend, ctx->satComp,
                                               ctx->whiteBalance, ctx->highlightRecovery, ctx->outputBlackLevel,
                                               ctx->matrix, ctx->satCompMatrix);
  switch (column) {
    case 0: return ComposeOutput<0>(key, ctx, group, row0, row1);
    case 1: return ComposeOutput<1>(key, ctx, group, row0, row1);
    case 2: return ComposeOutput<2>(key, ctx, group, row0, row1);
    case 3: return ComposeOutput<3>(key, ctx, group, row0, row1);
    case 4: return ComposeOutput<4>(key, ctx, group, row0, row1);
    case 5: return ComposeOutput<5>(key, ctx, group, row0, row1);
    case 6: return ComposeOutput<6>(key, ctx, group, row0, row1);
    case 7: return ComposeOutput<7>(key, ctx, group, row0, row1);
    default: return ComposeOutput<8>(key, ctx, group, row0, row1);
  }
}

// A lattice of n points per axis: mostly a smooth colour cube, with
// out-of-range and non-finite entries in the hostile cases.
std::vector<float> RandomLattice(std::mt19937& rng, std::uint32_t n, bool hostile) {
  std::vector<float> lattice(3 * static_cast<std::size_t>(n) * n * n);
  std::uniform_real_distribution<float> jitter(-0.05f, 0.05f);
  for (std::size_t i = 0; i < lattice.size(); ++i) {
    // Red varies slowest: point = r * n * n + g * n + b, and channel c is divided by n (2 - c)
    // times. With n = 5, point 57 has coordinates 2, 1, 2 and gets 0.5, 0.25, 0.5 before jitter.
    const std::size_t point = i / 3, axis = 2 - i % 3;
    std::size_t coordinate = point;
    for (std::size_t k = 0; k < axis; ++k) coordinate /= n;
    coordinate %= n;
    // A one-point lattice has no span to divide by, so it sits at 0.5 instead of 0 / 0.
    lattice[i] = (n > 1 ? static_cast<float>(coordinate) / static_cast<float>(n - 1) : 0.5f) + jitter(rng);
    if (hostile && rng() % 16 == 0) lattice[i] = RandomLevel(rng);
  }
  return lattice;
}

class OutputStageBSweep : public ::testing::TestWithParam<int> {};

TEST_P(OutputStageBSweep, BuildsAgreeWithEachOtherAndWithTheComposer) {
  const OutputStageBMember member = kOutputStageBMembers[GetParam()];
  const std::uint32_t key = member.key;
  const int column = member.column;
  const bool directPath = (key & (flags::kSaturation | flags::kLut3D)) == 0;
  const OutputStageBBody scalarBody = OutputStageBFor<scalar::Lanes>(key, column);
  // Seeded per member, so a failing case sees the same data when it is run alone.
  std::mt19937 rng(1000u + static_cast<unsigned>(GetParam()));
  constexpr std::uint32_t kLatticeSizes[] = {2, 5, 17, 33};
  for (int iteration = 0; iteration < 24; ++iteration) {
    // Ordinary, extreme and hostile input take turns while the lattice size follows iteration % 4.
    // As 3 and 4 share no factor, 24 iterations meet each pairing of input kind and size twice.
    const bool extreme = iteration % 3 == 1, hostile = iteration % 3 == 2;
    BodyHarness h;
    FillPlausibleRecord(h.record(), key, column, rng);
    if (hostile) {
      // Values that drive the stages into NaN, infinities and saturation.
      float* fields[] = {&h.record().stageCode, &h.record().inputBlackLevel, &h.record().whiteBalanceGains[0],
                         &h.record().matrix[1], &h.record().chromaWeights[3], &h.record().satCompSlope,
                         &h.record().desaturation, &h.record().blackModelQuadratic[0]};
      for (float* f : fields)
        if (rng() % 3 == 0) *f = RandomLevel(rng);
      // Float entries are planted only where the float table is what gets read: on the LUT path,
      // or for columns 6 to 8.
      if ((key & (flags::kSaturation | flags::kLut3D)) || column >= 6)
        for (int i = 0; i < 64; ++i) h.record().outputTable.f32[rng() % kOutputTableEntries] = RandomLevel(rng);
    }
    Planes planes;
    planes.Fill(rng, extreme || hostile);
    planes.Attach(h);
    // Declared outside the branch because the harness keeps a bare pointer to its data, which must
    // last until the last body has run.
    std::vector<float> lattice;
    if (key & flags::kLut3D) {
      h.lut3dSize = kLatticeSizes[iteration % 4];
      lattice = RandomLattice(rng, h.lut3dSize, hostile);
      h.lut3d = lattice.data();
    }
    OutputBlock reference(column), scalarOut(column);
    h.planeSize = reference.PlaneSize();
    // Build copies record fields, strides and sizes into splats and variables of its own, so later
    // edits to those would not reach the bodies. The output table is the exception: the context
    // points into the record.
    const OutputStageBContext* ctx = h.Build();
    const Positions at = Positions::Random(rng, (key & flags::kScaled) != 0);
    Compose(key, column, ctx, reference.Row(0), reference.Row(1), at);
    scalarBody(ctx, scalarOut.Row(0), scalarOut.Row(1), at.blockPos, at.posFull, at.posDiff);
    // Guards are tested before pixels, so a write outside the block is reported as such and not as
    // a colour difference.
    ASSERT_TRUE(scalarOut.GuardsIntact()) << "iteration " << iteration;
    ASSERT_TRUE(scalarOut.SamePixels(reference)) << "scalar body differs from the composer, iteration " << iteration;
    // The builds in order; the AVX ones read the record's table widened in place.
    const auto narrow = std::make_unique<FrameProcessingConstants>(h.record());
    for (const test::VectorBuild& build : test::kVectorBuilds) {
      if (!build.available()) continue;
      const auto record = test::RecordForBuildPath(*narrow, build, kResourceFormatCodes[column], directPath);
      // The context sees the new table without another Build, as it holds pointers into this
      // record. Each build starts from narrow, since h's own table has been overwritten by the
      // build before it.
      std::memcpy(&h.record().outputTable, &record->outputTable, sizeof record->outputTable);
      const OutputStageBBody vectorBody =
          test::WithLanes(build, [&]<class L>() { return OutputStageBFor<L>(key, column); });
      OutputBlock vectorOut(column);
      vectorBody(ctx, vectorOut.Row(0), vectorOut.Row(1), at.blockPos, at.posFull, at.posDiff);
      ASSERT_TRUE(vectorOut.GuardsIntact()) << build.name << ", iteration " << iteration;
      ASSERT_TRUE(vectorOut.SamePixels(scalarOut))
          << build.name << " body differs from scalar, iteration " << iteration;
    }
  }
}

// Range excludes its end, so the parameters are 0 to 575, one per body. The test indexes
// kOutputStageBMembers with them unchecked, so the bound must not exceed the table.
INSTANTIATE_TEST_SUITE_P(AllMembers, OutputStageBSweep, ::testing::Range(0, 576),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // GoogleTest needs unique names of letters, digits and underscores; key
                           // and column together give one per member, such as key49_column4.
                           const OutputStageBMember m = kOutputStageBMembers[info.param];
                           return "key" + std::to_string(m.key) + "_column" + std::to_string(m.column);
                         });

}  // namespace
}  // namespace kestrix
