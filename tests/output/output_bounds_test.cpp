// Reads and writes stay inside what the functions are given. Tables,
// lattices, samples and planes are allocated to their exact size (past the
// footprint ends the allocation, where AddressSanitizer watches), values
// are hostile, and guard bytes around the outputs show that only the eight
// pixels (per plane) change.
#include <memory>
#include <vector>

#include "isa/output/chroma_interp.h"
#include "isa/output/colour_stages.h"
#include "output_test_support.h"
#include "tests/support/vector_builds.h"

namespace kestrix {
namespace {

using namespace output_test;

// A heap block of exactly `count` elements.
template <class T>
std::unique_ptr<T[]> Exact(std::size_t count) {
  // The elements start uninitialised, so callers fill the whole block before anything reads it.
  return std::unique_ptr<T[]>(new T[count]);
}

float Hostile(std::mt19937& random) {
  // Values that break careless index arithmetic: NaN fails ordered comparisons, 2147483648 is the
  // first float past the int32 range, and 32767.5 lies just beyond the last index of a 32768-entry
  // table. The denormals and the values around 0 and 1 test the small end.
  static const float kValues[] = {kNaN, kInf, -kInf, std::numeric_limits<float>::max(),
                                  -std::numeric_limits<float>::max(), 2147483648.0f, -2147483648.0f,
                                  std::numeric_limits<float>::denorm_min(), 1e-40f, 0.9999f, 1.0f, 32767.5f, -0.5f};
  return random() % 2 ? kValues[random() % (sizeof kValues / sizeof kValues[0])] : EdgyFloat(random, 1e6f);
}

// Pixel values are not checked here, only where bytes land. Reads are covered by the exact
// allocations.
TEST(OutputBounds, BodiesTouchOnlyTheirPixelsWhateverTheValues) {
  std::mt19937 random(4123);
  auto record = MakePlainRecord();
  const auto tableU8 = Exact<std::uint8_t>(32768);
  const auto tableU16 = Exact<std::uint16_t>(32768);
  const auto tableF32 = Exact<float>(32768);
  const auto tableI32 = Exact<std::int32_t>(32768);  // what the AVX builds read for the integer formats
  for (int i = 0; i < 32768; ++i) {
    tableU8[i] = static_cast<std::uint8_t>(random());
    tableU16[i] = static_cast<std::uint16_t>(random());
    tableF32[i] = Hostile(random);
    // Kept to 0..65535 although the element type is wider, so the entries stay within the range of
    // a 16-bit code.
    tableI32[i] = static_cast<std::int32_t>(random() % 65536);
  }
  // With N = 1 the lattice is a single node of three floats, so any step to a neighbouring node
  // leaves the allocation.
  const std::uint32_t sizes[] = {1, 2, 3};
  for (int round = 0; round < 24; ++round) {
    FrameProcessingConstants& r = *record;
    float* fields[] = {&r.blackModelLinear[0], &r.blackModelLinear[1], &r.blackModelQuadratic[0],
                       &r.blackModelQuadratic[1], &r.blackModelQuadratic[2], &r.blackModelReference,
                       &r.desaturation, &r.curveIndexScale, &r.outputBlackLevel, &r.hrRampScale,
                       &r.hrRampOffset, &r.hrRule1ToReference, &r.hrRule2ToSource, &r.satCompScale,
                       &r.satCompSlope, &r.satCompInvLimit, &r.satCompThreshold, &r.matrix[0],
                       &r.compressedMatrix[3], &r.whiteBalanceGains[1], &r.whiteBalanceOffsets[2]};
    // All listed fields are redrawn each round, so bad values meet in many combinations. Fields
    // not listed keep what the record builder gave them.
    for (float* field : fields) *field = Hostile(random);
    r.hrReferenceChannel = static_cast<std::int32_t>(random());  // out of range on purpose
    r.hrRule1Target = static_cast<std::uint16_t>(random());
    const std::uint32_t n = sizes[round % 3];
    const std::size_t latticeFloats = static_cast<std::size_t>(n) * n * n * 3;
    const auto lattice = Exact<float>(latticeFloats);
    for (std::size_t i = 0; i < latticeFloats; ++i) lattice[i] = Hostile(random);
    // Runs from 8 to 31 elements. At 8 the planes touch; above that there is a gap after each
    // plane that must stay untouched.
    const std::uint32_t planeSize = 8 + round;
    OutputStageAFrame frame(r, lattice.get(), n, planeSize);
    // These replace the tables inside the record, where an overrun could land in a neighbouring
    // field unnoticed, with blocks that end at the last entry.
    frame.outputTableU8 = tableU8.get();
    frame.outputTableU16 = tableU16.get();
    frame.outputTableF32 = tableF32.get();
    // Rounds 3, 7 and 11 have N = 1, 2 and 3, so each lattice size meets a mismatched scale.
    if (round % 4 == 3) frame.lut3dMaxIndex = SplatFloat4(Hostile(random));  // a scale that does not fit N
    const auto plane0 = Exact<std::uint16_t>(8);
    const auto diffA = Exact<std::int16_t>(8), diffB = Exact<std::int16_t>(8);
    for (int j = 0; j < 8; ++j) {
      plane0[j] = static_cast<std::uint16_t>(random());
      diffA[j] = static_cast<std::int16_t>(random());
      diffB[j] = static_cast<std::int16_t>(random());
    }
    // The scalar reference, then each vector build the processor has.
    for (int build = -1; build < static_cast<int>(std::size(test::kVectorBuilds)); ++build) {
      // Build -1 is the scalar one and needs no processor check.
      if (build >= 0 && !test::kVectorBuilds[build].available()) continue;
      const auto& table = build < 0 ? scalar::OutputStageATable : test::kVectorBuilds[build].outputStageA;
      const bool wide = build >= 0 && test::kVectorBuilds[build].wideOutputTable;
      // Wide builds take 32-bit entries through the byte pointer, 131072 bytes instead of 32768.
      // The pointer is set for every build, because a byte build reading the wide block, or the
      // reverse, would use the wrong layout.
      frame.outputTableU8 = wide ? reinterpret_cast<const std::uint8_t*>(tableI32.get()) : tableU8.get();
      for (int index = 0; index < kOutputStageAKeyCount; ++index)
        for (int column = 0; column < kOutputColumnCount; ++column) {
          const std::size_t pixelBytes = BytesPerEightPixels(column);
          const std::size_t planeBytes = planeSize * OutputElementBytes(column);
          // A planar output ends with the pixels of its third plane, not with that plane's full
          // size. With 20-byte planes and 16 bytes of pixels per plane the span is 2 * 20 + 16 =
          // 56 bytes.
          const std::size_t span = IsPlanarColumn(column) ? 2 * planeBytes + pixelBytes : pixelBytes;
          constexpr std::size_t kGuard = 64;
          std::vector<std::uint8_t> out(span + 2 * kGuard, 0xEE);
          table[index][column](&frame.context, out.data() + kGuard, plane0.get(), diffA.get(), diffB.get());
          for (std::size_t i = 0; i < out.size(); ++i) {
            // Wraps to a huge value inside the leading guard, which is why the next test looks at
            // i first.
            const std::size_t at = i - kGuard;
            // For planar columns the remainder is the offset within a plane. With 20-byte planes
            // and 16 bytes of pixels, byte 17 is in the gap and must keep its fill value.
            const bool written = i >= kGuard && at < span &&
                                 (!IsPlanarColumn(column) || at % planeBytes < pixelBytes);
            if (!written) {
              ASSERT_EQ(out[i], 0xEE) << OutputStageAName(OutputStageAKeyOfIndex(index), column) << " byte " << i;
            }
          }
        }
    }
  }
}

// The blocks hold just the rows and columns the interpolation may touch, and the pointers passed
// in aim at their middle, so a read before the first or after the last permitted element leaves
// the heap block.
TEST(OutputBounds, ChromaInterpolationReadsOnlyItsFootprint) {
  std::mt19937 random(7207);
  using RowFunction = decltype(&ChromaInterp<scalar::Lanes>::InterpolateRow);
  const RowFunction builds[2] = {&ChromaInterp<scalar::Lanes>::InterpolateRow,
                                 &ChromaInterp<sse41::Lanes>::InterpolateRow};
  for (int round = 0; round < 40; ++round) {
    // Always even, from 32 to 62, so that half of it is a whole difference-plane stride.
    const std::int32_t stride = 32 + 2 * static_cast<std::int32_t>(random() % 16);
    const std::int32_t half = stride >> 1;
    // Plane 0: rows y - 1..y + 1, columns x0 - 1..x0 + 16.
    const std::size_t fullCount = 2 * static_cast<std::size_t>(stride) + 18;
    // Two full strides plus the 18 columns of the last row. With a stride of 32 that is 82
    // elements.
    const auto full = Exact<std::uint16_t>(fullCount);
    for (std::size_t i = 0; i < fullCount; ++i) full[i] = static_cast<std::uint16_t>(random());
    // Difference planes: plane rows (y >> 1) - 1..(y >> 1) + 1, plane
    // columns (x0 >> 1) - 1..(x0 >> 1) + 8.
    const std::size_t diffCount = 2 * static_cast<std::size_t>(half) + 10;
    // Same shape at half the stride: two strides plus ten columns, or 42 elements for a full
    // stride of 32.
    const auto a = Exact<std::int16_t>(diffCount), b = Exact<std::int16_t>(diffCount);
    for (std::size_t i = 0; i < diffCount; ++i) {
      a[i] = static_cast<std::int16_t>(random());
      b[i] = static_cast<std::int16_t>(random());
    }
    const std::int16_t floor = static_cast<std::int16_t>(random());
    const std::int16_t floors[8] = {floor, floor, floor, floor, floor, floor, floor, floor};
    for (int build = 0; build < (HasSse41() ? 2 : 1); ++build)
      for (std::uint32_t pattern = 0; pattern < 5; ++pattern)
        for (std::uint32_t row = 6; row < 8; ++row) {
          // Each row has four guard elements, sixteen results and four more guard elements.
          std::int16_t out[2][24];
          std::fill(&out[0][0], &out[0][0] + 48, 0x3C3C);
          // The plane 0 pointer is one row and one column in, so its furthest permitted reads are
          // index 0 and index 2 * stride + 17, the last element. The difference pointers work the
          // same way, ending at 2 * half + 9. Rows 6 and 7 cover both parities while sharing one
          // difference row.
          builds[build](out[0] + 4, out[1] + 4, full.get() + stride + 1, a.get() + half + 1, b.get() + half + 1,
                        stride, row, floors, pattern);
          for (int p = 0; p < 2; ++p)
            for (int i = 0; i < 24; ++i)
              if (i < 4 || i >= 20) {
                ASSERT_EQ(out[p][i], 0x3C3C) << "pattern " << pattern << " element " << i;
              }
        }
  }
}

// There are no assertions: a failure shows as an out-of-range read that AddressSanitizer reports.
TEST(OutputBounds, SamplersReadOnlyTheirTables) {
  std::mt19937 random(7204);
  const auto table = Exact<float>(32768);
  for (int i = 0; i < 32768; ++i) table[i] = Hostile(random);
  for (int round = 0; round < 2000; ++round) {
    Rgb4 in;
    for (auto& c : in.c)
      for (float& v : c.v) v = Hostile(random);
    // Odd rounds use an ordinary scale so that some positions fall inside the table, such as
    // 32767.5 * 0.5 = 16383.75. Even rounds make the scale hostile too.
    const Float4 scale = SplatFloat4(round % 2 ? 0.5f : Hostile(random));
    Rgb4 out;
    Lut1D<scalar::Lanes>::SampleNearest3(&out, &in.c[0], &in.c[1], &in.c[2], &scale, table.get());
    // Linear sampling blends two neighbours, so a position at the last entry is where the second
    // read could run off the end.
    Lut1D<scalar::Lanes>::SampleLinear3(&out, &in.c[0], &in.c[1], &in.c[2], &scale, table.get());
    if (HasSse41()) {
      Lut1D<sse41::Lanes>::SampleNearest3(&out, &in.c[0], &in.c[1], &in.c[2], &scale, table.get());
      Lut1D<sse41::Lanes>::SampleLinear3(&out, &in.c[0], &in.c[1], &in.c[2], &scale, table.get());
    }
  }
}

}  // namespace
}  // namespace kestrix
