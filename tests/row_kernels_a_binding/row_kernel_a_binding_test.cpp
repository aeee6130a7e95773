// Every entry of both RowKernelTableA builds, linked against recording
// bodies: which body each member calls and how often, in which order, with
// which output positions, plane pointers and difference values, which
// interpolation arguments, and which context.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "isa/generated/row_kernels_a_0_15/row_kernel_a_entries.h"
#include "isa/kernel_selection.h"
#include "jobs/frame_processing_constants.h"
#include "recording_bodies.h"

namespace kestrix {
namespace {

using binding::CallKind;
using binding::RecordedCall;

// Calls the table entries on small bands and compares the recorded calls with a list computed
// separately from the rectangle, stride, band and entry descriptor. Planes and record hold
// position-dependent values, so a wrong pointer, row or field shows up as a wrong number. The
// expectation is set and the log cleared before an entry's bands run, because the recording bodies
// use both during the call. A second test compares only the function pointers in the tables and so
// needs no SSE 4.1 processor.
bool HasSse41() { return __builtin_cpu_supports("sse4.1"); }

// A record in which every field tells where it lies: each f32 field holds
// its byte offset plus 0.25, the integer fields their offset.
std::unique_ptr<FrameProcessingConstants> DistinctRecord() {
  auto rec = std::make_unique<FrameProcessingConstants>();
  std::memset(rec.get(), 0, sizeof *rec);
  auto* words = reinterpret_cast<float*>(rec.get());
  // The word at offset 8 holds 8.25, for example. The word at offset 0 and those from 424 on stay
  // zero unless set below. The integer fields are assigned after this loop, which would otherwise
  // overwrite them.
  for (int offset = 4; offset < 424; offset += 4) words[offset / 4] = static_cast<float>(offset) + 0.25f;
  rec->chromaPattern = 2;
  // The fraction tells truncation from rounding: rounding would give 38, while Compare demands 37
  // in the guide floor lanes.
  rec->stageCode = 37.9f;  // guide floor 37
  rec->hrReferenceChannel = 344;
  rec->hrRule1Target = 348;
  rec->hrRule1Source = 350;
  rec->hrRule2Target = 360;
  rec->hrRule2Source = 362;
  return rec;
}

// Rows count from the top of the planes, not of the rectangle, so a band's first row is at least
// the rectangle's y.
struct Band {
  std::uint16_t firstRow, rowCount;
};

// The rectangle is x, y, width, height, and the stride counts plane-0 samples, not bytes.
struct Geometry {
  const char* name;
  bool scaled;
  std::uint32_t rect[4];
  std::uint16_t stride;
  std::vector<Band> bands;
};

// The widths cover the block rules: 40 leaves a remainder of 8, 33 of 1 and 53 of 5, while 16 is a
// single block. Bands with a row count of 0 must make no call at all.
const Geometry kGeometries[] = {
    {"unscaled 40 x 16 in two bands", false, {8, 8, 40, 16}, 64, {{8, 8}, {16, 8}, {20, 0}}},
    {"scaled 33 x 3", true, {5, 2, 33, 3}, 64, {{2, 2}, {4, 1}, {3, 0}}},
    {"scaled 16 x 3", true, {5, 2, 16, 3}, 64, {{2, 3}}},
    {"scaled 53 x 3", true, {5, 2, 53, 3}, 64, {{3, 2}}},
};

// Enough for the lowest row used above, 23, plus rows below it for the interpolation.
constexpr std::uint32_t kPlaneRows = 32;

struct Planes {
  std::vector<std::uint16_t> plane0;
  std::vector<std::int16_t> a, b;
};

// Position-coded planes: a scaled member's difference values name the
// samples it copied.
Planes CodedPlanes(std::uint32_t stride) {
  Planes p;
  const std::size_t n = std::size_t{stride} * kPlaneRows;
  p.plane0.resize(n);
  p.a.resize(n);
  p.b.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    p.plane0[i] = static_cast<std::uint16_t>(i);
    // At stride 64 there are 2048 samples, so a reaches 6142 and b reaches -10242; both fit 16
    // bits without wrapping and no value repeats within a plane. Sample 133 gives 400 in a and
    // -672 in b.
    p.a[i] = static_cast<std::int16_t>(3 * i + 1);
    p.b[i] = static_cast<std::int16_t>(-5 * static_cast<int>(i) - 7);
  }
  return p;
}

// The calls one band must make, from the driver's rules written out afresh.
std::vector<RecordedCall> ExpectedCalls(const RowKernelADescriptor& d, int lanes, const Geometry& g, Band band,
                                        const Planes& planes, const std::uint8_t* out, int interpolationsBefore) {
  std::vector<RecordedCall> calls;
  const std::uint32_t x = g.rect[0], y = g.rect[1], w = g.rect[2], h = g.rect[3];
  // The first block starts at x and the second after the remainder, so the last one ends exactly
  // at the right edge. Width 33 at x 5 gives starts 5, 6 and 22: the first two blocks overlap by
  // 15 pixels. A multiple of 16 has no overlap.
  std::vector<std::uint32_t> starts = {x};
  for (std::uint32_t c = x + (w % 16 ? w % 16 : 16); c < x + w; c += 16) starts.push_back(c);
  // The numbering continues from earlier bands, as the log is not cleared between the bands of one
  // entry.
  int interpolation = interpolationsBefore;
  for (std::uint32_t r = band.firstRow; r < std::uint32_t{band.firstRow} + band.rowCount; ++r) {
    // Plane row to output row. With y 2 and h 3, row 2 goes to output row 0 upright and to row 2
    // when flipped.
    const std::uint32_t o = d.flip ? y + h - 1 - r : r - y;
    for (std::uint32_t c : starts) {
      const std::size_t sample = std::size_t{r} * g.stride + c;
      // At full resolution the difference planes have half the rows and half the stride: row 9,
      // column 16 at stride 64 is 4 * 32 + 8 = 136.
      const std::size_t diff = std::size_t{r / 2} * (g.stride / 2) + c / 2;
      // The interpolation has to come before the two bodies that use its sixteen values. Scaled
      // entries make no such call.
      if (!d.scaled) {
        RecordedCall ip{};
        ip.kind = CallKind::kInterpolate;
        ip.lanes = lanes;
        ip.plane0 = planes.plane0.data() + sample;
        ip.a = planes.a.data() + diff;
        ip.b = planes.b.data() + diff;
        ip.stride = g.stride;
        ip.row = r;
        ip.pattern = 2;
        calls.push_back(ip);
      }
      for (int half = 0; half < 2; ++half) {
        RecordedCall body{};
        body.kind = CallKind::kBody;
        body.lanes = lanes;
        body.column = d.column;
        body.key = d.key;
        // Output rows are packed at the rectangle's width with no padding, and columns count from
        // its left edge, so x does not affect the position.
        body.out = out + (std::size_t{o} * w + (c - x) + 8 * half) * d.bytesPerPixel;
        body.plane0 = planes.plane0.data() + sample + 8 * half;
        for (int i = 0; i < 8; ++i) {
          const int k = 8 * half + i;
          body.valuesA[i] = d.scaled ? planes.a[sample + k] : binding::InterpolatedA(interpolation, k);
          body.valuesB[i] = d.scaled ? planes.b[sample + k] : binding::InterpolatedB(interpolation, k);
        }
        calls.push_back(body);
      }
      // Advanced only after both halves, which share one interpolation.
      if (!d.scaled) ++interpolation;
    }
  }
  return calls;
}

// Returns an empty string when the lists agree, otherwise the first difference. The sizes are
// compared first, so both lists can be indexed together.
std::string Compare(const std::vector<RecordedCall>& expected, const std::vector<RecordedCall>& actual) {
  std::ostringstream s;
  if (expected.size() != actual.size()) {
    s << actual.size() << " calls instead of " << expected.size();
    return s.str();
  }
  // Set by the first body; later bodies of the same band must receive the same address. It starts
  // at null for each comparison, so another band may use another context.
  const void* context = nullptr;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const RecordedCall& e = expected[i];
    const RecordedCall& a = actual[i];
    s.str("");
    s << "call " << i << ": ";
    if (a.kind != e.kind) return s.str() + "wrong kind of call";
    if (a.lanes != e.lanes) return s.str() + "other lane set";
    if (a.plane0 != e.plane0) return s.str() + "plane-0 pointer";
    if (e.kind == CallKind::kInterpolate) {
      if (a.a != e.a || a.b != e.b) return s.str() + "difference-plane pointers";
      if (a.stride != e.stride || a.row != e.row || a.pattern != e.pattern) return s.str() + "stride, row or pattern";
      // For an interpolation, out and context hold its two result buffers.
      if (reinterpret_cast<std::uintptr_t>(a.out) % 16 || reinterpret_cast<std::uintptr_t>(a.context) % 16)
        return s.str() + "unaligned interpolation buffers";
      if (reinterpret_cast<std::uintptr_t>(a.guideFloor) % 16) return s.str() + "unaligned guide floor";
      for (std::int16_t lane : a.guideFloorLanes)
        if (lane != 37) return s.str() + "guide floor";
    } else {
      if (a.column != e.column || a.key != e.key) return s.str() + "wrong body";
      if (a.out != e.out) return s.str() + "output position";
      if (std::memcmp(a.valuesA, e.valuesA, sizeof e.valuesA) || std::memcmp(a.valuesB, e.valuesB, sizeof e.valuesB))
        return s.str() + "difference values";
      // This applies to scaled entries too, whose blocks may start at an odd sample, so their
      // difference values cannot simply be read in place.
      if (reinterpret_cast<std::uintptr_t>(a.a) % 16 || reinterpret_cast<std::uintptr_t>(a.b) % 16)
        return s.str() + "unaligned difference buffers";
      if (!a.contextProblem.empty()) return s.str() + "context: " + a.contextProblem;
      if (context != nullptr && a.context != context) return s.str() + "a second context";
      context = a.context;
    }
  }
  return {};
}

class RowKernelABinding : public ::testing::TestWithParam<int> {};

TEST_P(RowKernelABinding, EveryEntryCallsItsBodyAsTheDriverRulesSay) {
  const int lanes = GetParam();
  if (lanes == 1 && !HasSse41()) GTEST_SKIP() << "processor without SSE 4.1";
  const RowKernelTable& table = lanes == 0 ? scalar::RowKernelTableA : sse41::RowKernelTableA;
  const auto rec = DistinctRecord();
  // Three floats for each of 17 * 17 * 17 nodes. The recording bodies compare only the address, so
  // the contents may stay zero.
  float lattice[3 * 17 * 17 * 17] = {};

  for (const Geometry& g : kGeometries) {
    const Planes planes = CodedPlanes(g.stride);
    std::vector<std::uint8_t> out(std::size_t{g.rect[2]} * g.rect[3] * 16 * 3);
    for (int entry = 0; entry < kRowKernelAEntries; ++entry) {
      const RowKernelADescriptor d = DescribeRowKernelA(entry);
      if (d.scaled != g.scaled) continue;
      const bool withLattice = (d.flags & kRowKernelAFlagLut3D) != 0;
      // Without the lattice flag an entry must see a null lattice of size 0, even though the test
      // owns one.
      binding::Expected() = {rec.get(), g.rect[2] * g.rect[3], withLattice ? lattice : nullptr,
                             withLattice ? 17u : 0u};
      // Cleared once per entry, not per band; the position saved in the loop below separates one
      // band's calls from the earlier ones.
      binding::Log().clear();
      std::vector<RecordedCall> expected;
      int interpolations = 0;
      for (Band band : g.bands) {
        const std::size_t before = binding::Log().size();
        table[entry](out.data(), rec.get(), planes.plane0.data(), planes.a.data(), planes.b.data(), g.rect, g.stride,
                     band.firstRow, band.rowCount, binding::Expected().lut3d, binding::Expected().lut3dSize);
        std::vector<RecordedCall> actual(binding::Log().begin() + before, binding::Log().end());
        const auto bandCalls = ExpectedCalls(d, lanes, g, band, planes, out.data(), interpolations);
        for (const RecordedCall& c : bandCalls) interpolations += c.kind == CallKind::kInterpolate;
        const std::string problem = Compare(bandCalls, actual);
        ASSERT_TRUE(problem.empty()) << d.kernelName.text << " (entry " << entry << "), " << g.name << ", band "
                                     << band.firstRow << "+" << band.rowCount << ": " << problem;
        const std::size_t bodies = std::count_if(actual.begin(), actual.end(),
                                                 [](const RecordedCall& c) { return c.kind == CallKind::kBody; });
        // A cross-check that does not use the list of starts: blocks are the width divided by 16,
        // rounded up, with two bodies each. Width 33 makes 3 blocks and 6 bodies per row.
        ASSERT_EQ(bodies, 2u * band.rowCount * ((g.rect[2] + 15) / 16));
      }
    }
  }
}

