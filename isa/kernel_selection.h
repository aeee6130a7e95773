#pragma once
// How a services object finds a frame's kernels: the option index of the row
// kernels, the column of each resource format, the deblocking variant, the
// five kernel tables and the size of the coefficient records that table-D
// decoders write. Selection is table lookup; the functions here are the
// index arithmetic, pure and tested on their own.
//
// Every kernel table exists once per lane set (scalar::, the bit-exact
// reference, sse41:: in the library, avx:: and avx2:: in the VektaneAVX and
// VektaneAVX2 libraries); each services object hands out its own set.
#include <array>
#include <cstdint>

#include "kestrix_simd_services.h"
#include "isa/lane_sets.h"
#include "isa/output/output_formats.h"
#include "movie/frame_header.h"

namespace kestrix {

// Processing options of a row kernel, ORed into a 7-bit index.
enum RowKernelFlags : uint32_t {
  kRowKernelHighlightRecovery = 1,
  kRowKernelSaturation = 2,
  kRowKernelFlip = 4,
  kRowKernelLut3D = 8,
  kRowKernelSatComp = 16,
  kRowKernelChromaBlend = 32,
  kRowKernelScaled = 64,
};
inline constexpr uint32_t kRowKernelFlagCount = 128;

// The kernel constants that choose the options.
struct RowKernelOptions {
  uint8_t hrEnabled = 0;
  float saturationFactor = 0.0f;
  uint8_t satCompEnabled = 0;
  uint8_t chromaBlendEnabled = 0;
};

// The flags for a job. Saturation is set for any factor that is neither zero
// (of either sign) nor a NaN; any non-zero flip byte means upside down.
constexpr uint32_t RowKernelFlagsOf(const RowKernelOptions& options, int32_t scaleIndex, uint8_t flip,
                                    uint32_t lut3dSize) {
  const float s = options.saturationFactor;
  const bool saturation = s != 0.0f && s == s;
  return (options.hrEnabled ? kRowKernelHighlightRecovery : 0u) | (saturation ? kRowKernelSaturation : 0u) |
         (flip ? kRowKernelFlip : 0u) | (lut3dSize ? kRowKernelLut3D : 0u) |
         (options.satCompEnabled ? kRowKernelSatComp : 0u) |
         (options.chromaBlendEnabled ? kRowKernelChromaBlend : 0u) | (scaleIndex != 0 ? kRowKernelScaled : 0u);
}

// The nine resource formats in column order (see isa/output/output_formats.h).
inline constexpr uint32_t kResourceFormatColumns = kOutputColumnCount;

// The column of a format code, or -1 for a code outside the nine.
constexpr int ResourceFormatColumn(uint32_t formatCode) {
  for (uint32_t column = 0; column < kResourceFormatColumns; ++column) {
    if (kResourceFormatCodes[column] == formatCode) return static_cast<int>(column);
  }
  return -1;
}

// Row-kernel tables: table A serves coding mode 0, table B coding modes 1-3;
// entry flags x 9 + column. An entry may be null until its kernel exists.
inline constexpr uint32_t kRowKernelTableEntries = kRowKernelFlagCount * kResourceFormatColumns;
using RowKernelTable = std::array<RowKernel, kRowKernelTableEntries>;

constexpr uint32_t RowKernelIndex(uint32_t flags, uint32_t column) { return flags * kResourceFormatColumns + column; }

// The deblocking variant of the full-reconstruction decoders: bytes of side
// information per macroblock (0 to 2 in frames that pass validation).
constexpr uint32_t DeblockSubIndex(uint16_t headerFlags) { return FrameHeader::DeblockSubIndexOf(headerFlags); }

// Tile-decoder tables, indexed by scale + 4 x coding mode (C: three entries,
// d = 0 to 2, per index). C reconstructs samples, D writes coefficient
// records, E planar coefficients (coding mode 0; the others skip).
inline constexpr uint32_t kCodingModes = 4;
inline constexpr uint32_t kScales = 4;
inline constexpr uint32_t kDeblockVariants = 3;
using TileDecoderGroupTable = std::array<TileDecode, kCodingModes * kScales * kDeblockVariants>;  // table C
using TileDecoderTable = std::array<TileDecode, kCodingModes * kScales>;                          // tables D, E

constexpr uint32_t TileDecoderIndex(uint32_t codingMode, uint32_t scaleIndex) { return scaleIndex + 4 * codingMode; }
constexpr uint32_t TileDecoderIndexC(uint32_t codingMode, uint32_t scaleIndex, uint32_t d) {
  return 3 * TileDecoderIndex(codingMode, scaleIndex) + d;
}

// Stands where a job needs no tile work on the CPU: touches nothing, true.
bool TileDecodeSkip(TileContext* tile, const DecodeJobState* job, const uint8_t* frameBitstream);

// Job flags that choose the tile-decoder table.
inline constexpr uint8_t kJobFlagReconstruct = 1u << 1;  // samples (table C); clear: coefficients
inline constexpr uint8_t kJobFlagPlanar = 1u << 7;       // planar coefficients (table E)

struct TileDecoderTables {
  const TileDecoderGroupTable* c;
  const TileDecoderTable* d;
  const TileDecoderTable* e;
};

// The decoder for a job, or null when the coding mode or the scale is above
// 3, the scale negative, or d above 2: no index ever leaves its table.
TileDecode SelectTileDecoderFrom(const TileDecoderTables& tables, uint8_t jobFlags, int32_t scaleIndex,
                                 uint32_t codingMode, uint32_t deblockSubIndex);

// The row kernel for a job, or null for an unknown format or a null entry.
// Any non-zero coding mode selects table B.
RowKernel SelectRowKernelFrom(const RowKernelTable& tableA, const RowKernelTable& tableB, uint32_t codingMode,
                              uint32_t formatCode, int32_t scaleIndex, const RowKernelOptions& options, uint8_t flip,
                              uint32_t lut3dSize);

// Values (signed 16-bit) of one coefficient record, the per-macroblock unit of
// a table-D decode, by coding mode and scale index. For coding modes 1-3 a
// record is the three planes of one macroblock at the scale; coding mode 0
// keeps whole blocks down to quarter scale. The decoders, the tile contexts
// and the buffer sizing all take the size from here.
inline constexpr uint16_t kCoefficientRecordValues[kCodingModes][kScales] = {
    {192, 192, 192, 12},
    {192, 48, 12, 4},
    {432, 192, 48, 12},
    {288, 192, 48, 12},
};
constexpr uint32_t CoefficientRecordValues(uint32_t codingMode, uint32_t scaleIndex) {
  return kCoefficientRecordValues[codingMode][scaleIndex];
}

// The five tables of one lane set, defined by its per-build files.
#define KX_DECLARE_KERNEL_TABLES                         \
  extern const RowKernelTable RowKernelTableA;           \
  extern const RowKernelTable RowKernelTableB;           \
  extern const TileDecoderGroupTable TileDecoderTableC; \
  extern const TileDecoderTable TileDecoderTableD;       \
  extern const TileDecoderTable TileDecoderTableE;
KX_DECLARE_FOR_EACH_LANE_SET(KX_DECLARE_KERNEL_TABLES)
#undef KX_DECLARE_KERNEL_TABLES

}  // namespace kestrix
