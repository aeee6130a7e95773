// Tiles whose bits run out: whatever the output buffers held before, every
// table of every coding mode leaves the same bytes, with zeros from the
// macroblock that failed to the end of the tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "isa/kernel_selection.h"
#include "tests/support/frame_encoder.h"
#include "tests/support/tile_job.h"

namespace kestrix {
namespace {

using namespace test;

constexpr uint16_t kAcross = 6, kDown = 2;  // macroblocks; two tile columns of 3 x 2

// The product wraps in 32 bits and the shift leaves at most 25, so the cast is never negative and
// the result stays within -spread..spread. Level(1, 40): 2654435761 >> 7 = 20737779, which is 78
// modulo 81, giving 38.
int32_t Level(uint32_t i, int32_t spread) {
  return static_cast<int32_t>((i * 2654435761u) >> 7) % (2 * spread + 1) - spread;
}

std::vector<uint8_t> Mode0Frame() {
  std::vector<test::Mode0MacroblockLevels> mbs(kAcross * kDown);
  for (uint32_t m = 0; m < mbs.size(); ++m) {
    // Position 0 gets the wide range of 900, every third one after it at most 40 either way.
    for (uint32_t k = 0; k < 64; k += 3) mbs[m].y0[k] = mbs[m].y1[k] = Level(m * 64 + k, k ? 40 : 900);
    for (uint32_t k = 0; k < 32; k += 2) mbs[m].a[k] = mbs[m].b[k] = Level(m * 32 + k + 7, k ? 20 : 500);
    mbs[m].sideInfo = m % 16;
  }
  test::FrameHeaderBuilder builder;
  builder.Quantiser(6).NoiseLevels(700, 1500);
  return test::EncodeMode0Frame(builder, 16 * kAcross, 8 * kDown, mbs, 2, 1, 1);
}

std::vector<uint8_t> PartitionedFrame(int mode, uint32_t reduction) {
  const std::array<int, 2> positions = test::PartitionedBlockPositions(mode);
  std::vector<test::PartitionedMacroblockLevels> mbs(kAcross * kDown);
  for (uint32_t m = 0; m < mbs.size(); ++m) {
    for (auto* block : {&mbs[m].y0, &mbs[m].y1, &mbs[m].a, &mbs[m].b}) {
      const bool luma = block == &mbs[m].y0 || block == &mbs[m].y1;
      block->assign(positions[luma ? 0 : 1], 0);
      // Coding mode 3 keeps no code past position 29 without its fourth partition.
      const size_t kept = mode == 3 ? std::min<size_t>(block->size(), 30) : block->size();
      // With the cut at 30, position 27 is the last one written in mode 3. Level sees only m and
      // k, so all four blocks share their values at common positions.
      for (size_t k = 0; k < kept; k += 3) (*block)[k] = Level(m * 151 + uint32_t(k), k ? 20 : 800);
    }
    mbs[m].sideInfo = m % 16;
  }
  const test::MacroblockSize mb = test::MacroblockSizeOf(mode);
  test::FrameHeaderBuilder builder;
  builder.Quantiser(3).NoiseLevels(900, 1800);
  return test::EncodePartitionedFrame(builder, mode, uint16_t(kAcross * mb.width), uint16_t(kDown * mb.height), mbs,
                                      2, 1, 1, reduction);
}

// Decodes every tile over outputs filled with `fill` (and side information
// with `sideFill`), tile (1, 0) with each sub-stream cut to a third.
TileJobOutput DecodeCut(const TileJob& job, const std::vector<uint8_t>& frame, TileDecode kernel, uint16_t fill,
                        uint8_t sideFill, bool* cutFailed) {
  TileJobOutput out = job.FreshOutputs(fill);
  std::fill(out.sideInfo.begin(), out.sideInfo.end(), sideFill);
  for (uint32_t column = 0; column < 2; ++column) {
    TileContext context = job.ContextOf(column, 0, out);
    if (column == 1) {
      // The context is local, so shrinking its sizes leaves the job and the frame bytes as they
      // were for the next call.
      for (uint32_t& size : context.substreamSize) size /= 3;
    }
    const bool ok = kernel(&context, &job.State(), frame.data());
    if (column == 1) *cutFailed = !ok;
  }
  return out;
}

// Plane-0 values (or the record) of the cut tile's last macroblock.
std::vector<uint16_t> LastMacroblockOfCutTile(const TileJob& job, TileTable table, int scale, TileJobOutput& out) {
  const TileContext context = job.ContextOf(1, 0, out);
  // The tile's pointer lies inside out.plane0, so the difference is the tile's offset in values;
  // the cases below all index from it.
  const size_t origin = static_cast<size_t>(context.plane0 - out.plane0.data());
  const uint32_t lastRow = context.tileBlocksDown - 1u, lastColumn = context.tileBlocksAcross - 1u;
  const int mode = job.CodingMode();
  std::vector<uint16_t> values;
  auto take = [&](size_t from, size_t count) {
    values.insert(values.end(), out.plane0.begin() + static_cast<std::ptrdiff_t>(from),
                  out.plane0.begin() + static_cast<std::ptrdiff_t>(from + count));
  };
  switch (table) {
    case TileTable::Samples: {
      const ScaledBlockEntry& s = ScaledBlocks(mode, scale);
      const size_t width = static_cast<size_t>(s.lumaWidth), rows = static_cast<size_t>(s.lumaRows);
      for (size_t y = lastRow * rows; y < (lastRow + 1) * rows; ++y) {
        take(origin + y * job.Plane0Stride() + lastColumn * width, width);
      }
      break;
    }
    case TileTable::Coefficients: {
      const size_t record = CoefficientRecordValues(mode, scale);
      // Records run in macroblock order over the whole frame, so one row down is blocksAcross
      // records, not the tile's width. Mode 0 at full scale: (1 * 6 + 2) * 192 = 1536 values past
      // the origin.
      take(origin + (size_t{lastRow} * context.blocksAcross + lastColumn) * record, record);
      break;
    }
    case TileTable::Planar:
      // Each macroblock keeps its 128 luma coefficients in one run, and a macroblock row takes 8 *
      // frameWidth values: 8 * 96 + 2 * 128 = 1024 here.
      take(origin + size_t{lastRow} * 8 * context.frameWidth + size_t{lastColumn} * 128, 128);
      break;
  }
  return values;
}

TEST(TileDecodeDamaged, ATileThatRunsOutLeavesTheSameBytesWhateverTheBuffersHeld) {
  struct Frame {
    const char* name;
    std::vector<uint8_t> bitstream;
    int firstScale;
  };
  // Mode 3 is coded with one partition fewer and so starts at scale 1; at full scale even its
  // uncut tile would run out.
  const Frame frames[] = {{"mode 0", Mode0Frame(), 0},
                          {"mode 1", PartitionedFrame(1, 0), 0},
                          {"mode 2", PartitionedFrame(2, 0), 0},
                          {"mode 3", PartitionedFrame(3, 1), 1}};
  for (const Frame& frame : frames) {
    for (TileTable table : {TileTable::Samples, TileTable::Coefficients, TileTable::Planar}) {
      // This compares pointers, which is enough because both names come from the same array.
      if (table == TileTable::Planar && frame.name != frames[0].name) continue;
      for (int scale = frame.firstScale; scale < 4; ++scale) {
        for (const TileDecoderTables* tables : {&test::kScalarTileTables, &test::kSse41TileTables}) {
          SCOPED_TRACE(testing::Message() << frame.name << " table " << static_cast<int>(table) << " scale " << scale
                                          << (tables == &test::kScalarTileTables ? " scalar" : " SSE 4.1"));
          TileJobOptions options;
          options.scale = scale;
          options.table = table;
          const TileJob job(frame.bitstream, options);
          const TileDecode kernel = test::TileKernelOf(*tables, job, table, scale);
          ASSERT_NE(kernel, nullptr);
          bool failedFirst = false, failedSecond = false;
          TileJobOutput first = DecodeCut(job, frame.bitstream, kernel, 0x5A5A, 0xEE, &failedFirst);
          // Both fills differ from the first run in every byte, so a value left unwritten shows up
          // as a mismatch.
          TileJobOutput second = DecodeCut(job, frame.bitstream, kernel, 0xA5C3, 0x11, &failedSecond);
          // If the cut tile decoded after all, the comparisons below would say nothing about
          // running out.
          ASSERT_TRUE(failedFirst && failedSecond);
          // At eighth scale a planar luma block keeps its first coefficient
          // alone, even in a tile that decodes.
          if (table != TileTable::Planar || scale != 3) {
            EXPECT_TRUE(first.plane0 == second.plane0);
          }
          EXPECT_TRUE(first.planeA == second.planeA);
          EXPECT_TRUE(first.planeB == second.planeB);
          EXPECT_TRUE(first.sideInfo == second.sideInfo);
          // This holds for planar eighth scale too: a decoded macroblock leaves most luma values
          // alone there, but a cleared one must have all 128 at zero.
          const std::vector<uint16_t> last = LastMacroblockOfCutTile(job, table, scale, first);
          EXPECT_EQ(std::count(last.begin(), last.end(), uint16_t{0}), static_cast<std::ptrdiff_t>(last.size()));
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrix
