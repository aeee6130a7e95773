#pragma once
// Deterministic noise for coefficient blocks. Before a block's coefficients
// are decoded, its buffer is filled with low-level pseudo-random noise at
// fixed AC positions and zeros everywhere else (the DC position included);
// decoded nonzero levels then overwrite their positions.
//
// Noise comes from the tile's generator (isa/noise_generator.h), 16 bytes per
// two steps, each byte folded to -26..26 and scaled by an amplitude lane:
// ((n << s) * A + 16384) >> 15 with s = 5 for plane 0 and 4 for the
// difference planes. Every filler writes its whole block(s) and advances the
// state by a fixed number of steps (shown per filler).
//
// amplitudes: 12 rows of 8 signed 16-bit lanes (row r, lane l at 8r + l).
// Block pointers need no alignment. Instantiated for scalar::Lanes and
// sse41::Lanes.
#include <cstdint>

#include "isa/lane_sets.h"

namespace kestrix {

template <class Lanes>
struct NoiseFill {
  // 16 noise bytes into out; 2 steps. Returns out.
  static std::int8_t* NextBytes(std::int8_t* out, std::uint64_t state[2]);

  // Coding mode 0: one 8x8 plane-0 block (4 steps); one 8x4 difference block
  // from a single step (1 step).
  static void Plane0Block8x8Mode0(std::int16_t* block, std::uint64_t state[2], const std::int16_t* amplitudes);
  static void DiffBlock8x4Mode0(std::int16_t* block, std::uint64_t state[2], const std::int16_t* amplitudes);

  // Coding modes 1 to 3, plane 0: 8x8 (8 steps), 4x4 (8 steps: the top-left
  // of the 8x8 fill, leaving the same state), 12x12 (8 steps).
  static void Plane0Block8x8(std::int16_t* block, std::uint64_t state[2], const std::int16_t* amplitudes);
  static void Plane0Block4x4(std::int16_t* block, std::uint64_t state[2], const std::int16_t* amplitudes);
  static void Plane0Block12x12(std::int16_t* block, std::uint64_t state[2], const std::int16_t* amplitudes);

  // Coding modes 1 to 3, both difference blocks of a macroblock (4 steps).
  static void DiffBlocks8x4(std::int16_t* blockA, std::int16_t* blockB, std::uint64_t state[2],
                            const std::int16_t* amplitudes);
  static void DiffBlocks4x2(std::int16_t* blockA, std::int16_t* blockB, std::uint64_t state[2],
                            const std::int16_t* amplitudes);
  static void DiffBlocks12x6(std::int16_t* blockA, std::int16_t* blockB, std::uint64_t state[2],
                             const std::int16_t* amplitudes);

  // All four blocks of a small macroblock: two 2x2 plane-0 blocks and two
  // 2x1 difference blocks (12 steps).
  static void SmallMacroblock(std::int16_t* firstPlane0, std::int16_t* secondPlane0, std::int16_t* blockA,
                              std::int16_t* blockB, std::uint64_t state[2], const std::int16_t* amplitudes);
};

extern template struct NoiseFill<scalar::Lanes>;
extern template struct NoiseFill<sse41::Lanes>;
extern template struct NoiseFill<avx::Lanes>;
extern template struct NoiseFill<avx2::Lanes>;

}  // namespace kestrix
