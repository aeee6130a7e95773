// Every entry of both RowKernelTableB lane sets, linked against recording
// bodies: which body it calls, in which order, with which positions, output
// addresses and context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "isa/generated/row_kernels_b_0_15/row_kernel_b_entries.h"
#include "isa/kernel_selection.h"
#include "recording_bodies_b.h"

namespace kestrix::binding_b {
namespace {

struct Geometry {
  std::uint32_t rect[4];
  std::uint16_t stride;
  std::uint16_t firstRow;
  std::uint16_t rowCount;
  // The record's geometry: origins, difference origins, divisors.
  std::int32_t ox, oy, dox, doy, dvX, dvY;
};

// The record with every f32 field distinct (and every other field a value
// of its own), the geometry fields set from g.
std::unique_ptr<FrameProcessingConstants> MakeRecord(const Geometry& g) {
  auto rec = std::make_unique<FrameProcessingConstants>();
  auto* bytes = reinterpret_cast<std::uint8_t*>(rec.get());
  for (std::size_t offset = 0; offset < 424; offset += 4) {
    const float v = 1000.0f + static_cast<float>(offset);
    std::memcpy(bytes + offset, &v, sizeof v);
  }
  rec->hrReferenceChannel = 2;
  rec->hrRule1Target = 1;
  rec->hrRule1Source = 3;
  rec->hrRule2Target = 5;
  rec->hrRule2Source = 7;
  rec->rectWidth = static_cast<std::int32_t>(g.rect[2]);
  rec->rectHeight = static_cast<std::int32_t>(g.rect[3]);
  rec->rectX = g.ox;
  rec->rectY = g.oy;
  rec->diffRectWidth = static_cast<std::int32_t>(g.rect[2]) / g.dvX;
  rec->diffRectHeight = static_cast<std::int32_t>(g.rect[3]) / g.dvY;
  rec->diffRectX = g.dox;
  rec->diffRectY = g.doy;
  rec->diffColumnDivisor = g.dvX;
  rec->diffRowDivisor = g.dvY;
  return rec;
}

std::uint64_t Pack(std::int64_t x, std::int64_t y) {
  return static_cast<std::uint32_t>(x) | (std::uint64_t{static_cast<std::uint32_t>(y)} << 32);
}

// The calls an entry must make, written from the walk's definition: pairs
// from firstRow, each with the block at column 0 and then blocks at
// w mod 8, + 8, ... below w.
std::vector<BodyCall> ExpectedCalls(const RowKernelBDescriptor& d, int lanes, const Geometry& g, std::uint8_t* out) {
  std::vector<BodyCall> calls;
  const std::int64_t w = g.rect[2], h = g.rect[3], pitch = w * d.bytesPerPixel;
  for (std::int64_t y = g.firstRow - std::int64_t{g.rect[1]}; y < g.firstRow - std::int64_t{g.rect[1]} + g.rowCount;
       y += 2) {
    const std::int64_t row0 = d.flip ? h - 1 - y : y, row1 = d.flip ? h - 2 - y : y + 1;
    std::vector<std::int64_t> columns = {0};
    for (std::int64_t x = w % 8; x < w; x += 8) columns.push_back(x);
    for (std::int64_t x : columns) {
      calls.push_back({lanes, d.key, d.column, nullptr, out + row0 * pitch + x * d.bytesPerPixel,
                       out + row1 * pitch + x * d.bytesPerPixel, Pack(x, y), Pack(g.ox + x, g.oy + y),
                       Pack(g.dox + x / g.dvX, g.doy + y / g.dvY)});
    }
  }
  return calls;
}

const Geometry kGeometries[] = {
    {{2, 4, 8, 6}, 64, 4, 6, 2, 4, 1, 2, 2, 2},
    {{10, 2, 12, 4}, 64, 4, 2, 10, 2, 5, 1, 2, 2},
    {{4, 6, 16, 8}, 64, 8, 4, 4, 6, 2, 6, 2, 1},   // coding mode 3: rows not halved
    {{6, 10, 37, 20}, 128, 10, 20, 6, 10, 3, 5, 2, 2},
    {{16, 100, 44, 30}, 128, 104, 10, 16, 100, 8, 50, 2, 2},
    {{16, 100, 44, 30}, 128, 104, 0, 16, 100, 8, 50, 2, 2},  // empty band: context only
};

void RunEntry(const RowKernelTable& table, int lanes, int entry, const Geometry& g) {
  const RowKernelBDescriptor d = DescribeRowKernelB(entry);
  auto rec = MakeRecord(g);
  static std::vector<std::uint8_t> output(1 << 20);
  const std::uint16_t plane0[4] = {};
  const std::int16_t planeA[4] = {}, planeB[4] = {};
  const float lut[3] = {};
  Recorder& r = Recording();
  r.Clear();
  r.expected = {rec.get(), plane0, planeA, planeB, g.stride, lut, 17, g.rect[2] * g.rect[3]};
  table[entry](output.data(), rec.get(), plane0, planeA, planeB, g.rect, g.stride, g.firstRow, g.rowCount, lut, 17);

  SCOPED_TRACE(d.kernelName.text);
  ASSERT_TRUE(r.contextChecked) << "the context is filled only when a body runs";
  EXPECT_EQ(r.contextProblem, "");
  const std::vector<BodyCall> expected = ExpectedCalls(d, lanes, g, output.data());
  ASSERT_EQ(r.calls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const BodyCall &a = r.calls[i], &e = expected[i];
    ASSERT_EQ(a.lanes, e.lanes);
    ASSERT_EQ(a.key, e.key);
    ASSERT_EQ(a.column, e.column);
    ASSERT_EQ(a.context, r.calls[0].context) << "one context per call";
    ASSERT_EQ(a.rowOut0, e.rowOut0) << "call " << i;
    ASSERT_EQ(a.rowOut1, e.rowOut1) << "call " << i;
    ASSERT_EQ(a.blockPos, e.blockPos) << "call " << i;
    ASSERT_EQ(a.posFull, e.posFull) << "call " << i;
    ASSERT_EQ(a.posDiff, e.posDiff) << "call " << i;
  }
}

TEST(RowKernelBBinding, EveryEntryOfBothLaneSetsCallsOnlyItsBodyInWalkOrder) {
  const RowKernelTable* tables[2] = {&scalar::RowKernelTableB, &sse41::RowKernelTableB};
  for (int lanes = 0; lanes < 2; ++lanes) {
    for (int entry = 0; entry < kRowKernelBEntries; ++entry) {
      ASSERT_NE((*tables[lanes])[entry], nullptr);
      for (const Geometry& g : kGeometries) {
        if (g.rowCount == 0) continue;
        RunEntry(*tables[lanes], lanes, entry, g);
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// An empty band still fills the context (there is no body call to see it),
// and writes nothing.
TEST(RowKernelBBinding, EmptyBandCallsNoBody) {
  const Geometry& g = kGeometries[5];
  auto rec = MakeRecord(g);
  std::vector<std::uint8_t> output(4096, 0xA5);
  for (const RowKernelTable* table : {&scalar::RowKernelTableB, &sse41::RowKernelTableB}) {
    for (int entry = 0; entry < kRowKernelBEntries; ++entry) {
      Recording().Clear();
      (*table)[entry](output.data(), rec.get(), nullptr, nullptr, nullptr, g.rect, g.stride, g.firstRow, 0, nullptr,
                      0);
      ASSERT_TRUE(Recording().calls.empty()) << entry;
    }
  }
  for (std::uint8_t b : output) ASSERT_EQ(b, 0xA5);
}

TEST(RowKernelBBinding, EntriesAreDistinctFunctions) {
  std::vector<RowKernel> all;
  for (const RowKernelTable* table : {&scalar::RowKernelTableB, &sse41::RowKernelTableB})
    for (RowKernel k : *table) all.push_back(k);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
  for (int lanes = 0; lanes < 2; ++lanes) {
    for (int key = 0; key < 128; ++key) {
      if ((key & 4) != 0) continue;
      for (int column = 0; column < 9; ++column) EXPECT_NE(RecordingBody(lanes, key, column), nullptr);
    }
  }
}

// Worked examples of the walk: output offsets of the block at (x, y) (Flip
// moves the two rows of a pair and nothing else), its plane-0 and
// difference positions, and how many calls the band makes.
TEST(RowKernelBBinding, GoldenOutputOffsets) {
  struct Case {
    int entry;
    Geometry g;
    std::int64_t x, y;  // of the block looked at
    std::int64_t first, second;
    std::int64_t fullX, fullY, diffX, diffY;
    std::size_t calls;
  } cases[] = {
      // RGBAU8 {16, 100, 44, 30}, band at 104: the pair y = 4.
      {0, {{16, 100, 44, 30}, 128, 104, 2, 16, 100, 8, 50, 2, 2}, 0, 4, 704, 880, 16, 104, 8, 52, 6},
      {0, {{16, 100, 44, 30}, 128, 104, 2, 16, 100, 8, 50, 2, 2}, 4, 4, 720, 896, 20, 104, 10, 52, 6},
      {36, {{16, 100, 44, 30}, 128, 104, 2, 16, 100, 8, 50, 2, 2}, 0, 4, 4400, 4224, 16, 104, 8, 52, 6},
      {36, {{16, 100, 44, 30}, 128, 104, 2, 16, 100, 8, 50, 2, 2}, 4, 4, 4416, 4240, 20, 104, 10, 52, 6},
      // RGBU16 and RGBF32 with Curve, 37 x 20, rows 4 and 5, block at column 5.
      {2 * 9 + 2, {{6, 10, 37, 20}, 128, 14, 2, 6, 10, 3, 5, 2, 2}, 5, 4, 918, 1140, 11, 14, 5, 7, 5},
      {6 * 9 + 2, {{6, 10, 37, 20}, 128, 14, 2, 6, 10, 3, 5, 2, 2}, 5, 4, 3360, 3138, 11, 14, 5, 7, 5},
      {2 * 9 + 6, {{6, 10, 37, 20}, 128, 14, 2, 6, 10, 3, 5, 2, 2}, 5, 4, 1836, 2280, 11, 14, 5, 7, 5},
      {6 * 9 + 6, {{6, 10, 37, 20}, 128, 14, 2, 6, 10, 3, 5, 2, 2}, 5, 4, 6720, 6276, 11, 14, 5, 7, 5},
      // RGBAU8 with SatComp and ChromaBlend, {16, 8, 20, 16}, band of rows
      // 16-23: pairs y = 8 to 14, blocks at 0, 4 and 12 and none at 20.
      {48 * 9, {{16, 8, 20, 16}, 64, 16, 8, 16, 8, 8, 4, 2, 2}, 0, 8, 640, 720, 16, 16, 8, 8, 12},
      {48 * 9, {{16, 8, 20, 16}, 64, 16, 8, 16, 8, 8, 4, 2, 2}, 4, 8, 656, 736, 20, 16, 10, 8, 12},
      {48 * 9, {{16, 8, 20, 16}, 64, 16, 8, 16, 8, 8, 4, 2, 2}, 12, 8, 688, 768, 28, 16, 14, 8, 12},
      {52 * 9, {{16, 8, 20, 16}, 64, 16, 8, 16, 8, 8, 4, 2, 2}, 0, 8, 560, 480, 16, 16, 8, 8, 12},
      {52 * 9, {{16, 8, 20, 16}, 64, 16, 8, 16, 8, 8, 4, 2, 2}, 0, 14, 80, 0, 16, 22, 8, 11, 12},
      // RGBU16Planar with ChromaBlend, 36 wide: pitch 72, blocks at byte
      // offsets 0, 8, 24, 40 and 56 of the first plane's rows.
      {32 * 9 + 5, {{4, 2, 36, 4}, 64, 2, 2, 4, 2, 2, 1, 2, 2}, 0, 0, 0, 72, 4, 2, 2, 1, 5},
      {32 * 9 + 5, {{4, 2, 36, 4}, 64, 2, 2, 4, 2, 2, 1, 2, 2}, 4, 0, 8, 80, 8, 2, 4, 1, 5},
      {32 * 9 + 5, {{4, 2, 36, 4}, 64, 2, 2, 4, 2, 2, 1, 2, 2}, 12, 0, 24, 96, 16, 2, 8, 1, 5},
      {32 * 9 + 5, {{4, 2, 36, 4}, 64, 2, 2, 4, 2, 2, 1, 2, 2}, 20, 0, 40, 112, 24, 2, 12, 1, 5},
      {32 * 9 + 5, {{4, 2, 36, 4}, 64, 2, 2, 4, 2, 2, 1, 2, 2}, 28, 0, 56, 128, 32, 2, 16, 1, 5},
  };
  std::vector<std::uint8_t> output(1 << 16);
  for (const Case& c : cases) {
    SCOPED_TRACE(DescribeRowKernelB(c.entry).kernelName.text);
    auto rec = MakeRecord(c.g);
    Recording().Clear();
    Recording().expected.rec = rec.get();
    scalar::RowKernelTableB[c.entry](output.data(), rec.get(), nullptr, nullptr, nullptr, c.g.rect, c.g.stride,
                                     c.g.firstRow, c.g.rowCount, nullptr, 0);
    EXPECT_EQ(Recording().calls.size(), c.calls);
    bool found = false;
    for (const BodyCall& call : Recording().calls) {
      if (call.blockPos != Pack(c.x, c.y)) continue;
      found = true;
      EXPECT_EQ(call.rowOut0 - output.data(), c.first) << c.x << ", " << c.y;
      EXPECT_EQ(call.rowOut1 - output.data(), c.second) << c.x << ", " << c.y;
      EXPECT_EQ(call.posFull, Pack(c.fullX, c.fullY)) << c.x << ", " << c.y;
      EXPECT_EQ(call.posDiff, Pack(c.diffX, c.diffY)) << c.x << ", " << c.y;
    }
    EXPECT_TRUE(found) << c.x << ", " << c.y;
  }
}

}  // namespace
}  // namespace kestrix::binding_b
