// Differential fuzz target of the table-B row kernels: the input chooses the
// coding mode, the scale, the plane size, the crop, the entry (flags and
// format), the lattice size, a cut into bands of even height, some record
// values (NaN and infinities included) and the samples. Where
// RowKernelBAccepts takes the geometry, the scalar and the SSE 4.1 member run
// on exact-size planes, lattice and image and must write the same image; a
// read or write past any buffer is a sanitizer report.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/byte_cursor.h"
#include "fuzz/seeds.h"
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_entries.h"
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_limits.h"
#include "tests/support/row_kernel_a_fixtures.h"

namespace {

using namespace kestrix;
using namespace kestrix::row_kernel_a_test;

using Bytes = kestrix::fuzz::ByteCursor;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (kestrix::fuzz::SeedsWanted()) {
    // mode, scale, stride (2 bytes), rows, x, y, w (2), h, flags, column,
    // [N], band pairs, six record choices, then samples.
    kestrix::fuzz::WriteSeed("mode2_full_rgbau8", {2, 0, 64, 0, 24, 2, 2, 44, 0, 16, 0, 0, 3, 0, 0, 0, 0, 0, 0, 9});
    kestrix::fuzz::WriteSeed("mode3_eighth_bgraf32_all",
                             {3, 3, 48, 0, 20, 0, 0, 40, 0, 18, 127, 8, 17, 2, 2, 0, 1, 0, 0, 0, 0, 3, 7, 99});
    kestrix::fuzz::WriteSeed("mode1_half_planar", {1, 1, 48, 0, 20, 2, 2, 36, 0, 16, 76, 7, 2, 1, 0, 0, 0, 0, 0, 0, 5});
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool haveSse41 = HasSse41();
  static const auto setup = TypicalColourSetup();
  if (!haveSse41) return 0;
  Bytes in(data, size);
  DecodeGeometry g{};
  g.codingMode = 1 + in.Next() % 3;
  g.scaleIndex = in.Next() % 4;
  const std::uint32_t dvY = g.codingMode == 3 && g.scaleIndex == 0 ? 1 : 2;
  g.planeWidth = std::max<std::uint32_t>(2, in.Next16() % 512) & ~1u;
  g.planeHeight = std::max<std::uint32_t>(2, in.Next() % 64);
  g.diffWidth = g.planeWidth / 2;
  g.diffHeight = g.planeHeight / dvY;
  g.rectX = in.Next() & ~1u;
  g.rectY = (in.Next() % 64) & ~1u;
  g.rectWidth = in.Next16() % 512;
  g.rectHeight = in.Next() % 64;
  g.diffRectX = g.rectX / 2;
  g.diffRectY = g.rectY / dvY;
  g.diffRectWidth = g.rectWidth / 2;
  g.diffRectHeight = g.rectHeight / dvY;
  if (!RowKernelBAccepts(g)) return 0;

  const int flags = (in.Next() & 63) | (g.scaleIndex != 0 ? kRowKernelScaled : 0);
  const int column = in.Next() % 9;
  const int entry = flags * 9 + column;
  const bool lut = (flags & kRowKernelLut3D) != 0;
  const std::uint32_t n = lut ? 1 + in.Next() % 40 : 0;
  const std::uint32_t bandHeight = 2 * (1 + in.Next() % (g.rectHeight / 2));

  auto rec = RecordFor(*setup, column, n, (flags & kRowKernelHighlightRecovery) != 0,
                       (flags & kRowKernelSatComp) != 0, (flags & kRowKernelSaturation) != 0);
  for (float& w : rec->chromaWeights) w = 0.25f;
  float* fields[] = {&rec->matrix[0], &rec->whiteBalanceGains[1], &rec->chromaWeights[3], &rec->satCompSlope,
                     &rec->blackModelQuadratic[0], &rec->chromaBlendRedWeight};
  for (float* field : fields) {
    const std::uint8_t how = in.Next();
    if (how == 1) *field = in.NextFloat();
    else if (how == 2) *field *= 1.5f;
  }
  rec->rectWidth = static_cast<std::int32_t>(g.rectWidth);
  rec->rectHeight = static_cast<std::int32_t>(g.rectHeight);
  rec->rectX = static_cast<std::int32_t>(g.rectX);
  rec->rectY = static_cast<std::int32_t>(g.rectY);
  rec->diffRectWidth = static_cast<std::int32_t>(g.diffRectWidth);
  rec->diffRectHeight = static_cast<std::int32_t>(g.diffRectHeight);
  rec->diffRectX = static_cast<std::int32_t>(g.diffRectX);
  rec->diffRectY = static_cast<std::int32_t>(g.diffRectY);
  rec->diffColumnDivisor = rec->rectWidth / rec->diffRectWidth;
  rec->diffRowDivisor = rec->rectHeight / rec->diffRectHeight;

  const std::size_t samples0 = std::size_t{g.planeWidth} * g.planeHeight;
  const std::size_t diffSamples = std::size_t{g.diffWidth} * g.diffHeight;
  // One block as the decode buffer is carved: plane 0, A, B, then a tail of
  // two rows and 32 samples.
  auto buffer = std::make_unique<std::uint16_t[]>(samples0 + 2 * diffSamples + 2 * std::size_t{g.planeWidth} + 32);
  std::uint16_t* const plane0 = buffer.get();
  std::int16_t* const a = reinterpret_cast<std::int16_t*>(plane0 + samples0);
  std::int16_t* const b = a + diffSamples;
  std::size_t k = 0;
  for (std::size_t i = 0; i < samples0; ++i, k += 2)
    plane0[i] = static_cast<std::uint16_t>(in.Cycled(k) | (in.Cycled(k + 1) << 8));
  for (std::size_t i = 0; i < diffSamples; ++i, k += 4) {
    a[i] = static_cast<std::int16_t>(in.Cycled(k) | (in.Cycled(k + 1) << 8));
    b[i] = static_cast<std::int16_t>(in.Cycled(k + 2) | (in.Cycled(k + 3) << 8));
  }
  std::vector<float> lattice(std::size_t{n} * n * n * 3);
  for (std::size_t i = 0; i < lattice.size(); ++i) lattice[i] = static_cast<float>(in.Cycled(i)) / 255.0f;

  const std::uint32_t rect[4] = {g.rectX, g.rectY, g.rectWidth, g.rectHeight};
  const std::size_t bytes = ImageBytes(column, rect[2], rect[3]);
  std::vector<std::uint8_t> reference(bytes), vector(bytes);
  const float* l = lut ? lattice.data() : nullptr;
  for (std::uint32_t r = rect[1]; r < rect[1] + rect[3]; r += bandHeight) {
    const auto first = static_cast<std::uint16_t>(r);
    const auto count = static_cast<std::uint16_t>(std::min(bandHeight, rect[1] + rect[3] - r));
    const auto stride = static_cast<std::uint16_t>(g.planeWidth);
    scalar::RowKernelTableB[entry](reference.data(), rec.get(), plane0, a, b, rect, stride, first,
                                   count, l, n);
    sse41::RowKernelTableB[entry](vector.data(), rec.get(), plane0, a, b, rect, stride, first,
                                  count, l, n);
  }
  if (FirstDifference(column, reference.data(), vector.data(), bytes) != -1) std::abort();
  return 0;
}
