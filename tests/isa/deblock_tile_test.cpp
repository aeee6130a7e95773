// Tile deblocking: all nine functions of both builds against a plain model
// of the two passes, on random planes and side information, plus the edge
// cases of the filter.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "isa/tile_decoders.h"
#include "isa_test_support.h"
#include "jobs/tile_context.h"
#include "tests/support/vector_builds.h"

namespace kestrix {
namespace {

// `wb` is the width of half a macroblock in samples and `h` the height of a whole one in rows.
// Group A's macroblocks are therefore 16 x 8, B's 24 x 12 and C's 24 x 6.
struct Geometry {
  int wb, h;
};
Geometry GeometryOf(DeblockGroup g) {
  return g == DeblockGroup::A ? Geometry{8, 8} : g == DeblockGroup::B ? Geometry{12, 12} : Geometry{12, 6};
}

// Weights of one filter: `n` for each of the two outer samples, `c` for the sample being replaced.
// The sum is divided by 16, so 2n + c = 16 keeps the level of a flat area.
struct Pair {
  int n, c;
};

// The filter as the description gives it, one edge sample at a time.
void Model(std::vector<uint16_t>& plane, size_t stride, int across, int down, DeblockGroup group, int d,
           const std::vector<uint8_t>& side, int sidePitchBlocks, const Pair weights[4]) {
  const Geometry g = GeometryOf(group);
  const int mw = 2 * g.wb;
  // Without side information the weights are fixed at (4, 8); otherwise a two-bit code picks one
  // of the four table entries.
  auto pairOf = [&](int code) { return d == 0 ? Pair{4, 8} : weights[code]; };
  auto fieldOf = [&](int row, int m) -> unsigned {
    if (d == 0) return 0;
    // The pitch counts the macroblocks of the whole frame, not of the tile, and each macroblock
    // takes `d` bytes.
    const uint8_t* f = side.data() + (size_t(row) * sidePitchBlocks + m) * d;
    return d == 1 ? f[0] : f[0] + 256u * f[1];
  };
  // Code for column `x` of a macroblock's top edge. One byte holds a code per half, two bytes a
  // code per quarter: with wb = 12, column 17 is in quarter 17 / 6 = 2, whose code is in bits 6-7.
  auto topCode = [&](unsigned v, int x) {
    if (d == 1) return int(x < g.wb ? (v >> 6) & 3 : (v >> 2) & 3);
    const int quarter = x / (g.wb / 2);
    const int shift[4] = {14, 12, 6, 4};
    return int((v >> shift[quarter]) & 3);
  };
  // Horizontal edges come first, over the full width of the tile. Starting at 1 leaves the tile's
  // own top edge alone, so the side information of row 0 is not used.
  for (int k = 1; k < down; ++k) {
    for (int X = 0; X < across * mw; ++X) {
      const Pair p = pairOf(topCode(fieldOf(k, X / mw), X % mw));
      auto at = [&](int y) -> uint16_t& { return plane[size_t(y) * stride + X]; };
      // All four samples are read before either is written, since both results depend on the
      // unfiltered values.
      const uint16_t a = at(k * g.h - 2), b = at(k * g.h - 1), e = at(k * g.h), f = at(k * g.h + 1);
      // Sums wrap at 16 bits before the unsigned shift: a = e = 40000 adds up to 14464, and with n
      // = 4 and b = 0 the result is 57856 >> 4 = 3616.
      at(k * g.h - 1) = uint16_t(uint16_t(p.n * uint16_t(a + e) + p.c * b) >> 4);
      at(k * g.h) = uint16_t(uint16_t(p.n * uint16_t(b + f) + p.c * e) >> 4);
    }
  }
  // Vertical edges work on the output of the first pass. The first and last macroblock rows are
  // left out, as is the last macroblock across, so a tile needs at least three rows and two
  // columns for this pass to do anything.
  for (int k = 1; k + 1 < down; ++k) {
    for (int m = 0; m + 1 < across; ++m) {
      const unsigned v = fieldOf(k, m);
      for (int y = k * g.h; y < (k + 1) * g.h; ++y) {
        const bool upper = y - k * g.h < g.h / 2;
        // Edge 0 is the middle of the macroblock, edge 1 its border with the next one: columns 8
        // and 16 for the first macroblock of group A.
        for (int edge = 0; edge < 2; ++edge) {
          int code;
          if (d == 1) code = edge == 0 ? (v >> 4) & 3 : v & 3;
          else code = edge == 0 ? (upper ? (v >> 10) & 3 : (v >> 8) & 3) : (upper ? (v >> 2) & 3 : v & 3);
          const Pair p = pairOf(code);
          const int X = edge == 0 ? m * mw + g.wb : (m + 1) * mw;
          uint16_t* row = plane.data() + size_t(y) * stride;
          // Unlike the first pass, this one takes samples as signed and divides towards zero: a
          // sum of -8 gives 0, where a shift would give -1.
          const int a = int16_t(row[X - 2]), b = int16_t(row[X - 1]), e = int16_t(row[X]), f = int16_t(row[X + 1]);
          row[X - 1] = uint16_t((p.n * (a + e) + p.c * b) / 16);
          row[X] = uint16_t((p.n * (b + f) + p.c * e) / 16);
        }
      }
    }
  }
}

using DeblockFn = void (*)(const TileContext*);
template <class L>
DeblockFn FunctionOf(DeblockGroup g, int d) {
  // Template arguments must be known at compile time, so the table turns a run-time group and `d`
  // into a function. Its rows rely on the groups having the values 0, 1 and 2.
  static constexpr DeblockFn table[3][3] = {
      {&DeblockTile<L, DeblockGroup::A, 0>, &DeblockTile<L, DeblockGroup::A, 1>, &DeblockTile<L, DeblockGroup::A, 2>},
      {&DeblockTile<L, DeblockGroup::B, 0>, &DeblockTile<L, DeblockGroup::B, 1>, &DeblockTile<L, DeblockGroup::B, 2>},
      {&DeblockTile<L, DeblockGroup::C, 0>, &DeblockTile<L, DeblockGroup::C, 1>, &DeblockTile<L, DeblockGroup::C, 2>}};
  return table[int(g)][d];
}

// `context` holds pointers into `plane`, `side` and `header`. A copy still points at the fixture
// it came from until all three are set again.
struct Fixture {
  FrameHeader header{};
  std::vector<uint16_t> plane;
  std::vector<uint8_t> side;
  size_t stride;
  int frameBlocks;
  TileContext context{};
  Pair weights[4];
};

// A tile of `across` x `down` macroblocks inside a larger plane and side-information grid.
Fixture MakeFixture(DeblockGroup g, int d, int across, int down, uint32_t seed, bool full12 = false) {
  std::mt19937 random(seed);
  const Geometry geo = GeometryOf(g);
  Fixture f;
  // Leaves a margin of one macroblock on either side of the tile, and below one row of macroblocks
  // above it, so that writes outside the tile show up in the comparison.
  f.frameBlocks = across + 2;
  f.stride = size_t(f.frameBlocks) * 2 * geo.wb + 8;
  f.plane.resize(f.stride * (down + 1) * geo.h);
  for (auto& v : f.plane) v = full12 ? uint16_t(random() % 4096) : uint16_t(random());
  // For d = 0 the grid still gets a byte per macroblock, which keeps the vector from being empty.
  f.side.resize(size_t(f.frameBlocks) * (down + 1) * std::max(d, 1));
  for (auto& v : f.side) v = uint8_t(random());
  for (int k = 0; k < 4; ++k) {
    // The two weights are drawn independently, 0 to 8 and 0 to 16, so 2n + c is often not 16 and
    // the wrapping of the sums is tested too.
    f.header.deblockWeights[k] = {uint8_t(random() % 9), uint8_t(random() % 17)};
    f.weights[k] = {f.header.deblockWeights[k].neighbour, f.header.deblockWeights[k].centre};
  }
  const size_t originBlockX = 1, originRow = 1;
  f.context.plane0 = f.plane.data() + originRow * geo.h * f.stride + originBlockX * 2 * geo.wb;
  f.context.plane0Stride = uint16_t(f.stride);
  f.context.tileBlocksAcross = uint16_t(across);
  f.context.tileBlocksDown = uint16_t(down);
  f.context.blocksAcross = uint16_t(f.frameBlocks);
  f.context.deblockData = f.side.data() + (originRow * f.frameBlocks + originBlockX) * d;
  f.context.deblockBytes = uint8_t(d);
  f.context.header = &f.header;
  return f;
}

// The model over the tile of a fixture, in a copy.
std::vector<uint16_t> Expected(const Fixture& f, DeblockGroup g, int d) {
  const size_t origin = size_t(f.context.plane0 - f.plane.data());
  std::vector<uint16_t> result = f.plane;
  // The window starts at the tile's first sample and keeps the plane's stride, so the model can
  // count rows and columns from 0.
  std::vector<uint16_t> window(result.begin() + origin, result.end());
  std::vector<uint8_t> side(f.side.begin() + (f.context.deblockData - f.side.data()), f.side.end());
  Model(window, f.stride, f.context.tileBlocksAcross, f.context.tileBlocksDown, g, d, side, f.frameBlocks,
        f.weights);
  std::copy(window.begin(), window.end(), result.begin() + origin);
  return result;
}

// Every build (scalar, SSE 4.1, AVX, AVX2) against the model.
TEST(DeblockTile, EveryFunctionMatchesTheModel) {
  for (DeblockGroup g : {DeblockGroup::A, DeblockGroup::B, DeblockGroup::C}) {
    for (int d = 0; d < 3; ++d) {
      // The small sizes leave out one or both passes; only 4 x 5 and 2 x 4 reach the vertical
      // edges.
      for (auto [across, down] : {std::pair{1, 1}, {1, 2}, {1, 3}, {3, 2}, {4, 5}, {2, 4}}) {
        for (bool full12 : {false, true}) {
          Fixture f = MakeFixture(g, d, across, down, uint32_t(across * 31 + down * 7 + d + 100 * int(g)), full12);
          const std::vector<uint16_t> expected = Expected(f, g, d);
          // Each build deblocks a copy of the fixture.
          auto run = [&](auto function) {
            // The pointers are moved to the copy's own buffers; otherwise each build would filter
            // `f` itself and the next would start from filtered samples.
            Fixture copy = f;
            copy.context.plane0 = copy.plane.data() + (f.context.plane0 - f.plane.data());
            copy.context.deblockData = copy.side.data() + (f.context.deblockData - f.side.data());
            copy.context.header = &copy.header;
            function(&copy.context);
            return copy.plane;
          };
          EXPECT_EQ(run(FunctionOf<scalar::Lanes>(g, d)), expected)
              << int(g) << " d " << d << " " << across << "x" << down;
          for (const test::VectorBuild& build : test::kVectorBuilds) {
            // Builds that are not available here are skipped, so a pass covers only those that
            // ran.
            if (!build.available()) continue;
            const auto function = test::WithLanes(build, [&]<class L>() { return FunctionOf<L>(g, d); });
            EXPECT_EQ(run(function), expected)
                << build.name << " " << int(g) << " d " << d << " " << across << "x" << down;
          }
        }
      }
    }
  }
}

TEST(DeblockTile, EdgeCases) {
  // One macroblock row: unchanged. One macroblock across: no vertical edge.
  for (int d = 0; d < 3; ++d) {
    Fixture f = MakeFixture(DeblockGroup::A, d, 4, 1, 1);
    const auto before = f.plane;
    DeblockTile<scalar::Lanes, DeblockGroup::A, 0>(&f.context);
    EXPECT_EQ(f.plane, before);
  }
  {
    Fixture f = MakeFixture(DeblockGroup::B, 1, 1, 4, 2, true);
    const auto before = f.plane;
    DeblockTile<scalar::Lanes, DeblockGroup::B, 1>(&f.context);
    for (size_t y = 0; y < f.plane.size() / f.stride; ++y) {
      for (size_t x = 0; x < f.stride; ++x) {
        // The tile starts at row 12 and its inner edges are at rows 24, 36 and 48. Only the row on
        // each side of an edge may change, which leaves remainders 11 and 0.
        const size_t yy = y % 12;
        if (yy != 11 && yy != 0) {
          EXPECT_EQ(f.plane[y * f.stride + x], before[y * f.stride + x]) << y << " " << x;
        }
      }
    }
  }
  // A flat tile stays flat for weights with 2n + c = 16.
  for (int d = 0; d < 3; ++d) {
    Fixture f = MakeFixture(DeblockGroup::C, d, 3, 4, 3);
    std::fill(f.plane.begin(), f.plane.end(), 1234);
    // Each pair yields 16 x 1234 = 19744, which fits in 16 bits and divides without a remainder.
    const Pair flat[4] = {{4, 8}, {0, 16}, {8, 0}, {2, 12}};
    for (int k = 0; k < 4; ++k) f.header.deblockWeights[k] = {uint8_t(flat[k].n), uint8_t(flat[k].c)};
    FunctionOf<scalar::Lanes>(DeblockGroup::C, d)(&f.context);
    for (uint16_t v : f.plane) ASSERT_EQ(v, 1234);
  }
  // d = 1, codes all 0, entry 0 = (0, 16): unchanged; the side information of
  // tile row 0 is never read.
  {
    // Samples below 4096 are needed here: 16 x 4095 = 65520 still fits in 16 bits, whereas 16 x
    // 4096 would wrap to 0 and change the plane.
    Fixture f = MakeFixture(DeblockGroup::A, 1, 3, 3, 4, true);
    const size_t rowPitch = f.frameBlocks;
    uint8_t* side = f.context.deblockData;
    for (int r = 1; r < 3; ++r) std::fill(side + r * rowPitch, side + r * rowPitch + 3, 0);
    f.header.deblockWeights[0] = {0, 16};
    const auto before = f.plane;
    for (int m = 0; m < 3; ++m) side[m] = 0xFF;  // row 0: would pick entry 3 everywhere
    DeblockTile<scalar::Lanes, DeblockGroup::A, 1>(&f.context);
    EXPECT_EQ(f.plane, before);
  }
  // Group A, d = 2: bits 14-15 = 1 and 12-13 = 2 of the field (stored least
  // significant byte first) filter columns 0-3 with entry 1 and 4-7 with
  // entry 2.
  {
    Fixture f = MakeFixture(DeblockGroup::A, 2, 1, 2, 5, true);
    // The field is 0x6000, stored as the bytes 0x00 and 0x60 for the first macroblock of tile row
    // 1. Its low byte leaves columns 8-15 with code 0, and so with entry 0, which changes nothing.
    const uint16_t v = (1u << 14) | (2u << 12);
    f.context.deblockData[f.frameBlocks * 2] = uint8_t(v);
    f.context.deblockData[f.frameBlocks * 2 + 1] = uint8_t(v >> 8);
    f.header.deblockWeights[0] = {0, 16};
    f.header.deblockWeights[1] = {1, 14};
    f.header.deblockWeights[2] = {8, 0};
    f.header.deblockWeights[3] = {0, 16};
    const auto before = f.plane;
    DeblockTile<scalar::Lanes, DeblockGroup::A, 2>(&f.context);
    const size_t s = f.stride;
    const uint16_t* p = before.data() + (f.context.plane0 - f.plane.data());
    const uint16_t* q = f.context.plane0;
    for (int x = 0; x < 16; ++x) {
      const Pair w = x < 4 ? Pair{1, 14} : x < 8 ? Pair{8, 0} : Pair{0, 16};
      // Plain int arithmetic is enough, since these weights add up to 16 and the sum stays at or
      // below 65520.
      EXPECT_EQ(q[7 * s + x], (w.n * (p[6 * s + x] + p[8 * s + x]) + w.c * p[7 * s + x]) >> 4) << x;
      EXPECT_EQ(q[8 * s + x], (w.n * (p[7 * s + x] + p[9 * s + x]) + w.c * p[8 * s + x]) >> 4) << x;
    }
  }
}

}  // namespace
}  // namespace kestrix