// Bit 32 of the flags must not change the function: flags 36 and 4 in column 0, entries 324 and
// 36, hold the same pointer.
TEST_P(RowKernelABinding, EntriesOfFlagsAndFlagsWithChromaBlendAreOneFunction) {
  const int lanes = GetParam();
  const RowKernelTable& table = lanes == 0 ? scalar::RowKernelTableA : sse41::RowKernelTableA;
  const RowKernelTable& other = lanes == 0 ? sse41::RowKernelTableA : scalar::RowKernelTableA;
  std::set<RowKernel> distinct;
  for (int entry = 0; entry < kRowKernelAEntries; ++entry) {
    ASSERT_NE(table[entry], nullptr) << entry;
    const int flags = entry / 9, column = entry % 9;
    EXPECT_EQ(table[entry], table[(flags & ~32) * 9 + column]) << entry;
    distinct.insert(table[entry]);
  }
  // Without bit 32 there are 64 flag sets, times nine columns. The exact count shows that no
  // further entries share a function.
  EXPECT_EQ(distinct.size(), 576u);
  // The two lane sets must not share a function either, or one table would run the other's code.
  for (int entry = 0; entry < kRowKernelAEntries; ++entry) EXPECT_EQ(distinct.count(other[entry]), 0u);
}

INSTANTIATE_TEST_SUITE_P(LaneSets, RowKernelABinding, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Scalar" : "Sse41"; });

}  // namespace
}  // namespace kestrix
