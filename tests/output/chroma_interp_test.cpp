// Chroma interpolation: the estimates' worked values through the gap-row
// stages, and the whole row against a plain transcription of its steps,
// one statement per operation, for every site pattern and row parity.
#include <vector>

#include "isa/output/chroma_interp.h"
#include "output_test_support.h"

namespace kestrix {
namespace {

using namespace output_test;

// ---------------------------------------------------------------- plain model

std::int16_t Wrap(int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }
// Clamps to the 16-bit range, whereas Wrap keeps the low 16 bits. Which of the two a step uses
// matters, because the extreme rounds of the tests overflow.
std::int16_t Sat(int v) { return static_cast<std::int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Where the centre lies between two guide neighbours: its distance from the first one and the
// distance between the two.
struct ModelStatistic {
  std::int16_t offset, span;
};
// The centre is first limited to the range of its neighbours. With a = 10, g = 25 and b = 18 the
// median is 18, so offset and span are both 8 and the estimate leans fully to b.
ModelStatistic ModelMeasure(std::int16_t a, std::int16_t g, std::int16_t b) {
  const std::int16_t low = std::min(a, b), high = std::max(a, b);
  const std::int16_t median = std::max(low, std::min(g, high));
  // The differences wrap in 16 bits: from -32768 to 32767 gives -1 and so a span of 1.
  const std::int16_t offsetDifference = Wrap(median - a);
  const std::int16_t spanDifference = Wrap(b - a);
  // Negating -32768 wraps back to -32768, so a span can be negative. The divisor in ModelTerm then
  // falls back to the floor.
  return {Wrap(offsetDifference < 0 ? -offsetDifference : offsetDifference),
          Wrap(spanDifference < 0 ? -spanDifference : spanDifference)};
}

// Gives four times the estimate between ca and cb. Offset 0 yields 4 * ca and offset equal to span
// yields 4 * cb, as long as the span reaches the floor and nothing saturates.
std::int16_t ModelTerm(ModelStatistic st, std::int16_t ca, std::int16_t cb, std::int16_t floor) {
  const std::int16_t w = Wrap(2 * st.offset - st.span);
  const std::int16_t d = Wrap(2 * Sat(cb - ca));
  // Two 16-bit factors give at most 2^30 in magnitude, so the product fits 32 bits.
  const std::int32_t p = std::int32_t{d} * std::int32_t{w};
  // A floor above the span weakens the guide and pulls the estimate towards the mean. With 0 and
  // 40, offset 2, span 2 and floor 8, the quotient is 80 * 2 / 8 = 20, the term is 20 + 80 = 100
  // and the estimate is 25.
  const std::int16_t divisor = std::max(st.span, floor);
  // Single precision is part of the result: products above 2^24 may be rounded here, and double
  // could give another quotient.
  const float quotient = static_cast<float>(p) / static_cast<float>(divisor);
  // Rounds in the current mode, by default to nearest with ties to even. A cast alone would cut
  // towards zero.
  const std::int16_t q = Sat(static_cast<int>(std::nearbyint(quotient)));
  const std::int16_t twiceSum = Wrap(2 * Sat(ca + cb));
  return Sat(q + twiceSum);
}
// Divides the term by 4 and rounds halves up: samples 1 and 2 give (6 + 2) >> 2 = 2, while -1 and
// -2 give (-6 + 2) >> 2 = -1.
std::int16_t ModelStraight(ModelStatistic st, std::int16_t ca, std::int16_t cb, std::int16_t floor) {
  const std::int16_t s = ModelTerm(st, ca, cb, floor);
  return static_cast<std::int16_t>(Wrap(s + 2) >> 2);
}
// Averages the estimates of both diagonals. Each term is four times a value, so their sum is
// divided by 8 with 4 added for rounding. The rising diagonal runs from lower left to upper right,
// and its statistic has to be measured in that same direction.
std::int16_t ModelDiagonal(ModelStatistic falling, ModelStatistic rising, std::int16_t ul, std::int16_t ur,
                           std::int16_t dl, std::int16_t dr, std::int16_t floor) {
  const std::int16_t s1 = ModelTerm(falling, ul, dr, floor);
  const std::int16_t s2 = ModelTerm(rising, dl, ur, floor);
  return static_cast<std::int16_t>(Wrap(Wrap(s1 + s2) + 4) >> 3);
}

// The planes of one test: plane 0 with stride `stride`, planes A and B with
// stride / 2, the block at (y, x0).
struct Planes {
  // Plane 0 is 48 by 8 samples, planes A and B 24 by 4, so one chroma sample stands for a 2 by 2
  // cell.
  int stride = 48, rows = 8;
  std::vector<std::uint16_t> full = std::vector<std::uint16_t>(48 * 8);
  std::vector<std::int16_t> a = std::vector<std::int16_t>(24 * 4), b = std::vector<std::int16_t>(24 * 4);
  // Guide samples are read as signed, so values of 32768 and more become negative.
  std::int16_t P(int y, int x) const { return static_cast<std::int16_t>(full[y * stride + x]); }
};

// Computes 16 positions from column x0 on. x0 has to be even, because site columns are told by the
// parity of j and not of x, and at least 2, because column -1 of the chroma block is read.
void ModelRow(const Planes& planes, int y, int x0, std::int16_t floorIn, std::uint32_t pattern, std::int16_t* outA,
              std::int16_t* outB) {
  if (pattern > 3) {
    std::fill(outA, outA + 16, 0);
    std::fill(outB, outB + 16, 0);
    return;
  }
  // Keeps the divisor in ModelTerm at 1 or more, so a flat guide never divides by zero.
  const std::int16_t floor = std::max<std::int16_t>(floorIn, 1);
  const int half = planes.stride / 2;
  // Site parities (row, column) of A and B by pattern.
  const int siteRowA[4] = {1, 0, 1, 0}, siteColumnA[4] = {0, 1, 1, 0};
  for (int plane = 0; plane < 2; ++plane) {
    const std::vector<std::int16_t>& samples = plane == 0 ? planes.a : planes.b;
    std::int16_t* out = plane == 0 ? outA : outB;
    // B has the opposite parity to A in both row and column, so the sites of the two lie
    // diagonally to each other.
    const int rowParity = plane == 0 ? siteRowA[pattern] : 1 - siteRowA[pattern];
    const int cp = plane == 0 ? siteColumnA[pattern] : 1 - siteColumnA[pattern];
    const auto c = [&](int planeRow, int k) { return samples[planeRow * half + (x0 >> 1) + k]; };
    for (int j = 0; j < 16; ++j) {
      const int x = x0 + j, k = j >> 1;
      const std::int16_t g = planes.P(y, x);
      const ModelStatistic horizontal = ModelMeasure(planes.P(y, x - 1), g, planes.P(y, x + 1));
      const ModelStatistic vertical = ModelMeasure(planes.P(y - 1, x), g, planes.P(y + 1, x));
      const ModelStatistic falling = ModelMeasure(planes.P(y - 1, x - 1), g, planes.P(y + 1, x + 1));
      const ModelStatistic rising = ModelMeasure(planes.P(y + 1, x - 1), g, planes.P(y - 1, x + 1));
      // A row that holds sites needs only its own samples, and the gaps are filled from left and
      // right.
      if ((y & 1) == rowParity) {
        const int r = y >> 1;
        if (j % 2 == cp) {
          out[j] = c(r, k);
        } else if (cp == 0) {
          // Sites at even columns: the odd position 2k + 1 lies between samples k and k + 1. In
          // the branch below sites are at odd columns, so position 2k lies between k - 1 and k.
          out[j] = ModelStraight(horizontal, c(r, k), c(r, k + 1), floor);
        } else {
          out[j] = ModelStraight(horizontal, c(r, k - 1), c(r, k), floor);
        }
      } else {
        // Finds the plane rows above and below a row without sites. With sites on odd rows, y = 2
        // lies between rows 1 and 3, which are plane rows 0 and 1. With sites on even rows, y = 3
        // lies between rows 2 and 4, plane rows 1 and 2.
        const int u = rowParity == 1 ? (y >> 1) - 1 : y >> 1;
        const int v = rowParity == 1 ? y >> 1 : (y >> 1) + 1;
        if (j % 2 == cp) {
          // In a site column the nearest samples are directly above and below; the other positions
          // have only the four diagonal neighbours.
          out[j] = ModelStraight(vertical, c(u, k), c(v, k), floor);
        } else if (cp == 0) {
          out[j] = ModelDiagonal(falling, rising, c(u, k), c(u, k + 1), c(v, k), c(v, k + 1), floor);
        } else {
          out[j] = ModelDiagonal(falling, rising, c(u, k - 1), c(u, k), c(v, k - 1), c(v, k), floor);
        }
      }
    }
  }
}

using RowFunction = decltype(&ChromaInterp<scalar::Lanes>::InterpolateRow);

// Sets up the pointers as the row function expects them: the guide at (y, x0) and both chroma
// planes at half of each coordinate, with the floor repeated over 8 lanes.
void RunRow(RowFunction f, const Planes& planes, int y, int x0, std::int16_t floor, std::uint32_t pattern,
            std::int16_t* outA, std::int16_t* outB) {
  const std::int16_t floors[8] = {floor, floor, floor, floor, floor, floor, floor, floor};
  const int half = planes.stride / 2;
  f(outA, outB, planes.full.data() + y * planes.stride + x0, planes.a.data() + (y >> 1) * half + (x0 >> 1),
    planes.b.data() + (y >> 1) * half + (x0 >> 1), planes.stride, static_cast<std::uint32_t>(y), floors, pattern);
}

// Extreme data spans the 16 bits and reaches the wrapping and saturating steps. Otherwise the
// guide holds 0 to 4095 and the chroma -2048 to 2047.
void Randomise(Planes& planes, std::mt19937& random, bool extreme) {
  for (auto& v : planes.full) v = static_cast<std::uint16_t>(extreme ? random() : random() % 4096);
  for (auto* plane : {&planes.a, &planes.b})
    for (auto& v : *plane)
      v = static_cast<std::int16_t>(extreme ? random() : static_cast<int>(random() % 4096) - 2048);
}

TEST(ChromaInterp, EveryPatternAndRowMatchesThePlainSteps) {
  // The fixed seed repeats the same data on each run, so a failure can be reproduced.
  std::mt19937 random(7207);
  Planes planes;
  // The builds the processor can run, each against the model.
  const platform::CpuFeatures cpu = platform::DetectCpuFeatures();
  // The vector builds run only where the processor reports the instructions; calling them
  // elsewhere would end in an illegal instruction.
  const struct {
    const char* name;
    RowFunction row;
    bool available;
  } builds[] = {{"scalar", &ChromaInterp<scalar::Lanes>::InterpolateRow, true},
                {"sse41", &ChromaInterp<sse41::Lanes>::InterpolateRow, cpu.sse41},
#if KX_AVX_BUILDS
                {"avx", &ChromaInterp<avx::Lanes>::InterpolateRow, cpu.avx},
                {"avx2", &ChromaInterp<avx2::Lanes>::InterpolateRow, cpu.avx2},
#endif
  };
  for (int round = 0; round < 400; ++round) {
    Randomise(planes, random, round % 3 == 0);
    // Every fifth round takes any 16-bit floor, including negative ones that have to act as 1; the
    // others stay between 0 and 63.
    const std::int16_t floor = static_cast<std::int16_t>(round % 5 == 0 ? random() : random() % 64);
    for (std::uint32_t pattern : {0u, 1u, 2u, 3u, 7u})
      for (int y = 2; y <= 3; ++y) {
        std::int16_t expectedA[16], expectedB[16];
        ModelRow(planes, y, 2, floor, pattern, expectedA, expectedB);
        for (const auto& build : builds) {
          if (!build.available) continue;
          std::int16_t outA[16], outB[16];
          // The fill makes a position that the function leaves unwritten differ from the model in
          // nearly any round.
          std::fill(outA, outA + 16, 0x5555);
          std::fill(outB, outB + 16, 0x5555);
          RunRow(build.row, planes, y, 2, floor, pattern, outA, outB);
          for (int j = 0; j < 16; ++j) {
            ASSERT_EQ(outA[j], expectedA[j]) << "A pattern " << pattern << " row " << y << " position " << j << " "
                                             << build.name;
            ASSERT_EQ(outB[j], expectedB[j]) << "B pattern " << pattern << " row " << y << " position " << j << " "
                                             << build.name;
          }
        }
      }
  }
}

TEST(ChromaInterp, SitesKeepTheirSamplesAndOverlappingBlocksAgree) {
  Planes planes;
  std::mt19937 random(11);
  Randomise(planes, random, true);
  // These are the first two samples of the block at column 4, set to both ends of the range to
  // show that sites are copied and not run through the arithmetic.
  planes.a[1 * 24 + 2] = -32768;
  planes.a[1 * 24 + 3] = 32767;
  std::int16_t outA[16], outB[16];
  // Pattern 3, row 2: plane A has its sites here, at even columns.
  RunRow(&ChromaInterp<scalar::Lanes>::InterpolateRow, planes, 2, 4, 1, 3, outA, outB);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(outA[2 * k], planes.a[1 * 24 + 2 + k]);
  std::int16_t laterA[16], laterB[16];
  // Four columns further on, so position j here is the same column as position j + 4 above. Any
  // dependence on the position within the block would show as a difference.
  RunRow(&ChromaInterp<scalar::Lanes>::InterpolateRow, planes, 2, 8, 1, 3, laterA, laterB);
  for (int j = 0; j < 12; ++j) {
    EXPECT_EQ(laterA[j], outA[j + 4]);
    EXPECT_EQ(laterB[j], outB[j + 4]);
  }
}

// The stages on hand-made guides: vertical estimates from u[k] (ca) and
// v[k] (cb) at odd positions, diagonal ones at even positions.
struct StageCase {
  const char* label;
  // `up` and `down` are the chroma samples above and below; `offset` and `span` stand in for the
  // vertical statistic.
  std::int16_t up, down, offset, span, floor;
  std::int16_t expected;
};

TEST(ChromaInterp, GuidedEstimatesGiveTheWorkedValues) {
  const StageCase cases[] = {
      {"flat guide, 1 and 2", 1, 2, 0, 0, 1, 2},
      {"flat guide, -1 and -2", -1, -2, 0, 0, 1, -1},
      {"centre at a, span 8, floor 4", 10, 30, 0, 8, 4, 10},
      {"centre at b, span 8, floor 4", 10, 30, 8, 8, 4, 30},
      {"floor above the span", 0, 40, 2, 2, 8, 25},
      {"floor below 1 acts as 1", 0, 40, 0, 0, -5, 20},
  };
  using Stage = decltype(&ChromaInterp<scalar::Lanes>::EmitNextRowDiagFirst);
  const Stage stages[2] = {&ChromaInterp<scalar::Lanes>::EmitNextRowDiagFirst,
                           &ChromaInterp<sse41::Lanes>::EmitNextRowDiagFirst};
  for (int build = 0; build < (HasSse41() ? 2 : 1); ++build)
    for (const StageCase& c : cases) {
      // Rows at d (u) and d + 16 (v); column -1 exists.
      std::int16_t plane[40];
      // Each row is 20 equal samples, which matches the distance of 20 passed to the stage.
      std::fill(plane, plane + 20, c.up);
      std::fill(plane + 20, plane + 40, c.down);
      const std::int16_t offset[8] = {c.offset, c.offset, c.offset, c.offset, c.offset, c.offset, c.offset, c.offset};
      const std::int16_t span[8] = {c.span, c.span, c.span, c.span, c.span, c.span, c.span, c.span};
      const std::int16_t zero[8] = {};
      const std::int16_t floor[8] = {c.floor, c.floor, c.floor, c.floor, c.floor, c.floor, c.floor, c.floor};
      std::int16_t out[16];
      // Only the vertical statistic is filled in. The diagonal ones stay zero because the loop
      // below looks at odd positions alone.
      stages[build](out, plane + 1, offset, span, zero, zero, zero, zero, 20, 0, floor);
      for (int k = 0; k < 8; ++k) EXPECT_EQ(out[2 * k + 1], c.expected) << c.label;
    }
  // Four diagonal sites 1, 2, 3, 4 on a flat guide give 3.
  std::int16_t plane[40];
  std::fill(plane, plane + 40, 0);
  for (int k = 0; k < 10; ++k) {
    // Neighbouring samples differ, so mixing up left and right or the two rows changes the terms
    // that feed the result.
    plane[k] = k % 2 ? 2 : 1;        // u: UL = u[k - 1], UR = u[k]
    plane[20 + k] = k % 2 ? 4 : 3;   // v: DL, DR
  }
  const std::int16_t zero[8] = {}, one[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  std::int16_t out[16];
  ChromaInterp<scalar::Lanes>::EmitNextRowDiagFirst(out, plane + 2, zero, zero, zero, zero, zero, zero, 20, 0, one);
  // Position 0: UL = u[1] = 2, UR = u[2] = 1, DL = v[1] = 4, DR = v[2] = 3:
  // terms 2 (2 + 3) and 2 (4 + 1), (10 + 10 + 4) >> 3 = 3.
  EXPECT_EQ(out[0], 3);
}

TEST(ChromaInterp, UnknownPatternWritesZeros) {
  Planes planes;
  std::int16_t outA[16], outB[16];
  std::fill(outA, outA + 16, 77);
  std::fill(outB, outB + 16, 77);
  RunRow(&ChromaInterp<scalar::Lanes>::InterpolateRow, planes, 3, 2, 1, 4, outA, outB);
  // The OR is 0 only if both outputs are, so one comparison covers the two planes.
  for (int j = 0; j < 16; ++j) EXPECT_EQ(outA[j] | outB[j], 0);
}

TEST(ChromaInterp, GapRowStagesMatchBetweenBuilds) {
  KX_OUTPUT_SKIP_WITHOUT_SSE41();
  using Stage = decltype(&ChromaInterp<scalar::Lanes>::EmitNextRowDiagFirst);
  // Entry s of this table and of the next have to be the same stage, since the loop compares them
  // by index.
  const Stage scalarStages[4] = {&ChromaInterp<scalar::Lanes>::EmitNextRowDiagFirst,
                                 &ChromaInterp<scalar::Lanes>::EmitPrevRowDiagFirst,
                                 &ChromaInterp<scalar::Lanes>::EmitNextRowVertFirst,
                                 &ChromaInterp<scalar::Lanes>::EmitPrevRowVertFirst};
  const Stage vectorStages[4] = {&ChromaInterp<sse41::Lanes>::EmitNextRowDiagFirst,
                                 &ChromaInterp<sse41::Lanes>::EmitPrevRowDiagFirst,
                                 &ChromaInterp<sse41::Lanes>::EmitNextRowVertFirst,
                                 &ChromaInterp<sse41::Lanes>::EmitPrevRowVertFirst};
  std::mt19937 random(7104);
  for (int round = 0; round < 2000; ++round) {
    // The stages get a pointer to the middle, which leaves room for the row 20 samples before and
    // the one 20 after. The guides are three pairs of offset and span, and the last row is the
    // floor.
    std::int16_t plane[60], guides[7][8];
    for (auto& v : plane) v = static_cast<std::int16_t>(random());
    for (auto& g : guides)
      for (auto& v : g) v = static_cast<std::int16_t>(round % 2 ? random() : random() % 300);
    for (int s = 0; s < 4; ++s) {
      std::int16_t a[16], b[16];
      scalarStages[s](a, plane + 30, guides[0], guides[1], guides[2], guides[3], guides[4], guides[5], 20, 0,
                      guides[6]);
      vectorStages[s](b, plane + 30, guides[0], guides[1], guides[2], guides[3], guides[4], guides[5], 20, 0,
                      guides[6]);
      for (int j = 0; j < 16; ++j) ASSERT_EQ(a[j], b[j]) << "stage " << s << " position " << j;
    }
  }
}

}  // namespace
}  // namespace kestrix
