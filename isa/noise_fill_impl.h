/*
 * Fills blocks of 16-bit samples with scaled pseudo-random noise, overwriting every position, with
 * zero where a layout assigns no noise. The public fillers are thin wrappers that hand a
 * compile-time layout to FillNoise, which draws raw bytes from the caller's two-word state, folds
 * them to small signed values, scales them by the caller's amplitude table and shuffles them into
 * block order. NoisePlan works out those shuffles from the same layout, so no table lookup by
 * position is left at run time. The state is the one thing carried between calls: the number and
 * order of generator steps are part of the result, and changing either alters every later fill
 * from that state.
 */
#pragma once
// Bodies of NoiseFill<Lanes>; included by the per-instruction-set files only.
//
// Each filler is described by a layout: how many noise bytes it draws, their
// amplitude rows and shift, and which noise byte each block position takes.
// From the layout, byte-shuffle controls are built at compile time that
// gather the scaled 16-bit noise of each output vector; positions without
// noise get the shuffle's zero.
#include <array>
#include <cstdint>
#include <cstring>

#include "isa/build_namespace.h"
#include "isa/noise_fill.h"
#include "isa/noise_generator.h"

namespace kestrix {
namespace noise_fill_detail {
// Inline functions and templates here are compiled once per instruction set. As long as the macro
// names a different namespace in each build, the linker cannot merge a copy built for one
// instruction set into another.
inline namespace KX_BUILD_NAMESPACE {

constexpr std::int8_t _ = -1;  // no noise at this position

// Noise byte per position, u down and v across as the layout tables give
// them; positions outside the grid carry no noise.
struct NoiseGrid {
  // These bounds cover the listed part of k, not the block, which may be larger.
  int uCount, vCount;
  // Rows shorter than nine entries are padded with 0, which is a valid noise byte number, not "no
  // noise". Only the uCount and vCount test keeps that padding from being read, so gaps inside the
  // bounds must be written out as _.
  std::int8_t k[9][9];
};

struct NoiseLayout {
  int byteVectors;  // NextBytes calls; 0: a single step supplies eight bytes
  // Extra generator steps taken after the draw, with their results dropped.
  int discardedSteps;
  int shift;
  // Row r means the eight amplitudes starting at amplitudes[8 * r]. The layouts below go up to row
  // 11, so the caller's table must hold at least 96 values.
  std::int8_t amplitudeRow[8];  // per noise byte k >> 3
  // For a pair, grid entries must stay below 16, or block A would share noise bytes with block B.
  int blockCount;               // 1, or 2 for a difference pair (block B takes k + 16)
  int blockU, blockV;
  NoiseGrid grid;
};

// Uses each of the 32 bytes from two vectors exactly once.
constexpr NoiseGrid kPlane0Mode0Grid = {6, 6, {{_, 31, 23, 29, 22, 30},
                                              {0, 1, 2, 3, 4, 5},
                                              {8, 9, 10, 11, 12, 13},
                                              {16, 17, 18, 19, 20, 21},
                                              {24, 25, 26, 27, 28, _},
                                              {6, 14, 7, 15, _, _}}};
constexpr NoiseGrid kDiffMode0Grid = {4, 2, {{_, 1}, {4, 5}, {2, 3}, {6, _}}};
constexpr NoiseGrid kPlane0Grid8 = {8, 8, {{_, 1, 2, 3, 4, 5, 6, 7},
                                          {12, 13, 14, 15, 0, 17, 20, 21},
                                          {24, 25, 26, 27, 28, 29, 30, 31},
                                          {16, 9, 10, 11, 40, 41, 42, 43},
                                          {32, 33, 34, 35, 36, 37, 38, 39},
                                          {44, 45, 46, 47, 18, 19, 48, _},
                                          {56, 57, 58, 59, 60, 61, 62, _},
                                          {49, 50, 51, 52, 63, _, _, _}}};
// The top-left 8x8 part equals kPlane0Grid8, whose top-left 4x4 part in turn equals kPlane0Grid4.
constexpr NoiseGrid kPlane0Grid12 = {9, 9, {{_, 1, 2, 3, 4, 5, 6, 7, 8},
                                           {12, 13, 14, 15, 0, 17, 20, 21, 22},
                                           {24, 25, 26, 27, 28, 29, 30, 31, 23},
                                           {16, 9, 10, 11, 40, 41, 42, 43, _},
                                           {32, 33, 34, 35, 36, 37, 38, 39, _},
                                           {44, 45, 46, 47, 18, 19, 48, _, _},
                                           {56, 57, 58, 59, 60, 61, 62, _, _},
                                           {49, 50, 51, 52, 63, _, _, _, _},
                                           {53, 54, 55, _, _, _, _, _, _}}};
constexpr NoiseGrid kPlane0Grid4 = {4, 4, {{_, 1, 2, 3}, {12, 13, 14, 15}, {24, 25, 26, 27}, {16, 9, 10, 11}}};
constexpr NoiseGrid kDiffGrid8x4 = {6, 3, {{_, 1, 2}, {3, 4, 5}, {8, 9, _}, {10, 11, _}, {6, _, _}, {7, _, _}}};
constexpr NoiseGrid kDiffGrid12x6 = {6, 3, {{_, 1, 2}, {3, 4, 8}, {9, 10, _}, {5, 6, _}, {11, _, _}, {12, _, _}}};
constexpr NoiseGrid kDiffGrid4x2 = {4, 2, {{_, 1}, {2, 3}, {12, 13}, {14, 15}}};

#define KX_PLANE0_ROWS {6, 7, 8, 9, 9, 10, 11, 11}
#define KX_DIFF_ROWS {4, 4, 4, 4, 4, 4, 4, 4}
constexpr NoiseLayout kPlane0Block8x8Mode0 = {2, 0, 5, {0, 1, 2, 3}, 1, 8, 8, kPlane0Mode0Grid};
constexpr NoiseLayout kDiffBlock8x4Mode0 = {0, 0, 4, KX_DIFF_ROWS, 1, 8, 4, kDiffMode0Grid};
constexpr NoiseLayout kPlane0Block8x8 = {4, 0, 5, KX_PLANE0_ROWS, 1, 8, 8, kPlane0Grid8};
// Two byte vectors take four steps and four more are discarded, eight in all, the same as the four
// vectors of the 8x8 and 12x12 layouts. The state therefore ends up the same whichever of the
// three is used.
constexpr NoiseLayout kPlane0Block4x4 = {2, 4, 5, KX_PLANE0_ROWS, 1, 4, 4, kPlane0Grid4};
constexpr NoiseLayout kPlane0Block12x12 = {4, 0, 5, KX_PLANE0_ROWS, 1, 12, 12, kPlane0Grid12};
constexpr NoiseLayout kDiffBlocks8x4 = {2, 0, 4, KX_DIFF_ROWS, 2, 8, 4, kDiffGrid8x4};
constexpr NoiseLayout kDiffBlocks4x2 = {2, 0, 4, KX_DIFF_ROWS, 2, 4, 2, kDiffGrid4x2};
constexpr NoiseLayout kDiffBlocks12x6 = {2, 0, 4, KX_DIFF_ROWS, 2, 12, 6, kDiffGrid12x6};
#undef KX_PLANE0_ROWS
#undef KX_DIFF_ROWS

// Maps a row-major block index to its noise byte, or -1 for none. For kDiffBlocks4x2, block 1,
// index 5: u = 2, v = 1, the grid gives 13, and the result is 13 + 16 = 29.
constexpr int NoiseByteAt(const NoiseLayout& layout, int block, int index) {
  const int u = index / layout.blockV, v = index % layout.blockV;
  if (u >= layout.grid.uCount || v >= layout.grid.vCount) return -1;
  const int k = layout.grid.k[u][v];
  return k < 0 ? -1 : k + 16 * block;
}

// Shuffle controls: for output vector j of block b and scaled-noise vector m
// (noise bytes 8m..8m+7), which 16-bit lanes of m land in which lanes of j.
template <const NoiseLayout& kLayout>
struct NoisePlan {
  // Output vectors run through the block in row-major order and may straddle rows: with 12
  // columns, vector 1 holds columns 8..11 of row 0 and columns 0..3 of row 1.
  static constexpr int kVectorsPerBlock = kLayout.blockU * kLayout.blockV / 8;
  // Each 16-byte vector widens to two vectors of eight 16-bit lanes; the single-step case fills
  // just one.
  static constexpr int kScaledVectors = kLayout.byteVectors == 0 ? 1 : 2 * kLayout.byteVectors;
  static_assert(kLayout.blockU * kLayout.blockV % 8 == 0);

  struct Gather {
    int source;
    std::int8_t control[16];
  };
  struct Output {
    int gatherCount;
    Gather gathers[kScaledVectors];
  };
  using Outputs = std::array<std::array<Output, kVectorsPerBlock>, 2>;

  // Example, kPlane0Block8x8, output vector 1: its noise bytes are 12, 13, 14, 15, 0, 17, 20, 21,
  // so it gathers from scaled vectors 0, 1 and 2. For source 0 only lane 4 is taken, with control
  // bytes 8 and 9 set to 0 and 1.
  static constexpr Outputs Build() {
    Outputs outputs{};
    for (int b = 0; b < kLayout.blockCount; ++b)
      for (int j = 0; j < kVectorsPerBlock; ++j) {
        Output& output = outputs[b][j];
        for (int m = 0; m < kScaledVectors; ++m) {
          Gather gather{m, {}};
          bool used = false;
          for (int lane = 0; lane < 8; ++lane) {
            const int k = NoiseByteAt(kLayout, b, 8 * j + lane);
            const bool here = k >= 0 && (k >> 3) == m;
            // A 16-bit lane moves as two adjacent control bytes, low byte first. -128 has the top
            // bit set, which makes the shuffle write zero.
            gather.control[2 * lane] = here ? static_cast<std::int8_t>(2 * (k & 7)) : std::int8_t{-128};
            gather.control[2 * lane + 1] = here ? static_cast<std::int8_t>(2 * (k & 7) + 1) : std::int8_t{-128};
            used = used || here;
          }
          // Sources that contribute nothing are dropped. Each m is added at most once, so gathers
          // cannot overflow.
          if (used) output.gathers[output.gatherCount++] = gather;
        }
      }
    return outputs;
  }
  static constexpr Outputs kOutputs = Build();
};

// The noise-byte fold on 16 raw bytes: x = r & 63, reduced by 57, 45 and 27
// where it exceeds 57, 45 and 26, then negated where bit 7 of r is set.
template <class L>
KX_KERNEL_INLINE typename L::I8x16 FoldNoiseBytes(typename L::I8x16 raw) {
  using I8 = typename L::I8x16;
  I8 x = And(raw, I8::Splat(63));
  // At most one of the three reductions takes effect: 58..63 become 1..6, 46..57 become 1..12 and
  // 27..45 become 0..18. The thresholds must be tested from high to low. The magnitude ends in
  // 0..26; for example r = 190 gives 62, then 5, and -5 after the sign.
  x = x - And(CompareGreater(x, I8::Splat(57)), I8::Splat(57));
  x = x - And(CompareGreater(x, I8::Splat(45)), I8::Splat(45));
  x = x - And(CompareGreater(x, I8::Splat(26)), I8::Splat(27));
  // A zero raw byte already has x = 0, so it does not matter that a sign operation yields zero
  // there.
  return Sign(x, raw);
}

template <class L>
KX_KERNEL_INLINE typename L::I8x16 DrawNoiseBytes(std::uint64_t state[2]) {
  // The two steps are separate statements because C++ leaves the evaluation order of function
  // arguments open, and swapping them would swap the halves of the vector.
  const std::uint64_t first = NoiseGeneratorStep(state);
  const std::uint64_t second = NoiseGeneratorStep(state);
  return FoldNoiseBytes<L>(L::I8x16::FromUint64(first, second));
}

// Draws and scales all noise first, then assembles each output vector from the scaled vectors.
// blockB may be null when blockCount is 1, since only blocks[0] is then stored to.
template <class L, const NoiseLayout& kLayout>
KX_KERNEL_INLINE void FillNoise(std::int16_t* blockA, std::int16_t* blockB, std::uint64_t state[2],
                                const std::int16_t* amplitudes) {
  using I8 = typename L::I8x16;
  using I16 = typename L::I16x8;
  using Plan = NoisePlan<kLayout>;
  I16 scaled[Plan::kScaledVectors];
  auto scale = [amplitudes](I16 noise, int m) {
    // Noise byte k is scaled by entry k & 7 of its amplitude row. The shift cannot overflow: 26 <<
    // 5 is 832.
    return MultiplyHighRoundScale(ShiftLeft<kLayout.shift>(noise), I16::Load(amplitudes + 8 * kLayout.amplitudeRow[m]));
  };
  if constexpr (kLayout.byteVectors == 0) {
    // Only the low eight bytes carry noise; the zero upper half is never widened.
    const I8 bytes = FoldNoiseBytes<L>(I8::FromUint64(NoiseGeneratorStep(state), 0));
    scaled[0] = scale(ExtendLowToInt16(bytes), 0);
  } else {
    StaticFor<kLayout.byteVectors>([&](auto i) {
      const I8 bytes = DrawNoiseBytes<L>(state);
      scaled[2 * i] = scale(ExtendLowToInt16(bytes), 2 * i);
      scaled[2 * i + 1] = scale(ExtendHighToInt16(bytes), 2 * i + 1);
    });
  }
  StaticFor<kLayout.discardedSteps>([&](auto) { NoiseGeneratorStep(state); });
  std::int16_t* const blocks[2] = {blockA, blockB};
  StaticFor<kLayout.blockCount>([&](auto b) {
    StaticFor<Plan::kVectorsPerBlock>([&](auto j) {
      // The indices are compile-time constants, so the gather count and sources are fixed for each
      // output vector and the loops unroll without branches.
      constexpr auto output = Plan::kOutputs[b][j];
      I16 value = I16::Zero();
      StaticFor<output.gatherCount>([&](auto g) {
        // Each lane is nonzero in at most one gather, so Or merges them without mixing values.
        value = Or(value, BitCast<I16>(Shuffle(BitCast<I8>(scaled[output.gathers[g].source]),
                                               I8::Load(Plan::kOutputs[b][j].gathers[g].control))));
      });
      Store(blocks[b] + 8 * j, value);
    });
  });
}

}  // namespace KX_BUILD_NAMESPACE
}  // namespace noise_fill_detail

template <class L>
std::int8_t* NoiseFill<L>::NextBytes(std::int8_t* out, std::uint64_t state[2]) {
  Store(out, noise_fill_detail::DrawNoiseBytes<L>(state));
  return out;
}

// Name is pasted after k to select the layout, so a filler and its layout constant must keep
// matching names.
#define KX_SINGLE_BLOCK_FILLER(Name)                                                                        \
  template <class L>                                                                                        \
  void NoiseFill<L>::Name(std::int16_t* block, std::uint64_t state[2], const std::int16_t* amplitudes) {    \
    noise_fill_detail::FillNoise<L, noise_fill_detail::k##Name>(block, nullptr, state, amplitudes);         \
  }
#define KX_BLOCK_PAIR_FILLER(Name)                                                                          \
  template <class L>                                                                                        \
  void NoiseFill<L>::Name(std::int16_t* blockA, std::int16_t* blockB, std::uint64_t state[2],               \
                          const std::int16_t* amplitudes) {                                                 \
    noise_fill_detail::FillNoise<L, noise_fill_detail::k##Name>(blockA, blockB, state, amplitudes);         \
  }
KX_SINGLE_BLOCK_FILLER(Plane0Block8x8Mode0)
KX_SINGLE_BLOCK_FILLER(DiffBlock8x4Mode0)
KX_SINGLE_BLOCK_FILLER(Plane0Block8x8)
KX_SINGLE_BLOCK_FILLER(Plane0Block4x4)
KX_SINGLE_BLOCK_FILLER(Plane0Block12x12)
KX_BLOCK_PAIR_FILLER(DiffBlocks8x4)
KX_BLOCK_PAIR_FILLER(DiffBlocks4x2)
KX_BLOCK_PAIR_FILLER(DiffBlocks12x6)
#undef KX_SINGLE_BLOCK_FILLER
#undef KX_BLOCK_PAIR_FILLER

template <class L>
void NoiseFill<L>::SmallMacroblock(std::int16_t* firstPlane0, std::int16_t* secondPlane0, std::int16_t* blockA,
                                   std::int16_t* blockB, std::uint64_t state[2], const std::int16_t* amplitudes) {
  // The 2x2 and 2x1 blocks are corners of a 4x4 plane-0 fill and of the
  // first block of a 4x2 difference fill.
  std::int16_t plane0[16], differenceA[8], differenceB[8];
  // This fill must come first, as both share one state: it advances the state by eight steps, and
  // the difference fill by four more.
  noise_fill_detail::FillNoise<L, noise_fill_detail::kPlane0Block4x4>(plane0, nullptr, state, amplitudes);
  noise_fill_detail::FillNoise<L, noise_fill_detail::kDiffBlocks4x2>(differenceA, differenceB, state, amplitudes);
  const std::int16_t first[4] = {0, plane0[1], plane0[2], plane0[3]};
  const std::int16_t second[4] = {0, plane0[5], plane0[6], plane0[7]};
  std::memcpy(firstPlane0, first, sizeof first);
  std::memcpy(secondPlane0, second, sizeof second);
  blockA[0] = 0;
  blockA[1] = differenceA[1];
  blockB[0] = 0;
  blockB[1] = differenceA[2];
}

}  // namespace kestrix
