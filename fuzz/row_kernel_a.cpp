// Differential fuzz target of the table-A row kernels: the input chooses the
// entry (flags and format), the rectangle, the plane size, the lattice size,
// a cut into bands, some record values (NaN and infinities included) and the
// samples. Where RowKernelAAccepts takes the rectangle, the scalar and the
// SSE 4.1 member run on exact-size planes, lattice and image and must write
// the same image; a read or write past any buffer is a sanitizer report.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/byte_cursor.h"
#include "fuzz/seeds.h"
#include "isa/generated/row_kernels_a_0_15/row_kernel_a_limits.h"
#include "tests/support/row_kernel_a_fixtures.h"

namespace {

using namespace kestrix;
using namespace kestrix::row_kernel_a_test;

using Bytes = kestrix::fuzz::ByteCursor;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (kestrix::fuzz::SeedsWanted()) {
    // flags, column, stride (2 bytes), rows (2), x, y, w (2), h, [N], band
    // height, eight record choices, pattern, then samples.
    kestrix::fuzz::WriteSeed("full_rgbau8", {0, 0, 64, 0, 24, 0, 4, 2, 40, 0, 6, 3, 0, 0, 0, 0, 0, 0, 0, 0, 1, 9, 200});
    kestrix::fuzz::WriteSeed("scaled_bgraf32_all", {127, 8, 37, 0, 9, 0, 3, 1, 33, 0, 5, 17, 2, 2, 2, 0, 0, 2, 0, 0, 0,
                                                     3, 7, 99, 250});
    kestrix::fuzz::WriteSeed("full_planar_lut", {15, 7, 48, 0, 16, 0, 2, 2, 46, 0, 8, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 2,
                                                  1, 3});
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool haveSse41 = HasSse41();
  static const auto setup = TypicalColourSetup();
  if (!haveSse41) return 0;
  Bytes in(data, size);
  const int flags = in.Next() & 127;
  const int column = in.Next() % 9;
  const int entry = flags * 9 + column;
  const RowKernelADescriptor d = DescribeRowKernelA(entry);
  const std::uint32_t stride = std::max<std::uint32_t>(2, in.Next16() % 512);
  const std::uint32_t rows = std::max<std::uint32_t>(1, in.Next16() % 64);
  const std::uint32_t x = in.Next(), y = in.Next() % 64, w = in.Next16() % 512, h = in.Next() % 64;
  const std::uint32_t rect[4] = {x, y, w, h};
  if (!RowKernelAAccepts(rect, stride, rows, d.scaled)) return 0;
  const bool lut = (d.flags & kRowKernelAFlagLut3D) != 0;
  const std::uint32_t n = lut ? 1 + in.Next() % 40 : 0;
  const std::uint32_t bandHeight = 1 + in.Next() % rect[3];

  auto rec = RecordFor(*setup, d, n);
  float* fields[] = {&rec->matrix[0], &rec->whiteBalanceGains[1], &rec->hrRule1ToReference, &rec->satCompSlope,
                     &rec->blackModelQuadratic[0], &rec->desaturation, &rec->curveIndexScale, &rec->stageCode};
  for (float* field : fields) {
    const std::uint8_t how = in.Next();
    if (how == 1) *field = in.NextFloat();
    else if (how == 2) *field *= 1.5f;
  }
  if ((d.flags & kRowKernelAFlagCurve) == 0) rec->desaturation = 0.0f;
  else if (!CurveFlag(rec->desaturation)) rec->desaturation = 0.1f;
  rec->chromaPattern = in.Next() % 4;

  Planes planes;
  planes.stride = stride;
  planes.rows = rows;
  planes.scaled = d.scaled;
  planes.plane0 = std::make_unique<std::uint16_t[]>(planes.plane0Samples());
  planes.a = std::make_unique<std::int16_t[]>(planes.diffSamples());
  planes.b = std::make_unique<std::int16_t[]>(planes.diffSamples());
  std::size_t k = 0;
  for (std::size_t i = 0; i < planes.plane0Samples(); ++i, k += 2)
    planes.plane0[i] = static_cast<std::uint16_t>(in.Cycled(k) | (in.Cycled(k + 1) << 8));
  for (std::size_t i = 0; i < planes.diffSamples(); ++i, k += 4) {
    planes.a[i] = static_cast<std::int16_t>(in.Cycled(k) | (in.Cycled(k + 1) << 8));
    planes.b[i] = static_cast<std::int16_t>(in.Cycled(k + 2) | (in.Cycled(k + 3) << 8));
  }
  std::vector<float> lattice(std::size_t{n} * n * n * 3);
  for (std::size_t i = 0; i < lattice.size(); ++i) lattice[i] = static_cast<float>(in.Cycled(i)) / 255.0f;

  const std::size_t bytes = ImageBytes(d.column, rect[2], rect[3]);
  std::vector<std::uint8_t> reference(bytes), vector(bytes);
  for (std::uint32_t r = rect[1]; r < rect[1] + rect[3]; r += bandHeight) {
    const Band band = {static_cast<std::uint16_t>(r),
                       static_cast<std::uint16_t>(std::min(bandHeight, rect[1] + rect[3] - r))};
    const float* l = lut ? lattice.data() : nullptr;
    RunBand(scalar::RowKernelTableA[entry], reference.data(), *rec, planes, rect, band, l, n);
    RunBand(sse41::RowKernelTableA[entry], vector.data(), *rec, planes, rect, band, l, n);
  }
  if (FirstDifference(d.column, reference.data(), vector.data(), bytes) != -1) std::abort();
  return 0;
}
