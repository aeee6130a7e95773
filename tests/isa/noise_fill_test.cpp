// The noise fillers against an independent model of the noise rules:
// the generator, the byte fold, the scaling and the position tables, plus
// the fixed number of generator steps each filler takes.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "isa/noise_fill.h"
#include "isa/noise_generator.h"
#include "isa_test_support.h"
#include "tests/support/vector_builds.h"

namespace kestrix {
namespace {

// ---------------------------------------------------------------- the model
struct ModelState {
  // The whole generator state. The tests copy it to and from the two-word arrays that the fillers
  // take, with s0 as word 0 and s1 as word 1.
  std::uint64_t s0, s1;
  // One step of a xoroshiro128+ generator with rotations 55 and 36 and shift 14. The result is the
  // sum of the words before the update, and t has to be taken before s0 is overwritten because
  // both new words depend on it. An all-zero state stays zero.
  std::uint64_t Step() {
    const std::uint64_t result = s0 + s1;
    const std::uint64_t t = s0 ^ s1;
    s0 = ((s0 << 55) | (s0 >> 9)) ^ t ^ (t << 14);
    s1 = (t << 36) | (t >> 28);
    return result;
  }
};

// Folds the low six bits to a magnitude of 0 to 26; bit 7 gives the sign and bit 6 is ignored. The
// three reductions have to run in this order, each working on the result of the one before: 63
// becomes 6, 57 becomes 12, and 45 becomes 18.
int FoldByte(std::uint8_t r) {
  int x = r & 63;
  if (x > 57) x -= 57;
  if (x > 45) x -= 45;
  // This step subtracts one more than its threshold, so 27 folds to 0, whereas 58 and 46 fold to
  // 1.
  if (x > 26) x -= 27;
  return (r & 0x80) ? -x : x;
}

// Noise bytes of `calls` NextBytes calls (or of one step: eight bytes).
std::vector<int> ModelBytes(ModelState& state, int calls) {
  std::vector<int> bytes;
  // One NextBytes call takes two steps of eight bytes each, so two calls give bytes 0 to 31.
  const int steps = calls == 0 ? 1 : 2 * calls;
  for (int i = 0; i < steps; ++i) {
    const std::uint64_t r = state.Step();
    // The least significant byte of a step comes first; the indices in the grids count bytes in
    // this order.
    for (int b = 0; b < 8; ++b) bytes.push_back(FoldByte(static_cast<std::uint8_t>(r >> (8 * b))));
  }
  return bytes;
}

// A position table as printed: rows of u, columns of v, "-" for no noise.
std::vector<std::vector<int>> ParseGrid(const std::string& text) {
  // Rows may have different lengths, and a grid may be smaller than its block. ModelBlock leaves
  // whatever the grid does not cover at zero.
  std::vector<std::vector<int>> grid;
  std::istringstream rows(text);
  std::string row;
  while (std::getline(rows, row, '/')) {
    std::istringstream cells(row);
    std::string cell;
    grid.emplace_back();
    while (cells >> cell) grid.back().push_back(cell == "-" ? -1 : std::stoi(cell));
  }
  return grid;
}

// Describes one filler twice over: the data from which the model computes the expected block, and
// the two real functions to compare with it. The entries are initialised by position, so the order
// of the fields matters.
struct ModelFiller {
  const char* name;
  int calls;           // NextBytes calls (0: one step, eight bytes)
  int extraSteps;      // steps taken after the bytes, results unused
  int shift;           // 5 plane 0, 4 difference planes
  // Entries that are not listed become 0, so the list has to cover the highest k in use, including
  // the 16 added for block B.
  int rows[8];         // amplitude row per k >> 3
  int blockU, blockV;  // per block
  bool pair;           // two difference blocks, B taking k + 16
  const char* grid;
  // Equals the steps behind the bytes plus extraSteps, for example 2 * 2 + 4 = 8 for
  // Plane0Block4x4. It is written out separately so that a wrong value in either of those fields
  // shows up.
  int steps;  // stated step count
  std::function<void(std::int16_t*, std::int16_t*, std::uint64_t*, const std::int16_t*)> scalar, vector;
};

std::vector<std::int16_t> ModelBlock(const ModelFiller& f, const std::vector<int>& bytes,
                                     const std::int16_t* amplitudes,
                                     int block) {
  const auto grid = ParseGrid(f.grid);
  // Starting from zero gives the expected value for positions marked "-" and for those outside the
  // grid.
  std::vector<std::int16_t> out(f.blockU * f.blockV, 0);
  for (int u = 0; u < static_cast<int>(grid.size()); ++u)
    for (int v = 0; v < static_cast<int>(grid[u].size()); ++v) {
      if (grid[u][v] < 0) continue;
      const int k = grid[u][v] + 16 * block;
      // The byte index also selects the amplitude. For Plane0Block8x8, k = 13 uses rows[1] = 7 and
      // lane 5, hence amplitude 8 * 7 + 5 = 61.
      const int a = amplitudes[8 * f.rows[k >> 3] + (k & 7)];
      // The largest magnitude is 26 * 32 * 32768 = 27262976, so the product fits in 32 bits.
      const std::int32_t product = (bytes[k] * (1 << f.shift)) * a;
      // Rounds to nearest with halves going up. Byte 26 with shift 5 and amplitude 100 gives
      // (83200 + 16384) >> 15 = 3.
      out[u * f.blockV + v] = static_cast<std::int16_t>((product + 16384) >> 15);
    }
  return out;
}

std::uint64_t RandomWord(std::mt19937& random) { return (std::uint64_t{random()} << 32) | random(); }

using Scalar = NoiseFill<scalar::Lanes>;

template <void (*F)(std::int16_t*, std::uint64_t*, const std::int16_t*)>
void Single(std::int16_t* a, std::int16_t*, std::uint64_t* s, const std::int16_t* t) {
  // Drops the second block pointer, so that fillers of one block fit the same signature as those
  // that write a pair.
  F(a, s, t);
}

// The byte indices 8, 22, 23, 53, 54 and 55 do not occur here although four calls draw 64 bytes.
// The larger grid below places exactly these six in column 8 and row 8 and otherwise repeats this
// one.
constexpr const char* kPlane0Grid8 =
    "- 1 2 3 4 5 6 7 / 12 13 14 15 0 17 20 21 / 24 25 26 27 28 29 30 31 / 16 9 10 11 40 41 42 43 /"
    "32 33 34 35 36 37 38 39 / 44 45 46 47 18 19 48 - / 56 57 58 59 60 61 62 - / 49 50 51 52 63 - - -";
constexpr const char* kPlane0Grid12 =
    "- 1 2 3 4 5 6 7 8 / 12 13 14 15 0 17 20 21 22 / 24 25 26 27 28 29 30 31 23 / 16 9 10 11 40 41 42 43 /"
    "32 33 34 35 36 37 38 39 / 44 45 46 47 18 19 48 - / 56 57 58 59 60 61 62 - / 49 50 51 52 63 - - - / 53 54 55";

// Every filler, with its build for the vector lane set V.
template <class V>
const std::vector<ModelFiller>& Fillers() {
  using Vector = NoiseFill<V>;
  // Built once per lane set V. The scalar functions are the same in each instantiation; only the
  // vector ones differ. For the pair fillers k stays below 16, so block A reads bytes 0 to 15 and
  // block B bytes 16 to 31.
  static const std::vector<ModelFiller> fillers = {
      {"Plane0Block8x8Mode0", 2, 0, 5, {0, 1, 2, 3}, 8, 8, false,
       "- 31 23 29 22 30 / 0 1 2 3 4 5 / 8 9 10 11 12 13 / 16 17 18 19 20 21 / 24 25 26 27 28 - / 6 14 7 15 - -", 4,
       Single<Scalar::Plane0Block8x8Mode0>, Single<Vector::Plane0Block8x8Mode0>},
      {"DiffBlock8x4Mode0", 0, 0, 4, {4}, 8, 4, false, "- 1 / 4 5 / 2 3 / 6 -", 1,
       Single<Scalar::DiffBlock8x4Mode0>, Single<Vector::DiffBlock8x4Mode0>},
      {"Plane0Block8x8", 4, 0, 5, {6, 7, 8, 9, 9, 10, 11, 11}, 8, 8, false, kPlane0Grid8, 8,
       Single<Scalar::Plane0Block8x8>, Single<Vector::Plane0Block8x8>},
      {"Plane0Block4x4", 2, 4, 5, {6, 7, 8, 9}, 4, 4, false, "- 1 2 3 / 12 13 14 15 / 24 25 26 27 / 16 9 10 11", 8,
       Single<Scalar::Plane0Block4x4>, Single<Vector::Plane0Block4x4>},
      {"Plane0Block12x12", 4, 0, 5, {6, 7, 8, 9, 9, 10, 11, 11}, 12, 12, false, kPlane0Grid12, 8,
       Single<Scalar::Plane0Block12x12>, Single<Vector::Plane0Block12x12>},
      {"DiffBlocks8x4", 2, 0, 4, {4, 4, 4, 4}, 8, 4, true, "- 1 2 / 3 4 5 / 8 9 - / 10 11 - / 6 - - / 7 - -", 4,
       Scalar::DiffBlocks8x4, Vector::DiffBlocks8x4},
      {"DiffBlocks4x2", 2, 0, 4, {4, 4, 4, 4}, 4, 2, true, "- 1 / 2 3 / 12 13 / 14 15", 4, Scalar::DiffBlocks4x2,
       Vector::DiffBlocks4x2},
      {"DiffBlocks12x6", 2, 0, 4, {4, 4, 4, 4}, 12, 6, true, "- 1 2 / 3 4 8 / 9 10 - / 5 6 - / 11 - - / 12 - -", 4,
       Scalar::DiffBlocks12x6, Vector::DiffBlocks12x6},
  };
  return fillers;
}

// Amplitude tables as the job fills them from noise levels a and b (2a
// formed in 16 bits), and arbitrary ones.
std::vector<std::int16_t> LevelTable(int a, int b) {
  // With a = 20000 the doubled level wraps to 40000 - 65536 = -25536, and the fillers have to
  // accept such a table.
  const std::int16_t A = static_cast<std::int16_t>(a), A2 = static_cast<std::int16_t>(2 * a);
  const std::int16_t B = static_cast<std::int16_t>(b);
  const std::int16_t rows[12][8] = {
      {A2, A2, A2, A2, A, A, A, A}, {A2, A2, A2, A2, A, A, A, A},   {A2, A2, A2, A, A, A, A, A2},
      {A, A, A, A, A, A2, A, A2},   {B, B, B, B, B, B, B, B},       {0, 0, 0, 0, 0, 0, 0, 0},
      {A2, A2, A2, A2, A2, A2, A, A}, {A, A2, A2, A2, A2, A2, A2, A2}, {A2, A2, A2, A2, A, A, A, A},
      {A2, A2, A2, A2, A2, A2, A, A}, {A2, A2, A, A, A2, A2, A2, A2}, {A, A, A, A, A, A, A, A},
  };
  // Flattens the rows to 96 values, so that amplitude lane l of row r is at index 8 * r + l, as
  // ModelBlock reads it.
  return std::vector<std::int16_t>(&rows[0][0], &rows[0][0] + 96);
}

std::vector<std::vector<std::int16_t>> AmplitudeTables(std::mt19937& random) {
  // With both levels 0 the blocks have to come out all zero while the generator still advances.
  // The other pairs cover ordinary, wrapping and extreme levels.
  std::vector<std::vector<std::int16_t>> tables = {LevelTable(0, 0), LevelTable(100, 60), LevelTable(20000, 32767),
                                                   LevelTable(-300, -32768)};
  for (int i = 0; i < 4; ++i) {
    std::vector<std::int16_t> t(96);
    for (auto& x : t) x = static_cast<std::int16_t>(random());
    tables.push_back(t);
  }
  return tables;
}

void ExpectFillerMatchesModel(const ModelFiller& f, const decltype(ModelFiller::scalar)& fill, const char* build,
                              std::mt19937& random) {
  const auto tables = AmplitudeTables(random);
  for (const auto& table : tables) {
    for (int trial = 0; trial < 50; ++trial) {
      const std::uint64_t seed[2] = {RandomWord(random), RandomWord(random)};
      ModelState model{seed[0], seed[1]};
      // The bytes have to be drawn before the extra steps: a filler that skipped first would end
      // in the same state but with different noise.
      const auto bytes = ModelBytes(model, f.calls);
      for (int i = 0; i < f.extraSteps; ++i) model.Step();

      // Exactly sized blocks full of garbage: every entry must be written.
      const int size = f.blockU * f.blockV;
      std::vector<std::int16_t> a(size, 0x3333), b(size, 0x3333);
      // The filler and the model start from the same seed, so blocks and final state can be
      // compared exactly. A wrong final state would change the noise of whatever is filled next.
      std::uint64_t state[2] = {seed[0], seed[1]};
      fill(a.data(), f.pair ? b.data() : nullptr, state, table.data());

      EXPECT_EQ(a, ModelBlock(f, bytes, table.data(), 0)) << build << " " << f.name;
      if (f.pair) {
        EXPECT_EQ(b, ModelBlock(f, bytes, table.data(), 1)) << build << " " << f.name << " block B";
      }
      EXPECT_EQ(state[0], model.s0) << build << " " << f.name;
      EXPECT_EQ(state[1], model.s1) << build << " " << f.name;

      // The stated step count, independently of how the model drew its bytes.
      ModelState counter{seed[0], seed[1]};
      // Counts from the seed with f.steps alone, so it does not rely on calls and extraSteps.
      for (int i = 0; i < f.steps; ++i) counter.Step();
      EXPECT_TRUE(state[0] == counter.s0 && state[1] == counter.s1) << build << " " << f.name << " step count";
    }
  }
}

TEST(NoiseFill, FillersMatchTheModel) {
  std::mt19937 random(3);
  // The SSE 4.1 instantiation only supplies the list here. Just f.scalar is called, so the test
  // needs no check of the processor.
  for (const ModelFiller& f : Fillers<sse41::Lanes>()) ExpectFillerMatchesModel(f, f.scalar, "scalar", random);
}

class NoiseFillBuilds : public ::testing::TestWithParam<const char*> {};

TEST_P(NoiseFillBuilds, FillersMatchTheModel) {
  const test::VectorBuild& build = test::VectorBuildNamed(GetParam());
  KX_SKIP_UNLESS_AVAILABLE(build);
  // The same seed as in the scalar test and the same order of fillers, so each build sees
  // identical tables and generator states.
  std::mt19937 random(3);
  // Calls the lambda with the lane set of the build as its template argument, which is why the
  // filler list is chosen inside it.
  test::WithLanes(build, [&]<class L>() {
    for (const ModelFiller& f : Fillers<L>()) ExpectFillerMatchesModel(f, f.vector, build.name, random);
  });
}
KX_INSTANTIATE_VECTOR_BUILDS(NoiseFillBuilds);

template <class Lanes>
void ExpectSmallMacroblockMatchesModel(const char* build) {
  std::mt19937 random(5);
  for (const auto& table : AmplitudeTables(random)) {
    for (int trial = 0; trial < 50; ++trial) {
      const std::uint64_t seed[2] = {(std::uint64_t{random()} << 32) | random(), random()};
      ModelState model{seed[0], seed[1]};
      const auto plane0Bytes = ModelBytes(model, 2);
      // Four steps are discarded between the plane 0 bytes and the difference bytes. With four
      // steps for each group of 32 bytes this makes the 12 steps counted at the end.
      for (int i = 0; i < 4; ++i) model.Step();
      const auto differenceBytes = ModelBytes(model, 2);
      auto scaled = [&table](int n, int shift, int row, int lane) {
        return static_cast<std::int16_t>(((n * (1 << shift)) * table[8 * row + lane] + 16384) >> 15);
      };
      // Values 1 to 3 match the first row of the Plane0Block4x4 grid: bytes 1 to 3 with amplitude
      // row 6.
      const std::int16_t first[4] = {0, scaled(plane0Bytes[1], 5, 6, 1), scaled(plane0Bytes[2], 5, 6, 2),
                                     scaled(plane0Bytes[3], 5, 6, 3)};
      // Bytes 13 to 15 fall in the second group of eight, hence row 7 and lanes 5 to 7. The first
      // entry is 0 here, where the 4x4 grid would use byte 12.
      const std::int16_t second[4] = {0, scaled(plane0Bytes[13], 5, 7, 5), scaled(plane0Bytes[14], 5, 7, 6),
                                      scaled(plane0Bytes[15], 5, 7, 7)};
      const std::int16_t a[2] = {0, scaled(differenceBytes[1], 4, 4, 1)};
      // Both difference blocks draw on the same 16 bytes, a on byte 1 and b on byte 2, without the
      // offset of 16 that the pair fillers use.
      const std::int16_t b[2] = {0, scaled(differenceBytes[2], 4, 4, 2)};

      // The non-zero filling shows whether the entries without noise are really written as 0.
      std::int16_t y0[4] = {9, 9, 9, 9}, y1[4] = {9, 9, 9, 9}, outA[2] = {9, 9}, outB[2] = {9, 9};
      std::uint64_t state[2] = {seed[0], seed[1]};
      NoiseFill<Lanes>::SmallMacroblock(y0, y1, outA, outB, state, table.data());
      EXPECT_TRUE(std::equal(y0, y0 + 4, first)) << build;
      EXPECT_TRUE(std::equal(y1, y1 + 4, second)) << build;
      EXPECT_TRUE(std::equal(outA, outA + 2, a)) << build;
      EXPECT_TRUE(std::equal(outB, outB + 2, b)) << build;
      ModelState counter{seed[0], seed[1]};
      for (int i = 0; i < 12; ++i) counter.Step();
      EXPECT_TRUE(state[0] == counter.s0 && state[1] == counter.s1) << build << " takes 12 steps";
    }
  }
}

TEST(NoiseFill, SmallMacroblockMatchesTheModel) {
  ExpectSmallMacroblockMatchesModel<scalar::Lanes>("scalar");
  // Builds the processor lacks are passed over without marking the test as skipped, because the
  // scalar check has already run.
  for (const test::VectorBuild& build : test::kVectorBuilds)
    if (build.available())
      test::WithLanes(build, [&]<class L>() { ExpectSmallMacroblockMatchesModel<L>(build.name); });
}

// A state whose first step yields r in every byte exposes the fold of r in
// bytes 0-7 of NextBytes. Each magnitude comes from the stated number of
// six-bit values, and the sign from bit 7 (never a negative zero).
template <class Lanes>
void ExpectFoldOfEveryByte(const char* build) {
  int magnitudeCount[27] = {};
  for (int r = 0; r < 256; ++r) {
    // The multiplication copies r into all eight bytes, and with a zero second word the first sum
    // is that pattern itself: r = 0x80 gives 0x8080808080808080.
    std::uint64_t state[2] = {0x0101010101010101ull * static_cast<std::uint64_t>(r), 0};
    std::int8_t bytes[16];
    // NextBytes returns the buffer it was given, which is checked along with the fill.
    ASSERT_EQ(NoiseFill<Lanes>::NextBytes(bytes, state), bytes);
    // Only the first eight bytes are predictable from r; the other eight come from a second step
    // on the changed state.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(bytes[i], FoldByte(static_cast<std::uint8_t>(r))) << build << " byte " << r;
    const int n = bytes[0];
    ASSERT_LE(std::abs(n), 26);
    if ((r & 0x80) == 0) {
      EXPECT_GE(n, 0);
    }
    // Values of r below 64 cover each six-bit value once and have bit 7 clear, so n is not
    // negative and can serve as an index. The assertion above keeps it within the 27 counters.
    if (r < 64) ++magnitudeCount[n];
  }
  for (int m = 0; m <= 26; ++m) {
    // Magnitude 5, for example, comes from the four values 5, 32, 50 and 62. The counts add up to
    // 2 + 24 + 18 + 12 + 8 = 64.
    const int expected = m == 0 ? 2 : m <= 6 ? 4 : m <= 12 ? 3 : m <= 18 ? 2 : 1;
    EXPECT_EQ(magnitudeCount[m], expected) << build << " magnitude " << m;
  }
}

TEST(NoiseFill, NextBytesFoldsEveryByteValue) {
  ExpectFoldOfEveryByte<scalar::Lanes>("scalar");
  for (const test::VectorBuild& build : test::kVectorBuilds)
    if (build.available()) test::WithLanes(build, [&]<class L>() { ExpectFoldOfEveryByte<L>(build.name); });
}

TEST(NoiseFill, NextBytesMatchesTheModelGenerator) {
  std::mt19937 random(9);
  for (int trial = 0; trial < 200; ++trial) {
    const std::uint64_t seed[2] = {RandomWord(random), RandomWord(random)};
    ModelState model{seed[0], seed[1]};
    const auto expected = ModelBytes(model, 1);
    std::uint64_t state[2] = {seed[0], seed[1]};
    std::int8_t bytes[16];
    Scalar::NextBytes(bytes, state);
    EXPECT_TRUE(std::equal(bytes, bytes + 16, expected.begin()));
    EXPECT_EQ(state[0], model.s0);
    EXPECT_EQ(state[1], model.s1);
    // The shared generator step used by the kernels directly.
    ModelState again{seed[0], seed[1]};
    // Needs a fresh copy of the seed, since the state above has already advanced by two steps.
    std::uint64_t direct[2] = {seed[0], seed[1]};
    EXPECT_EQ(NoiseGeneratorStep(direct), again.Step());
  }
}

// Reduced fills are corners of the larger ones from the same state.
TEST(NoiseFill, ReducedPlane0FillsAreCornersOfTheFullFill) {
  std::mt19937 random(13);
  const auto table = LevelTable(700, 0);
  for (int trial = 0; trial < 100; ++trial) {
    const std::uint64_t seed[2] = {(std::uint64_t{random()} << 32) | random(), random()};
    std::int16_t full[64], quarter[16], twelve[144];
    // Each filler gets its own copy of the seed, because it advances the state it is given.
    std::uint64_t s8[2] = {seed[0], seed[1]}, s4[2] = {seed[0], seed[1]}, s12[2] = {seed[0], seed[1]};
    Scalar::Plane0Block8x8(full, s8, table.data());
    Scalar::Plane0Block4x4(quarter, s4, table.data());
    Scalar::Plane0Block12x12(twelve, s12, table.data());
    for (int u = 0; u < 4; ++u)
      for (int v = 0; v < 4; ++v) EXPECT_EQ(quarter[4 * u + v], full[8 * u + v]);
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v) EXPECT_EQ(twelve[12 * u + v], full[8 * u + v]);
    // Plane0Block4x4 uses just 32 bytes but takes four more steps, so all three sizes leave the
    // generator in the same state and later fills draw the same noise at each scale.
    EXPECT_TRUE(s4[0] == s8[0] && s4[1] == s8[1] && s12[0] == s8[0] && s12[1] == s8[1]);
    // Position (0, 0) carries no noise. Through the corner comparisons above this holds for the
    // two smaller blocks as well.
    EXPECT_EQ(twelve[0], 0);
  }
}

}  // namespace
}  // namespace kestrix
