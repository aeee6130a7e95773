// Differential fuzz target for the table-B row bodies: the input chooses the
// body, the planes, record values (NaN and infinities included) and the 3D
// LUT (1 to 255 points per axis). Both lane sets run on planes, lattice and
// output rows that each hold exactly what a body may touch, so any read or
// write outside fails under AddressSanitizer; any difference between the two
// builds' pixels aborts.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/seeds.h"
#include "isa/generated/row_bodies_b1/output_stage_b_members.h"
#include "platform/cpu_features.h"
#include "support/output_stage_b_harness.h"

namespace {

using namespace kestrix;

// Hands out the fuzz input front to back. Every draw moves `at`, so the order of draws in the
// target fixes what each input byte means, and reordering them changes what stored inputs and
// seeds test.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  // Past the end it yields zeros, so an input of any length, even an empty one, sets up a complete
  // case.
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::uint32_t U32() {
    std::uint32_t v = 0;
    // Little-endian: bytes 01 02 00 00 give 513.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return v;
  }
  // Takes the four bytes as a bit pattern, which is how NaN, infinities and denormals get in.
  float Float() {
    const std::uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
};

// An exactly sized window of a plane, addressed through its base pointer.
template <class T>
struct Window {
  // Owns the samples that `base` is computed from, so the window must outlive every call that
  // reads through `base`.
  std::unique_ptr<T[]> storage;
  const T* base;
  Window(Reader& in, std::int64_t firstRow, std::int64_t firstColumn, std::int64_t rows, std::int64_t columns,
         std::uint32_t stride) {
    // The last row ends at its last column instead of a full stride: 4 rows of 10 columns at
    // stride 24 take 3 * 24 + 10 = 82 samples.
    const std::int64_t span = (rows - 1) * stride + columns;
    storage.reset(new T[static_cast<std::size_t>(span)]);
    for (std::int64_t i = 0; i < span; ++i) {
      const std::uint16_t v = static_cast<std::uint16_t>(in.Byte() | in.Byte() << 8);
      std::memcpy(&storage[i], &v, 2);
    }
    // Plane coordinates then work unchanged: with first row 2, first column 2 and stride 24,
    // base[2 * 24 + 2] is storage[0].
    base = storage.get() - (firstRow * static_cast<std::int64_t>(stride) + firstColumn);
  }
};

bool SamePixels(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes, bool floats) {
  if (!floats) return std::memcmp(a, b, bytes) == 0;
  for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
    float x, y;
    std::memcpy(&x, a + i, 4);
    std::memcpy(&y, b + i, 4);
    // Two NaNs match whatever their payload bits. Everything else is compared by bits, so +0 and
    // -0 count as different.
    if (!(std::isnan(x) && std::isnan(y)) && std::memcmp(a + i, b + i, 4) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (fuzz::SeedsWanted())
    for (int member : {0, 100, 300, 575}) {
      std::vector<std::uint8_t> seed(600, 0x40);
      // The first two bytes hold the member number, low byte first, as the target reads it: 575
      // becomes 63 and 2.
      seed[0] = static_cast<std::uint8_t>(member & 0xFF);
      seed[1] = static_cast<std::uint8_t>(member >> 8);
      // The lattice size byte: 5 is no multiple of 4, so the target takes 1 + 5 % 6 = 6 points per
      // axis.
      seed[2] = 5;
      fuzz::WriteSeed("member_" + std::to_string(member), seed);
    }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The SSE 4.1 body can't run on a processor without those instructions.
  if (!platform::DetectCpuFeatures().sse41) return 0;
  Reader in{data, size};
  const OutputStageBMember member = kOutputStageBMembers[(in.Byte() | in.Byte() << 8) % 576];
  // Lattice size 1 .. 255, mostly small so that runs stay quick.
  const std::uint8_t sizeByte = in.Byte();
  const std::uint32_t n = sizeByte % 4 == 0 ? 1 + sizeByte % 255 : 1 + sizeByte % 6;
  std::mt19937 rng(in.U32());

  testing::BodyHarness h;
  FrameProcessingConstants& r = h.record();
  // Must come before the overrides below, which replace single values of this record.
  testing::FillPlausibleRecord(r, member.key, member.column, rng);
  float* fields[] = {&r.stageCode,           &r.inputBlackLevel,        &r.outputBlackLevel,
                     &r.blackModelLinear[0], &r.blackModelQuadratic[0], &r.blackModelReference,
                     &r.whiteBalanceGains[1], &r.whiteBalanceOffsets[2], &r.matrix[3],
                     &r.hrRampOffset,         &r.hrRule1ToReference,     &r.satCompSlope,
                     &r.chromaBlendBlueWeight, &r.desaturation,          &r.curveIndexScale,
                     &r.chromaWeights[in.Byte() % 40], &r.outputTable.f32[in.U32() % kOutputTableEntries]};
  // One bit governs every eighth field: a value of 1 replaces stageCode, matrix[3] and the
  // outputTable entry. Only chosen fields consume a float from the input.
  const std::uint8_t chosen = in.Byte();
  for (std::size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
    if (chosen & (1u << (i % 8))) *fields[i] = in.Float();
  r.hrReferenceChannel = static_cast<std::int32_t>(in.U32());  // out-of-range indices are clamped

  const bool scaled = (member.key & output_stage_b_flags::kScaled) != 0;
  // Even, so that half of it is an exact stride for planes A and B; it ranges from 24 to 534.
  const std::uint32_t stride = 2 * (12 + in.Byte());
  // Starting at 1 keeps the unscaled windows, which begin one row and column earlier, at
  // coordinates of 0 or more.
  const int xd = 1 + in.Byte() % 6, yd = 1 + in.Byte() % 6;
  std::unique_ptr<Window<std::uint16_t>> p0;
  std::unique_ptr<Window<std::int16_t>> a, b;
  std::uint64_t blockPos = 0, posFull = 0;
  // Positions travel as x in the low 32 bits and y in the high 32.
  const std::uint64_t posDiff = static_cast<std::uint32_t>(xd) | static_cast<std::uint64_t>(yd) << 32;
  if (scaled) {
    // Relative to the record's rectangle, so either can be negative. The 32-bit casts below keep
    // the sign bits of x out of the half that holds y.
    const std::int64_t x = 2 * xd - r.rectX, y = 2 * yd - r.rectY;
    blockPos = static_cast<std::uint32_t>(x) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 32;
    p0 = std::make_unique<Window<std::uint16_t>>(in, 2 * yd, 2 * xd, 4, 10, stride);
    a = std::make_unique<Window<std::int16_t>>(in, yd, xd, 2, 8, stride >> 1);
    b = std::make_unique<Window<std::int16_t>>(in, yd, xd, 2, 8, stride >> 1);
  } else {
    posFull = static_cast<std::uint32_t>(2 * xd) | static_cast<std::uint64_t>(2 * yd) << 32;
    // With xd = yd = 1 this covers rows 1 to 4 and columns 1 to 11, while plane B starts at row 0,
    // column 0.
    p0 = std::make_unique<Window<std::uint16_t>>(in, 2 * yd - 1, 2 * xd - 1, 4, 11, stride);
    a = std::make_unique<Window<std::int16_t>>(in, yd, xd, 2, 8, stride >> 1);
    b = std::make_unique<Window<std::int16_t>>(in, yd - 1, xd - 1, 2, 8, stride >> 1);
  }
  h.plane0 = p0->base;
  h.planeA = a->base;
  h.planeB = b->base;
  h.stride = stride;
  std::unique_ptr<float[]> lattice;
  if (member.key & output_stage_b_flags::kLut3D) {
    const std::size_t floats = 3 * static_cast<std::size_t>(n) * n * n;
    lattice.reset(new float[floats]);
    // The first entries and a few scattered ones from the input, a ramp
    // elsewhere: large lattices stay cheap to fill.
    for (std::size_t i = 0; i < floats; ++i) lattice[i] = static_cast<float>(i % 97) / 96.0f;
    // The bound on `floats` matters for small lattices: one point per axis has just 3 values.
    for (std::size_t i = 0; i < floats && i < 64; ++i) lattice[i] = in.Float();
    for (int i = 0; i < 16; ++i) lattice[in.U32() % floats] = in.Float();
    h.lut3d = lattice.get();
    h.lut3dSize = n;
  }
  h.planeSize = 8;
  // Build after the planes, stride and lattice are set on the harness.
  const OutputStageBContext* ctx = h.Build();

  const bool planar = member.column == 5 || member.column == 7;
  // A row is 8 pixels; columns 5 and 7 need room for three planes of them.
  const std::size_t rowBytes = (planar ? 3 : 1) * 8 * static_cast<std::size_t>(testing::kBytesPerPixel[member.column]);
  std::unique_ptr<std::uint8_t[]> rows[2][2];
  for (auto& build : rows)
    for (auto& row : build) row.reset(new std::uint8_t[rowBytes]);
  // Both calls get the same context and positions, leaving the lane set as the only difference.
  OutputStageBFor<scalar::Lanes>(member.key, member.column)(ctx, rows[0][0].get(), rows[0][1].get(), blockPos,
                                                          posFull, posDiff);
  OutputStageBFor<sse41::Lanes>(member.key, member.column)(ctx, rows[1][0].get(), rows[1][1].get(), blockPos,
                                                         posFull, posDiff);
  // Columns from 6 up are compared as floats, the others byte for byte.
  const bool floats = member.column >= 6;
  for (int row = 0; row < 2; ++row)
    if (!SamePixels(rows[0][row].get(), rows[1][row].get(), rowBytes, floats)) std::abort();
  return 0;
}
