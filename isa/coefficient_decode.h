#pragma once
// Coefficient decoding of coding-mode-0 tiles. A tile is rows of macroblocks,
// each four blocks (Y0, Y1 luma 8x8, A and B colour difference 8x4) and a
// side-information field; a block is one first-coefficient code and
// remaining-coefficient codes up to an end-of-block code. The tile kernels
// inline DecodeMode0Tile with their own store step (the Sink) and their
// instruction set's noise fill (the Noise).
#include <cstdint>

#include "isa/bit_reader.h"
#include "isa/build_namespace.h"
#include "isa/coefficient_dequantise.h"
#include "isa/coefficient_scans.h"
#include "isa/coefficient_tables.h"
#include "isa/noise_generator.h"

namespace kestrix {

// Where one tile's bits are and how its macroblocks are laid out.
struct Mode0TileInput {
  const uint8_t* frame = nullptr;  // first byte of the frame bitstream (its header)
  uint64_t frameSize = 0;          // bytes of the frame bitstream; 16 more are readable
  uint64_t bufferSize = UINT64_MAX;  // ... but nothing at or past this many bytes from `frame`
  uint32_t extentOffset = 0;       // the tile's bytes, counted from `frame`
  uint32_t extentSize = 0;
  uint16_t blocksPerRow = 0;
  uint16_t blockRows = 0;
  uint8_t sideInfoBits = 0;        // s: 0 to 24 (16 in valid frames)
  // The tile's first macroblock's field, ceil(s / 8) bytes (one for s = 0),
  // least significant first; null: fields are skipped.
  uint8_t* sideInfo = nullptr;
  uint32_t sideInfoRowPitch = 0;   // bytes from one macroblock row's fields to the next
};

struct Mode0Dequant {
  const uint32_t* luma;    // 64 unsigned 16.16 factors
  const uint32_t* chroma;  // 32
};

// The four coefficient arrays of one macroblock.
struct Mode0Arrays {
  int16_t* y0;
  int16_t* y1;
  int16_t* a;
  int16_t* b;
};

enum class Mode0Block : int { Y0 = 0, Y1 = 1, A = 2, B = 3 };

inline namespace KX_BUILD_NAMESPACE {

// First coefficient: a size prefix with its suffix, added to the chain's
// predictor. False when the budget test after the prefix fails (the predictor
// then holds OverrunMarker and array[0] is left alone).
KX_KERNEL_INLINE bool DecodeMode0FirstCoefficient(TileBitReader& reader, int32_t& predictor, uint32_t factor,
                                        int16_t* array) {
  reader.Refill();
  const CodeLookupEntry& code = ResolveCode(DcCodeTable, reader.Peek32());
  if (!code.IsLeaf()) reader.Abandon();
  reader.Consume(code.prefixLength);
  if (reader.Overrun()) {
    predictor = OverrunMarker;
    return false;
  }
  predictor = AddWrapping(predictor, ExtendLevel(reader.Take(code.size), code.size));
  array[0] = Dequantise(factor, predictor);
  return true;
}

// Remaining coefficients passed over (none stored): the codes are taken in
// runs of whole codes, up to kAcSkipBits bits a lookup (AcSkipRuns), and
// through the table tree where a prefix is longer. A run ends past the budget
// exactly when one of its codes does, so the test after each run fails where
// the code-by-code decode would.
// A direct code or run, taken with RefillFrom, leaves at least 39 bits at the
// next code, and the next slot before the refill.
static_assert(kMaxDirectAcLength <= 25 && 39 - kMaxDirectAcLength >= kAcSkipBits);

KX_KERNEL_INLINE bool SkipMode0RemainingCoefficients(TileBitReader& reader, int32_t& predictor) {
  reader.Refill();
  uint32_t slot = reader.PeekTop<kAcSkipBits>();
  for (;;) {
    const TileBitReader::Lookahead ahead = reader.LoadAhead();
    const uint8_t run = AcSkipRuns[slot];
    if (__builtin_expect(run != 0, 1)) {
      // At most kMaxDirectAcLength bits: the next slot is still in the window.
      const unsigned length = run & kAcSkipLengthMask;
      reader.Consume(length);
      if (reader.Overrun()) break;
      if (run & kAcSkipEndsBlock) return true;
      slot = reader.PeekTop<kAcSkipBits>();
      reader.RefillFrom(ahead, length);
    } else {
      const CodeLookupEntry& entry = ResolveCode(AcCodeTable, reader.Peek32());
      if (!entry.IsLeaf()) reader.Abandon();
      reader.Consume(entry.prefixLength + entry.size);
      if (reader.Overrun()) break;
      if (entry.run == kEobRun) return true;
      reader.Refill();
      slot = reader.PeekTop<kAcSkipBits>();
    }
  }
  predictor = OverrunMarker;
  return false;
}

// Remaining coefficients up to the end-of-block code. The coding index wraps
// at kPositions; with kDropMarks a coefficient whose scan entry is a drop mark
// is decoded and discarded, and with kStore false every coefficient is. False
// (predictor set to OverrunMarker) when a budget test fails.
template <int kPositions, bool kStore = true, bool kDropMarks = false>
KX_KERNEL_INLINE bool DecodeMode0RemainingCoefficients(TileBitReader& reader, int32_t& predictor, const int8_t* scan,
                                             const uint32_t* factors, int16_t* array) {
  static_assert((kPositions & (kPositions - 1)) == 0, "coding indices wrap by masking");
  if constexpr (!kStore) return SkipMode0RemainingCoefficients(reader, predictor);
  unsigned index = 0;
  reader.Refill();
  // The chain from one code to the next is slot load, window shift, next slot
  // index; the refill and the level run beside it. The window holds at least
  // 39 bits at each code: a direct code (kMaxDirectAcLength bits) leaves the next
  // slot in it, a longer one is followed by a whole refill.
  uint32_t slot = reader.PeekTop<kAcDirectBits>();
  for (;;) {
    const TileBitReader::Lookahead ahead = reader.LoadAhead();
    const uint32_t top = reader.Peek32();
    DirectAcCode code = AcDirectCodes[slot];
    const bool direct = code.length != 0;
    if (__builtin_expect(!direct, 0)) {
      const CodeLookupEntry& entry = ResolveCode(AcCodeTable, top);
      if (!entry.IsLeaf()) reader.Abandon();
      code = {static_cast<uint8_t>(entry.prefixLength + entry.size), entry.run,
              static_cast<uint16_t>((1u << entry.size) - 1)};
    }
    const unsigned length = code.length;
    const uint32_t levelBits = static_cast<uint32_t>(uint64_t{top} >> (32 - length)) & code.levelMask;
    reader.Consume(length);
    if (reader.Overrun()) {
      predictor = OverrunMarker;
      return false;
    }
    if (code.run < 0) return true;
    if (__builtin_expect(direct, 1)) {
      slot = reader.PeekTop<kAcDirectBits>();
      reader.RefillFrom(ahead, length);
    } else {
      reader.Refill();
      slot = reader.PeekTop<kAcDirectBits>();
    }
    index = (index + static_cast<unsigned>(code.run) + 1) & (kPositions - 1);
    const int32_t level = LevelTable[code.levelMask + levelBits];
    if constexpr (kStore) {
      const int position = scan[index];
      if (level != 0 && (!kDropMarks || position >= 0)) array[position] = Dequantise(factors[position], level);
    }
  }
}

template <int kPositions, bool kStore = true, bool kDropMarks = false>
KX_KERNEL_INLINE bool DecodeMode0Block(TileBitReader& reader, int32_t& predictor, const int8_t* scan, const uint32_t* factors,
                             int16_t* array) {
  if (!DecodeMode0FirstCoefficient(reader, predictor, factors[0], array)) return false;
  return DecodeMode0RemainingCoefficients<kPositions, kStore, kDropMarks>(reader, predictor, scan, factors, array);
}

// Decodes a tile. Sink:
//   Mode0Arrays Arrays(unsigned row, unsigned column)  the macroblock's arrays
//   void Store(Mode0Block block, const Mode0Arrays&)    after each block
// Noise (static, the noise fill of the kernel's instruction set):
//   void Plane0Block8x8Mode0(int16_t* block64, uint64_t state[2], const int16_t* amplitude)
//   void DiffBlock8x4Mode0(int16_t* block32, uint64_t state[2], const int16_t* amplitude)
// At eighth scale (kEighth) the luma arrays get no noise (four generator steps
// stand in for their fills) and keep only their first coefficient, and the
// colour-difference blocks keep positions 0, 4, 12, 20 and 28.
// Returns true when every macroblock decoded within the tile's budget; after a
// failed test the blocks of that macroblock are still handed to the sink, the
// tile ends and `failedMacroblock` (when given) gets its raster index.
template <bool kEighth, class Noise, class Sink>
inline bool DecodeMode0Tile(const Mode0TileInput& tile, const Mode0Dequant& dequant, uint64_t noiseState[2],
                            const int16_t* noiseAmplitude, Sink& sink, uint32_t* failedMacroblock = nullptr) {
  NoiseGeneratorStep(noiseState);
  TileBitReader::CopyBuffer copy;
  TileBitReader reader(copy, tile.frame, tile.frameSize, tile.extentOffset, tile.extentSize, tile.bufferSize);
  const int8_t* chromaScan = kEighth ? ScanChromaEighth.data() : ScanChroma;
  const unsigned sideBits = tile.sideInfoBits;
  // A field of no bits still stores its (zero) byte.
  const unsigned sideBytes = sideBits ? (sideBits + 7) / 8 : 1;
  uint8_t* sideRow = tile.sideInfo;
  int32_t lumaPredictor = 0;
  int32_t aPredictor = 0;
  int32_t bPredictor = 0;
  for (unsigned row = 0; row < tile.blockRows; ++row) {
    for (unsigned column = 0; column < tile.blocksPerRow; ++column) {
      const Mode0Arrays arrays = sink.Arrays(row, column);
      if constexpr (kEighth) {
        for (int step = 0; step < 4; ++step) NoiseGeneratorStep(noiseState);
      } else {
        Noise::Plane0Block8x8Mode0(arrays.y0, noiseState, noiseAmplitude);
        Noise::Plane0Block8x8Mode0(arrays.y1, noiseState, noiseAmplitude);
      }
      Noise::DiffBlock8x4Mode0(arrays.a, noiseState, noiseAmplitude);
      Noise::DiffBlock8x4Mode0(arrays.b, noiseState, noiseAmplitude);

      DecodeMode0Block<kLumaPositions, !kEighth>(reader, lumaPredictor, ScanLuma, dequant.luma, arrays.y0);
      sink.Store(Mode0Block::Y0, arrays);
      DecodeMode0Block<kLumaPositions, !kEighth>(reader, lumaPredictor, ScanLuma, dequant.luma, arrays.y1);
      sink.Store(Mode0Block::Y1, arrays);
      DecodeMode0Block<kChromaPositions, true, kEighth>(reader, aPredictor, chromaScan, dequant.chroma, arrays.a);
      sink.Store(Mode0Block::A, arrays);
      const bool lastFits =
          DecodeMode0Block<kChromaPositions, true, kEighth>(reader, bPredictor, chromaScan, dequant.chroma, arrays.b);
      sink.Store(Mode0Block::B, arrays);
      // A failed test leaves the position past the budget, so it fails again
      // in every later block of the macroblock: B decides.
      if (!lastFits) {
        if (failedMacroblock) *failedMacroblock = row * tile.blocksPerRow + column;
        return false;
      }

      reader.Refill();
      const uint32_t field = reader.Take(sideBits);
      if (sideRow) {
        for (unsigned byte = 0; byte < sideBytes; ++byte) {
          sideRow[column * sideBytes + byte] = static_cast<uint8_t>(field >> (8 * byte));
        }
      }
    }
    if (sideRow) sideRow += tile.sideInfoRowPitch;
  }
  return true;
}

}  // namespace KX_BUILD_NAMESPACE
}  // namespace kestrix
