// Differential fuzz target: every inverse transform and noise filler, scalar
// reference lanes against SSE 4.1 lanes, on fuzzer-chosen coefficients,
// factor rows (table rows or arbitrary floats, NaN and infinities included),
// noise states and amplitude tables. Any difference in the written bytes, or
// a write outside the output block, aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/seeds.h"
#include "isa/inverse_transforms.h"
#include "isa/noise_fill.h"
#include "isa/transform_factors.h"
#include "isa/twelve_point_transforms.h"
#include "platform/cpu_features.h"

namespace {

using namespace kestrix;

using TransformFunction = void (*)(std::uint16_t*, std::int32_t, const std::int16_t*, const float*, const float*);

// Wraps one lane type's functions in a single signature, so that Run can call whichever one the
// input picked. The scalar and SSE 4.1 instances list their functions in the same order, which
// lets one index name the same transform in both and its row in kShapes.
template <class Lanes>
struct Calls {
  using T = InverseTransforms<Lanes>;
  using T12 = TwelvePointTransforms<Lanes>;
  // Difference outputs are signed, but Run keeps one unsigned canvas for both kinds. The language
  // lets an object be accessed through the signed or unsigned variant of its type, so this cast
  // breaks no aliasing rule.
  static std::int16_t* S(std::uint16_t* p) { return reinterpret_cast<std::int16_t*>(p); }
  // Entry i must match kShapes[i]: Run takes the coefficient count, the output size and the value
  // range from there. The first six entries ignore the factor rows. The lambdas capture nothing,
  // which is what lets them convert to plain function pointers.
  static constexpr TransformFunction kTransforms[] = {
      [](std::uint16_t* d, std::int32_t p, const std::int16_t* c, const float*, const float*) {
        T::InverseTransform8x8(d, p, c);
      },
      [](std::uint16_t* d, std::int32_t p, const std::int16_t* c, const float*, const float*) {
        T::InverseTransform8x4(S(d), p, c);
      },
      [](std::uint16_t* d, std::int32_t p, const std::int16_t* c, const float*, const float*) {
        T::InverseTransform8x8To4x4(d, p, c);
      },
      [](std::uint16_t* d, std::int32_t p, const std::int16_t* c, const float*, const float*) {
        T::InverseTransform8x8To2x2(d, p, c);
      },
      [](std::uint16_t* d, std::int32_t p, const std::int16_t* c, const float*, const float*) {
        T::InverseTransform8x4To4x2(S(d), p, c);
      },
      [](std::uint16_t* d, std::int32_t p, const std::int16_t* c, const float*, const float*) {
        T::InverseTransform8x4To2x1(S(d), p, c);
      },
      [](std::uint16_t* d, std::int32_t p, const std::int16_t* c, const float* h, const float* v) {
        T::ScaledInverseTransform8x8(d, p, c, h, v);
      },
      [](std::uint16_t* d, std::int32_t p, const std::int16_t* c, const float* h, const float* v) {
        T::ScaledInverseTransform8x4(S(d), p, c, h, v);
      },
      [](std::uint16_t* d, std::int32_t p, const std::int16_t* c, const float* h, const float* v) {
        T::ScaledInverseTransform4x4(d, p, c, h, v);
      },
      [](std::uint16_t* d, std::int32_t p, const std::int16_t* c, const float* h, const float* v) {
        T::ScaledInverseTransform4x2(S(d), p, c, h, v);
      },
      [](std::uint16_t* d, std::int32_t p, const std::int16_t* c, const float* h, const float* v) {
        T::ScaledInverseTransform2x2(d, p, c, h, v);
      },
      [](std::uint16_t* d, std::int32_t p, const std::int16_t* c, const float* h, const float* v) {
        T::ScaledInverseTransform2x1(S(d), p, c, h, v);
      },
      [](std::uint16_t* d, std::int32_t p, const std::int16_t* c, const float* h, const float* v) {
        T12::ScaledInverseTransform12x12(d, p, c, h, v);
      },
      [](std::uint16_t* d, std::int32_t p, const std::int16_t* c, const float* h, const float* v) {
        T12::ScaledInverseTransform12x6(S(d), p, c, h, v);
      },
  };
};

// rows and columns give the output block, so the 8x4 transform is {32, 4, 8}. plane0 chooses both
// the factor tables and the legal output range: 0 to 4095 when set, otherwise -2048 to 2047 read
// as signed.
struct Shape {
  int coefficients, rows, columns;
  bool scaled, plane0;
};
constexpr Shape kShapes[] = {
    {64, 8, 8, false, true},   {32, 4, 8, false, false}, {64, 4, 4, false, true}, {64, 2, 2, false, true},
    {32, 2, 4, false, false},  {32, 1, 2, false, false}, {64, 8, 8, true, true},  {32, 4, 8, true, false},
    {16, 4, 4, true, true},    {8, 2, 4, true, false},   {4, 2, 2, true, true},   {2, 1, 2, true, false},
    {144, 12, 12, true, true}, {72, 6, 12, true, false},
};
constexpr int kTransformCount = sizeof kShapes / sizeof kShapes[0];

constexpr int kStride = 32;
constexpr int kColumn = 8;
// Outside both legal ranges: 42330 unsigned, -23206 signed. An output sample that a transform
// leaves unwritten therefore fails Run's range check.
constexpr std::uint16_t kSentinel = 0xA55A;

struct Input {
  const std::uint8_t* data;
  size_t size, at = 0;
  // Past the end of the input this gives zeros, so a short input still yields a full, repeatable
  // set of operands.
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
  void Fill(void* out, size_t bytes) {
    auto* p = static_cast<std::uint8_t*>(out);
    for (size_t i = 0; i < bytes; ++i) p[i] = Byte();
  }
};

// Runs one transform into a canvas with guard space on all sides and returns the whole canvas, so
// the caller's comparison covers the guards too.
std::vector<std::uint16_t> Run(int which, TransformFunction f, const std::vector<std::int16_t>& block, const float* h,
                               const float* vf) {
  const Shape& s = kShapes[which];
  // One spare row above and one below the block. Within a row there are 8 spare samples on the
  // left and 24 minus the block's width on the right, 12 for the widest block.
  std::vector<std::uint16_t> canvas((s.rows + 2) * kStride, kSentinel);
  // Copied to a heap block of exactly the transform's coefficient count, so that a read past the
  // last coefficient leaves the allocation, where AddressSanitizer can report it.
  const std::vector<std::int16_t> exact(block.begin(), block.begin() + s.coefficients);
  // The pitch is in bytes, hence twice the stride in samples.
  f(canvas.data() + kStride + kColumn, kStride * 2, exact.data(), h, vf);
  for (int i = 0; i < static_cast<int>(canvas.size()); ++i) {
    // Undoes the origin offset: index 40 gives row 40 / 32 - 1 = 0 and column 40 % 32 - 8 = 0, the
    // block's first sample.
    const int r = i / kStride - 1, c = i % kStride - kColumn;
    const bool inside = r >= 0 && r < s.rows && c >= 0 && c < s.columns;
    if (!inside && canvas[i] != kSentinel) std::abort();
    if (inside && s.plane0 && canvas[i] > 4095) std::abort();
    if (inside && !s.plane0 &&
        (static_cast<std::int16_t>(canvas[i]) < -2048 || static_cast<std::int16_t>(canvas[i]) > 2047))
      std::abort();
  }
  return canvas;
}

void FuzzTransform(Input& in, bool haveSse41) {
  const int which = in.Byte() % kTransformCount;
  const std::uint8_t rowChoice = in.Byte();
  float h[12], vf[12];
  // With the top bit set, the next 96 bytes become the two rows bit for bit, so any float pattern
  // can occur.
  if (rowChoice & 0x80) {
    in.Fill(h, sizeof h);
    in.Fill(vf, sizeof vf);
  } else {
    // mode runs from 1 to 3, with 3 wrapping to 1, and scale from 0 to 3. A rowChoice of 6 gives
    // mode 1 + 2 = 3 and scale 1.
    const int mode = 1 + (rowChoice & 3) % 3, scale = (rowChoice >> 2) & 3;
    const bool plane0 = kShapes[which].plane0;
    std::memcpy(
        h,
        plane0 ? TransformFactors::Plane0Horizontal[mode][scale] : TransformFactors::DifferenceHorizontal[mode][scale],
        sizeof h);
    std::memcpy(
        vf, plane0 ? TransformFactors::Plane0Vertical[mode][scale] : TransformFactors::DifferenceVertical[mode][scale],
        sizeof vf);
  }
  // Sized for the largest transform, 12x12. All 288 bytes are consumed whichever transform runs;
  // Run then cuts the block to size.
  std::vector<std::int16_t> block(144);
  in.Fill(block.data(), block.size() * 2);
  // The scalar run happens on every CPU, so its guard and range checks apply even where SSE 4.1 is
  // absent.
  const auto reference = Run(which, Calls<scalar::Lanes>::kTransforms[which], block, h, vf);
  if (haveSse41 && Run(which, Calls<sse41::Lanes>::kTransforms[which], block, h, vf) != reference) std::abort();
}

template <class Lanes>
std::vector<std::int16_t> Fill(int which, std::uint64_t state[2], const std::int16_t* amplitudes) {
  using N = NoiseFill<Lanes>;
  // Samples that a filler leaves alone keep 0x3333 in both runs, so a stray write by one lane type
  // shows up as a difference unless it happens to store that value.
  std::vector<std::int16_t> out(144 + 144 + 4 + 4, 0x3333);
  std::int16_t* a = out.data();
  std::int16_t* b = out.data() + 144;
  switch (which) {
    case 0:
      N::Plane0Block8x8Mode0(a, state, amplitudes);
      break;
    case 1:
      N::DiffBlock8x4Mode0(a, state, amplitudes);
      break;
    case 2:
      N::Plane0Block8x8(a, state, amplitudes);
      break;
    case 3:
      N::Plane0Block4x4(a, state, amplitudes);
      break;
    case 4:
      N::Plane0Block12x12(a, state, amplitudes);
      break;
    case 5:
      N::DiffBlocks8x4(a, b, state, amplitudes);
      break;
    case 6:
      N::DiffBlocks4x2(a, b, state, amplitudes);
      break;
    case 7:
      N::DiffBlocks12x6(a, b, state, amplitudes);
      break;
    default:
      N::SmallMacroblock(a, a + 4, b, b + 2, state, amplitudes);
      break;
  }
  out.push_back(static_cast<std::int16_t>(state[0]));
  out.push_back(static_cast<std::int16_t>(state[1] >> 48));
  return out;
}

void FuzzNoise(Input& in, bool haveSse41) {
  // The 9 must agree with the cases in Fill, where default takes index 8, and with the noise seed
  // loop below.
  const int which = in.Byte() % 9;
  std::uint64_t seed[2];
  std::int16_t amplitudes[96];
  in.Fill(seed, sizeof seed);
  in.Fill(amplitudes, sizeof amplitudes);
  // Each run gets its own copy of the state, because the fillers take it by mutable pointer and
  // both must start from the same values.
  std::uint64_t s1[2] = {seed[0], seed[1]}, s2[2] = {seed[0], seed[1]};
  const auto reference = Fill<scalar::Lanes>(which, s1, amplitudes);
  // The SSE 4.1 fill is the left operand, so s2 holds its final state by the time the full 64-bit
  // words are compared.
  if (haveSse41 && (Fill<sse41::Lanes>(which, s2, amplitudes) != reference || s1[0] != s2[0] || s1[1] != s2[1]))
    std::abort();
}

}  // namespace

