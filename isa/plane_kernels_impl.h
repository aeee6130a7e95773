/*
 * Filters block edges in place, expands half-resolution difference planes beside plane 0, turns
 * the three into curved float planes, and applies gains, a matrix and an interpolated table to
 * float planes. The four bodies are independent: they do not call each other and share no state,
 * so data passes between them only through the caller's arrays. Arithmetic goes through the lane
 * type L, so one source serves each instruction set. The loops have no tail handling: they work in
 * whole vector steps, and array sizes must allow for that.
 */
#pragma once
// Bodies of PlaneKernels<Lanes>; included by the per-instruction-set files only.
#include <cstddef>
#include <cstdint>

#include <cstring>

#include "isa/build_namespace.h"
#include "isa/output/chroma_interp.h"
#include "isa/plane_kernels.h"

namespace kestrix {

template <class L>
void PlaneKernels<L>::InterpolateChroma(const FrameProcessingConstants* k, const uint32_t* rect, uint32_t pattern,
                                        uint16_t stride, const uint16_t* plane0, const int16_t* planeA,
                                        const int16_t* planeB, uint16_t* out0, int16_t* outA, int16_t* outB) {
  // The guide floor truncated as the vector conversion does (out of range:
  // the integer indefinite), its low 16 bits in every lane.
  const float level = k->stageCode;
  // The range test comes before the cast because converting an out-of-range float to int is
  // undefined in C++. A NaN fails both comparisons and also gives INT32_MIN, whose low 16 bits are
  // 0.
  const int32_t floor32 = level > -2147483648.0f && level < 2147483648.0f ? static_cast<int32_t>(level) : INT32_MIN;
  int16_t guideFloor[8];
  for (int16_t& lane : guideFloor) lane = static_cast<int16_t>(static_cast<uint16_t>(floor32));
  const size_t halfStride = stride >> 1;
  size_t at = 0;
  for (uint32_t y = rect[1]; y < rect[1] + rect[3]; ++y) {
    // Each step writes 16 samples even when fewer remain, so a width of 20 appends 32 values per
    // row to each output.
    for (uint32_t x = rect[0]; x < rect[0] + rect[2]; x += 16, at += 16) {
      int16_t a[16] = {}, b[16] = {};
      const uint16_t* full = plane0 + size_t{y} * stride + x;
      // One difference row serves two full rows: with stride 64, y = 5 and x = 32 give 2 * 32 + 16
      // = 80.
      const size_t half = (y >> 1) * halfStride + (x >> 1);
      ChromaInterp<L>::InterpolateRow(a, b, full, planeA + half, planeB + half, stride, y, guideFloor, pattern);
      std::memcpy(out0 + at, full, sizeof a);
      std::memcpy(outA + at, a, sizeof a);
      std::memcpy(outB + at, b, sizeof b);
    }
  }
}

template <class L>
void PlaneKernels<L>::ColumnPass(uint16_t* plane, uint32_t firstRow, uint32_t endRow, uint32_t firstColumn,
                                 uint32_t endColumn, uint32_t stride, const uint8_t* codes, const uint8_t* weights) {
  using I16 = typename L::I16x8;
  // Lanes 2-5 of each eight-column half are brought back to scale.
  alignas(16) static constexpr int16_t kMiddle[8] = {0, 0, -1, -1, -1, -1, 0, 0};
  const I16 middle = I16::Load(kMiddle);
  // A bitwise select: lanes set in the mask become s >> 4, the others stay s. The shift is logical
  // because the sums are unsigned 16-bit values held in signed lanes. With n = 3, c = 10 and all
  // rows at 100 the sum is 1600, and a middle lane returns to 100.
  auto filter = [&](I16 s) { return Xor(s, And(Xor(s, ShiftRightLogical<4>(s)), middle)); };
  auto row = [&](uint32_t r) { return reinterpret_cast<int16_t*>(plane + size_t{r} * stride); };
  for (uint32_t r = firstRow; r < endRow; r += 8) {
    // The row index is unsigned, so r - 2 would wrap to a huge row here.
    if (r < 2) continue;
    int16_t* rowA = row(r - 2);
    int16_t* rowB = row(r - 1);
    int16_t* rowE = row(r);
    int16_t* rowF = row(r + 1);
    const uint8_t* blockCodes = codes + size_t{stride >> 4} * (r >> 3);
    for (uint32_t x = firstColumn; x < endColumn; x += 16) {
      const unsigned code = blockCodes[x >> 4];
      // For code 0xC4 the left half takes pair 3 (weights[6], weights[7]) and the right half pair
      // 1 (weights[2], weights[3]).
      const unsigned k[2] = {(code >> 6) & 3, (code >> 2) & 3};
      for (int half = 0; half < 2; ++half) {
        const size_t h = size_t{x} + 8 * half;
        const I16 n = I16::Splat(weights[2 * k[half]]);
        const I16 c = I16::Splat(weights[2 * k[half] + 1]);
        // All four rows are loaded before either store, since the second result needs the
        // unfiltered b.
        const I16 a = I16::Load(rowA + h), b = I16::Load(rowB + h), e = I16::Load(rowE + h), f = I16::Load(rowF + h);
        Store(rowB + h, filter(MultiplyLow(n, a + e) + MultiplyLow(c, b)));
        Store(rowE + h, filter(MultiplyLow(n, b + f) + MultiplyLow(c, e)));
      }
    }
  }
}

template <class L>
uint32_t PlaneKernels<L>::ConvertToCurvedRgb(const FrameProcessingConstants* k, const uint32_t* rect,
                                             const uint16_t* in0, const int16_t* inA, const int16_t* inB,
                                             float* out0, float* out1, float* out2) {
  using F = typename L::F32x4;
  using I16 = typename L::I16x8;
  const F linearScale = F::Splat(k->blackModelLinear[0]);
  const F linearOffset = F::Splat(k->blackModelLinear[1]);
  const F quadA = F::Splat(k->blackModelQuadratic[0]);
  const F quadB = F::Splat(k->blackModelQuadratic[1]);
  const F quadC = F::Splat(k->blackModelQuadratic[2]);
  const F knee = F::Splat(k->blackModelReference);
  const F ceiling = F::Splat(65535.0f);
  auto curve = [&](F v) {
    // Both curve pieces are computed for every lane and the comparison mask chooses between them.
    const F quadratic = ((v * quadA + quadB) * v) + quadC;
    const F linear = v * linearScale + linearOffset;
    const F above = Or(CompareLess(knee, v), CompareEqual(knee, v));
    return Min(Blend(linear, quadratic, above), ceiling);
  };
  auto put = [&](float* out, I16 r) {
    Store(out, curve(ConvertToFloat(ExtendLowToInt32(r))));
    Store(out + 4, curve(ConvertToFloat(ExtendHighToInt32(r))));
  };
  // Rows are treated as one continuous run; samples after the last full group of eight are not
  // written.
  const size_t groups = (size_t{rect[2]} * rect[3]) >> 3;
  for (size_t g = 0; g < groups; ++g) {
    const size_t at = 8 * g;
    const I16 luma = I16::Load(reinterpret_cast<const int16_t*>(in0 + at));
    const I16 A = I16::Load(inA + at), B = I16::Load(inB + at);
    // The arithmetic shift rounds down, so -1 stays -1 and odd differences are not halved
    // symmetrically.
    const I16 a = ShiftRightArithmetic<1>(A), b = ShiftRightArithmetic<1>(B);
    auto clamp = [&](I16 r) { return Min(Max(r, I16::Zero()), I16::Splat(4095)); };
    // With luma 1000, A = 100 and B = -50, the halves are 50 and -25 and the three results are
    // 875, 975 and 1175.
    put(out0 + at, clamp(((luma - a) + B) + b));
    put(out1 + at, clamp((luma - a) - b));
    put(out2 + at, clamp(((a + luma) + A) - b));
  }
  return 0;
}

template <class L>
void PlaneKernels<L>::ApplyBalanceMatrixAndTable(const FrameProcessingConstants* k, const uint32_t* rect,
                                                 const float* in0, const float* in1, const float* in2, float* out0,
                                                 float* out1, float* out2) {
  using F = typename L::F32x4;
  const float* table = k->outputTable.f32;
  const F ceiling = F::Splat(65535.0f);
  const F scale = F::Splat(k->curveIndexScale);
  // Stopping at 32766 keeps the upper neighbour i + 1 at 32767 or below, so the table needs 32768
  // entries.
  const F top = F::Splat(32766.0f);
  F gain[3], offset[3], m[6];
  for (int c = 0; c < 3; ++c) {
    gain[c] = F::Splat(k->whiteBalanceGains[c]);
    offset[c] = F::Splat(k->whiteBalanceOffsets[c]);
  }
  for (int i = 0; i < 6; ++i) m[i] = F::Splat(k->matrix[i]);
  // A width of 10 gives 16 values per row; the padding is read and written too.
  const size_t rowValues = 8 * ((size_t{rect[2]} + 7) / 8);
  const float* in[3] = {in0, in1, in2};
  float* out[3] = {out0, out1, out2};
  for (size_t at = 0, end = rowValues * rect[3]; at < end; at += 4) {
    F w[3];
    // All three inputs are read before any output is stored, because each output mixes all three.
    for (int c = 0; c < 3; ++c) w[c] = Min(F::Load(in[c] + at) * gain[c] + offset[c], ceiling);
    for (int c = 0; c < 3; ++c) {
      // Two coefficients per output suffice: the third weight is implicitly one minus their sum,
      // so three equal inputs come out unchanged apart from the table.
      const F o = (m[2 * c + 1] * (w[1] - w[2]) + m[2 * c] * (w[0] - w[2])) + w[2];
      const F p = Min(Max(o * scale, F::Zero()), top);
      const F whole = RoundTowardZero(p);
      const F fraction = p - whole;
      alignas(16) float positions[4];
      Store(positions, whole);
      alignas(16) float low[4], high[4];
      for (int lane = 0; lane < 4; ++lane) {
        const int i = static_cast<int>(positions[lane]);
        low[lane] = table[i];
        high[lane] = table[i + 1];
      }
      const F t0 = F::Load(low), t1 = F::Load(high);
      // Linear interpolation: position 10.25 gives entry 10 plus a quarter of the step to entry
      // 11.
      Store(out[c] + at, t0 + fraction * (t1 - t0));
    }
  }
}

}  // namespace kestrix
