// Worked geometry of the table-A driver: output offsets and sample positions
// of whole bands, block starts, mirrored bands, the planar plane size, the
// guide floor, and which rectangles the kernels accept.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "isa/generated/row_kernels_a_0_15/row_kernel_a_guide.h"
#include "isa/generated/row_kernels_a_0_15/row_kernel_a_entries.h"
#include "isa/generated/row_kernels_a_0_15/row_kernel_a_limits.h"
#include "isa/kernel_selection.h"
#include "recording_bodies.h"

namespace kestrix {
namespace {

using binding::CallKind;
using binding::RecordedCall;

// Runs single bands of scalar entries on zero planes and turns the recorded body calls into byte
// offsets, sample positions and output rows, which are compared with numbers worked out by hand.
// The helper that runs a band resets the shared expectation and log itself, so the cases do not
// depend on each other. The guide floor and the rectangle limits are tested directly, without
// running a kernel.
constexpr int Entry(int flags, int column) { return flags * 9 + column; }

// Offsets and samples run in parallel, one element per body call in call order, so two
// neighbouring elements belong to one block of 16 pixels.
struct BandRun {
  std::vector<std::size_t> outputOffsets;  // bytes from out, one per body call
  std::vector<std::size_t> samples;        // plane-0 positions, one per body call
  std::vector<std::size_t> rows;           // output rows in the order first written
  std::uint32_t planeSize = 0;
};

// Runs one band of the scalar entry on zero planes of `planeRows` rows.
BandRun RunBand(int entry, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint16_t stride,
            std::uint16_t firstRow, std::uint16_t rowCount, std::uint32_t planeRows) {
  auto rec = std::make_unique<FrameProcessingConstants>();
  std::memset(rec.get(), 0, sizeof *rec);
  // The difference planes get the full size as well: scaled entries read them at plane-0
  // positions, and unscaled ones need only part of it.
  const std::size_t samples = std::size_t{stride} * planeRows;
  std::vector<std::uint16_t> plane0(samples);
  std::vector<std::int16_t> a(samples), b(samples);
  std::vector<std::uint8_t> out(std::size_t{w} * h * 16 * 3);
  const std::uint32_t rect[4] = {x, y, w, h};
  // A body reads the record through this pointer, so it must be set even though these tests ignore
  // the context check. The lattice stays null also for entries with a lattice flag, as the
  // recording bodies never read its contents.
  binding::Expected() = {rec.get(), w * h, nullptr, 0};
  binding::Log().clear();
  scalar::RowKernelTableA[entry](out.data(), rec.get(), plane0.data(), a.data(), b.data(), rect, stride, firstRow,
                                 rowCount, nullptr, 0);
  BandRun run;
  // Bytes in one output row; for a planar format this is a row of one plane. Dividing an offset by
  // it gives the output row.
  const std::size_t pitch = std::size_t{w} * DescribeRowKernelA(entry).bytesPerPixel;
  for (const RecordedCall& call : binding::Log()) {
    // Interpolations are left out, so scaled and unscaled entries give results of the same form.
    if (call.kind != CallKind::kBody) continue;
    const std::size_t offset = call.out - out.data();
    run.outputOffsets.push_back(offset);
    run.samples.push_back(call.plane0 - plane0.data());
    // Calls that stay in one row add it once. A row that is left and entered again would appear
    // twice and fail the comparison.
    if (run.rows.empty() || run.rows.back() != offset / pitch) run.rows.push_back(offset / pitch);
    run.planeSize = call.planeSize;
  }
  return run;
}

// Both ends are included. The test compares before it decrements, so the unsigned counter can
// reach 0: Descending(59, 0) ends with 0 and then stops.
std::vector<std::size_t> Descending(std::size_t from, std::size_t to) {
  std::vector<std::size_t> rows;
  for (std::size_t r = from + 1; r-- > to;) rows.push_back(r);
  return rows;
}
std::vector<std::size_t> Ascending(std::size_t from, std::size_t to) {
  std::vector<std::size_t> rows;
  for (std::size_t r = from; r <= to; ++r) rows.push_back(r);
  return rows;
}

TEST(RowKernelAGeometry, WorkedScaledBand) {
  // rect {5, 2, 33, 3}, stride 64, rows 2 and 3: blocks at columns 0, 1, 17.
  const std::vector<std::size_t> offsets = {0, 32, 4, 36, 68, 100, 132, 164, 136, 168, 200, 232};
  // Row 2 starts at 2 * 64 + 5 = 133, and the blocks add 0, 1 and 17, each with a second half 8
  // further on. Row 3 adds 64 to all six.
  const std::vector<std::size_t> samples = {133, 141, 134, 142, 150, 158, 197, 205, 198, 206, 214, 222};
  const BandRun upright = RunBand(Entry(75, 0), 5, 2, 33, 3, 64, 2, 2, 8);  // HR_Curve_Lut3D_Scaled
  EXPECT_EQ(upright.outputOffsets, offsets);
  EXPECT_EQ(upright.samples, samples);
  EXPECT_EQ(upright.planeSize, 99u);

  // Rows 2 and 3 now land in output rows 2 and 1. At 33 * 4 = 132 bytes per row these start at 264
  // and 132, while the samples are read in the same order as before.
  std::vector<std::size_t> flipped = {264, 296, 268, 300, 332, 364, 132, 164, 136, 168, 200, 232};
  const BandRun mirrored = RunBand(Entry(79, 0), 5, 2, 33, 3, 64, 2, 2, 8);  // HR_Curve_Flip_Lut3D_Scaled
  EXPECT_EQ(mirrored.outputOffsets, flipped);
  EXPECT_EQ(mirrored.samples, samples);

  std::vector<std::size_t> shifted = samples;
  // Moving x from 5 to 0 shifts the samples by 5 but leaves the output offsets alone, since those
  // count from the rectangle's left edge.
  for (std::size_t& s : shifted) s -= 5;
  EXPECT_EQ(RunBand(Entry(75, 0), 0, 2, 33, 3, 64, 2, 2, 8).samples, shifted);
  EXPECT_EQ(RunBand(Entry(75, 0), 0, 2, 33, 3, 64, 2, 2, 8).outputOffsets, offsets);

  std::vector<std::size_t> bgraf32 = offsets;
  // Column 8 takes 16 bytes per pixel where column 0 takes 4.
  for (std::size_t& o : bgraf32) o *= 4;
  EXPECT_EQ(RunBand(Entry(75, 8), 5, 2, 33, 3, 64, 2, 2, 8).outputOffsets, bgraf32);
}

TEST(RowKernelAGeometry, BlockStartsByWidth) {
  // Starts are relative to the rectangle. Width 53 leaves a remainder of 5, so the blocks start at
  // 0, 5, 21 and 37, and the last ends at 53.
  const struct {
    std::uint32_t w;
    std::vector<std::size_t> starts;
  } cases[] = {{16, {0}},        {17, {0, 1}},     {24, {0, 8}},         {31, {0, 15}},
               {32, {0, 16}},    {33, {0, 1, 17}}, {40, {0, 8, 24}},     {48, {0, 16, 32}},
               {53, {0, 5, 21, 37}}};
  for (const auto& c : cases) {
    for (const int flags : {64, 0}) {  // scaled: any width; unscaled: even widths
      if (flags == 0 && c.w % 2) continue;
      const BandRun run = RunBand(Entry(flags, 0), 8, 8, c.w, 1, 128, 8, 1, 24);
      std::vector<std::size_t> starts;
      // Steps over pairs: the second body of a block lies 8 samples and, at 4 bytes per pixel, 32
      // bytes after the first.
      for (std::size_t i = 0; i < run.samples.size(); i += 2) {
        EXPECT_EQ(run.samples[i + 1], run.samples[i] + 8);
        EXPECT_EQ(run.outputOffsets[i + 1], run.outputOffsets[i] + 32);
        // The rectangle begins at row 8, column 8 of a plane with stride 128, which is sample
        // 1032.
        starts.push_back(run.samples[i] - (8 * 128 + 8));
        EXPECT_EQ(run.outputOffsets[i], 4 * starts.back());
      }
      EXPECT_EQ(starts, c.starts) << "w " << c.w << ", flags " << flags;
    }
  }
}

// A flipped row r lands in y + h - 1 - r: with y 100 and h 50, row 120 goes to 29 and row 129 to
// 20. Flag 4 is the flip; the sets 36, 68 and 124 show that other flags leave the order unchanged.
// Rows must also be visited from the top of the planes down, so a flipped band fills its output
// upwards.
TEST(RowKernelAGeometry, MirroredBands) {
  const struct {
    const char* what;
    int flags;
    std::uint32_t y, h;
    std::uint16_t firstRow, rowCount;
    std::vector<std::size_t> rows;
  } cases[] = {
      {"y 100, h 50, rows 120-129", 4, 100, 50, 120, 10, Descending(29, 20)},
      {"the same upright", 0, 100, 50, 120, 10, Ascending(20, 29)},
      {"y 8, h 1080, rows 8-67", 36, 8, 1080, 8, 60, Descending(1079, 1020)},
      {"y 8, h 1080, rows 1028-1087", 36, 8, 1080, 1028, 60, Descending(59, 0)},
      {"y 10, h 100, rows 50-59, upright", 64, 10, 100, 50, 10, Ascending(40, 49)},
      {"y 10, h 100, rows 50-59", 68, 10, 100, 50, 10, Descending(59, 50)},
      {"h 20, k 6, n 4", 124, 4, 20, 10, 4, {13, 12, 11, 10}},
      {"h 1", 124, 4, 1, 4, 1, {0}},
  };
  for (const auto& c : cases) {
    // Width 16 is one block, so a row's two bodies collapse into one entry of rows. The planes
    // extend 8 rows below the rectangle.
    const BandRun run = RunBand(Entry(c.flags, 5), 8, c.y, 16, c.h, 64, c.firstRow, c.rowCount, c.y + c.h + 8);
    EXPECT_EQ(run.rows, c.rows) << c.what;
  }
}

TEST(RowKernelAGeometry, PlanarRowsAndPlaneSize) {
  // RGBU16Planar, w 64, h 32: row 1 at 128 bytes; planes 2048 samples apart.
  const BandRun run = RunBand(Entry(0, 5), 8, 8, 64, 32, 128, 9, 1, 48);
  // Plane row 9 is output row 1, and 64 samples of 2 bytes make 128. The plane size follows from
  // the rectangle, 64 * 32, not from the stride of 128 or the 48 plane rows.
  EXPECT_EQ(run.outputOffsets.front(), 128u);
  EXPECT_EQ(run.planeSize, 2048u);
}

TEST(RowKernelAGeometry, GuideFloor) {
  auto rec = std::make_unique<FrameProcessingConstants>();
  std::memset(rec.get(), 0, sizeof *rec);
  // The code is cut toward zero and its low 16 bits are kept without saturation: 40000 becomes
  // 40000 - 65536 = -25536. The result 0 for 3e9 agrees with the 0x80000000 that an SSE conversion
  // gives outside the 32-bit range; wrapping the full value would give 24064.
  const struct {
    float stageCode;
    std::int16_t floor;
  } cases[] = {{-0.7f, 0}, {3.9f, 3}, {40000.0f, -25536}, {1.0f, 1}, {-3.5f, -3}, {3e9f, 0}};
  for (const auto& c : cases) {
    rec->stageCode = c.stageCode;
    rec->stageWhiteLevel = 32.0f;  // the value at 32 is not the floor
    rec->chromaPattern = 3;
    // Built inside the loop because the guide takes its values from the record when it is
    // constructed.
    const RowKernelAGuide guide(*rec);
    for (std::int16_t lane : guide.floor) EXPECT_EQ(lane, c.floor) << c.stageCode;
    EXPECT_EQ(guide.pattern, 3u);
  }
}

TEST(RowKernelALimits, RectanglesTheKernelsAccept) {
  // At full resolution a row may be used up to the stride, since 2 + 4094 = 4096 passes, but 4
  // plane rows must remain below: 8 + 2148 = 2156 of 2160 passes and 2157 does not. The unscaled
  // case below 16 columns uses width 14, because an odd width is refused on its own. Added in 32
  // bits, 0xFFFFFFF0 + 32 would come out as 16 and seem to lie inside the row. The last case ends
  // at row 65538, past what 16 bits can hold.
  const struct {
    const char* what;
    std::uint32_t rect[4];
    std::uint32_t stride, planeRows;
    bool scaled, accepted;
  } cases[] = {
      // The library's full-frame crop of 4096 x 2160 at each scale.
      {"full", {8, 8, 4080, 2144}, 4096, 2160, false, true},
      {"half", {4, 4, 2040, 1072}, 2048, 1080, true, true},
      {"quarter", {2, 2, 1020, 536}, 1024, 540, true, true},
      {"eighth", {1, 1, 510, 268}, 512, 270, true, true},
      {"eighth, odd", {3, 2, 17, 3}, 512, 270, true, true},
      // Crops under 16, 32, 64 and 128 full-resolution columns.
      {"full, w 15", {8, 8, 14, 8}, 4096, 2160, false, false},
      {"half, w 15", {4, 4, 15, 8}, 2048, 1080, true, false},
      {"quarter, w 15", {2, 2, 15, 8}, 1024, 540, true, false},
      {"eighth, w 15", {1, 1, 15, 8}, 512, 270, true, false},
      {"full, w 16", {8, 8, 16, 8}, 4096, 2160, false, true},
      // Full resolution: margins, parity, the planes' edges.
      {"right edge", {2, 2, 4094, 8}, 4096, 2160, false, true},
      {"past the row", {4, 2, 4094, 8}, 4096, 2160, false, false},
      {"left margin", {0, 8, 64, 8}, 4096, 2160, false, false},
      {"top margin", {8, 1, 64, 8}, 4096, 2160, false, false},
      {"bottom margin", {8, 8, 64, 2148}, 4096, 2160, false, true},
      {"into the bottom margin", {8, 8, 64, 2149}, 4096, 2160, false, false},
      {"odd x", {9, 8, 64, 8}, 4096, 2160, false, false},
      {"odd w", {8, 8, 63, 8}, 4096, 2160, false, false},
      {"empty", {8, 8, 64, 0}, 4096, 2160, false, false},
      {"tiny planes", {2, 2, 16, 1}, 32, 3, false, false},
      // Scaled: inside the planes, nothing more.
      {"scaled, last row", {0, 0, 512, 270}, 512, 270, true, true},
      {"scaled, past the row", {1, 0, 512, 8}, 512, 270, true, false},
      {"scaled, past the planes", {0, 1, 512, 270}, 512, 270, true, false},
      // Values that would wrap in 32 bits, or exceed the 16-bit arguments.
      {"wrapping x", {0xFFFFFFF0u, 8, 32, 8}, 4096, 2160, true, false},
      {"wrapping h", {8, 8, 32, 0xFFFFFFF8u}, 4096, 2160, true, false},
      {"stride past 16 bits", {0, 0, 64, 8}, 70000, 100, true, false},
      {"rows past 16 bits", {0, 65530, 64, 8}, 4096, 70000, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RowKernelAAccepts(c.rect, c.stride, c.planeRows, c.scaled), c.accepted) << c.what;
}

}  // namespace
}  // namespace kestrix