// Input: a selector byte (even: a transform, odd: a noise filler), then the
// chosen function's index, then its operands.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (kestrix::fuzz::SeedsWanted()) {
    for (int t = 0; t < kTransformCount; ++t) {
      // Selector 0, the transform's index, then a row choice below 0x80, which takes table rows.
      // No factor bytes follow, so the coefficients start at byte 3.
      std::vector<std::uint8_t> seed = {0, static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(t % 12)};
      seed.resize(3 + 288, 0);
      seed[3] = 0xE8;  // first coefficient 1000
      seed[4] = 0x03;
      seed[5] = 0x7F;  // second coefficient 32767
      seed[6] = 0xFF;
      kestrix::fuzz::WriteSeed("transform_" + std::to_string(t), seed);
    }
    for (int f = 0; f < 9; ++f) {
      // Selector, index, 16 bytes of state and 96 two-byte amplitudes, in the order FuzzNoise
      // reads them.
      std::vector<std::uint8_t> seed(2 + 16 + 192, 0x5A);
      seed[0] = 1;
      seed[1] = static_cast<std::uint8_t>(f);
      kestrix::fuzz::WriteSeed("noise_" + std::to_string(f), seed);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  // Detected once per process, on the first input.
  static const bool haveSse41 = kestrix::platform::DetectCpuFeatures().sse41;
  Input in{data, size};
  if (in.Byte() & 1)
    FuzzNoise(in, haveSse41);
  else
    FuzzTransform(in, haveSse41);
  return 0;
}
