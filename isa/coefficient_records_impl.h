#pragma once
// The coefficient-record store of coefficient_records.h over the noise fill
// of one lane set; included only by the per-instruction-set files.
#include <cstdint>

#include "isa/build_namespace.h"
#include "isa/coefficient_decode.h"
#include "isa/coefficient_records.h"
#include "isa/noise_fill.h"

namespace kestrix {
inline namespace KX_BUILD_NAMESPACE {

// Full, half and quarter scale: the arrays are the record itself.
struct FullRecordSink {
  int16_t* records;
  uint32_t recordsPerRow;
  Mode0Arrays Arrays(unsigned row, unsigned column) {
    int16_t* r = records + (size_t{row} * recordsPerRow + column) * kMode0RecordValues;
    return {r, r + 64, r + 128, r + 160};
  }
  void Store(Mode0Block, const Mode0Arrays&) {}
};

// Eighth scale: the luma first coefficients go straight to the record; the
// colour-difference blocks are decoded into scratch arrays and their five
// kept positions copied after block B.
struct EighthRecordSink {
  int16_t* records;
  uint32_t recordsPerRow;
  int16_t* record = nullptr;
  alignas(16) int16_t a[32];
  alignas(16) int16_t b[32];
  Mode0Arrays Arrays(unsigned row, unsigned column) {
    record = records + (size_t{row} * recordsPerRow + column) * kMode0EighthRecordValues;
    return {record, record + 1, a, b};
  }
  void Store(Mode0Block block, const Mode0Arrays&) {
    if (block != Mode0Block::B) return;
    for (int i = 0; i < kEighthChromaKept; ++i) {
      record[2 + i] = a[kEighthChromaPositions[i]];
      record[7 + i] = b[kEighthChromaPositions[i]];
    }
  }
};

template <class Lanes>
bool DecodeMode0TileRecordsFor(const Mode0TileInput& tile, const Mode0Dequant& dequant, uint64_t noiseState[2],
                               const int16_t* noiseAmplitude, int16_t* records, uint32_t recordsPerRow,
                               bool eighth, uint32_t* failedMacroblock = nullptr) {
  if (eighth) {
    EighthRecordSink sink{records, recordsPerRow};
    return DecodeMode0Tile<true, NoiseFill<Lanes>>(tile, dequant, noiseState, noiseAmplitude, sink, failedMacroblock);
  }
  FullRecordSink sink{records, recordsPerRow};
  return DecodeMode0Tile<false, NoiseFill<Lanes>>(tile, dequant, noiseState, noiseAmplitude, sink, failedMacroblock);
}

}  // namespace KX_BUILD_NAMESPACE
}  // namespace kestrix
