// Kernel selection: index arithmetic over the kernel tables.
#include "isa/kernel_selection.h"

namespace kestrix {

bool TileDecodeSkip(TileContext*, const DecodeJobState*, const uint8_t*) { return true; }

TileDecode SelectTileDecoderFrom(const TileDecoderTables& tables, uint8_t jobFlags, int32_t scaleIndex,
                                 uint32_t codingMode, uint32_t deblockSubIndex) {
  if (scaleIndex < 0 || scaleIndex >= static_cast<int32_t>(kScales) || codingMode >= kCodingModes) return nullptr;
  const uint32_t index = TileDecoderIndex(codingMode, static_cast<uint32_t>(scaleIndex));
  // Planar wins when both flag bits are set. Tables E and D ignore deblockSubIndex, so a value
  // above 2 yields null only on the table-C path.
  if (jobFlags & kJobFlagPlanar) return (*tables.e)[index];
  if (!(jobFlags & kJobFlagReconstruct)) return (*tables.d)[index];
  if (deblockSubIndex >= kDeblockVariants) return nullptr;
  // Coding mode 2, scale 1, variant 2 reads entry 3 * (1 + 4 * 2) + 2 = 29 of 48.
  return (*tables.c)[TileDecoderIndexC(codingMode, static_cast<uint32_t>(scaleIndex), deblockSubIndex)];
}

RowKernel SelectRowKernelFrom(const RowKernelTable& tableA, const RowKernelTable& tableB, uint32_t codingMode,
                              uint32_t formatCode, int32_t scaleIndex, const RowKernelOptions& options, uint8_t flip,
                              uint32_t lut3dSize) {
  const int column = ResourceFormatColumn(formatCode);
  if (column < 0) return nullptr;
  const RowKernelTable& table = codingMode == 0 ? tableA : tableB;
  // The cast needs the -1 case already gone. Flip plus a non-zero scale gives flags 4 + 64 = 68,
  // so column 3 reads entry 68 * 9 + 3 = 615.
  return table[RowKernelIndex(RowKernelFlagsOf(options, scaleIndex, flip, lut3dSize), static_cast<uint32_t>(column))];
}

}  // namespace kestrix
