#include "movie/frame_header.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "movie/quant_matrices.h"

namespace kestrix {
namespace {

static_assert(std::endian::native == std::endian::little);

constexpr BlockSizePair kLumaBlockDims[4] = {{8, 16}, {12, 24}, {6, 24}, {0, 0}};
constexpr BlockSizePair kChromaBlockDims[4] = {{4, 8}, {6, 12}, {6, 12}, {0, 0}};

template <typename T>
void ToNative(T& field) {
  if constexpr (sizeof(T) == 2) {
    field = static_cast<T>(__builtin_bswap16(static_cast<uint16_t>(field)));
  } else if constexpr (sizeof(T) == 4) {
    field = static_cast<T>(__builtin_bswap32(static_cast<uint32_t>(field)));
  } else {
    static_assert(sizeof(T) == 8);
    field = static_cast<T>(__builtin_bswap64(static_cast<uint64_t>(field)));
  }
}

template <typename T, size_t N>
void ToNative(T (&fields)[N], size_t count = N) {
  for (size_t i = 0; i < count; ++i) ToNative(fields[i]);
}

// Brings a weight pair to a sum 2a + b of 16: scaled up by the power of two
// the sum lacks, or cleared when the sum is a multiple of 32.
void NormaliseWeightPair(DeblockWeightPair& pair) {
  const unsigned sum = 2u * pair.neighbour + pair.centre;
  const unsigned zeros = sum == 0 ? 0 : static_cast<unsigned>(std::countr_zero(sum));
  if (zeros <= 4) {
    pair.neighbour = static_cast<uint8_t>(pair.neighbour << (4 - zeros));
    pair.centre = static_cast<uint8_t>(pair.centre << (4 - zeros));
  } else {
    pair.neighbour = 0;
    pair.centre = 0;
  }
}

// Converts a header copy in place; false at the first check that fails.
bool ConvertAndCheck(FrameHeader& h, uint64_t bitstreamSize) {
  ToNative(h.magic);
  if (h.magic != kFrameHeaderMagic) return false;

  ToNative(h.flags);
  const uint16_t flags = h.flags;
  const uint32_t shape = FrameHeader::BlockShapeOf(flags);
  const uint32_t reduction = FrameHeader::ResolutionReductionOf(flags);

  uint32_t codingMode = 0;
  uint32_t substreams = 1;
  if (h.version == 1 || h.version == 2) {
    if (h.version == 1) {
      // Version 1 carries no caps: the luma cap is off, the chroma cap 256.
      h.lumaDcCap = 0xFFFF;   // 65535 in either byte order
      h.chromaDcCap = 0x0001; // 256 once converted
    }
    h.version = 4;
    if (shape != 0 || reduction != 0) return false;
  } else {
    if (h.version != 4) return false;
    if (shape == 3) return false;
    codingMode = shape + 1;
    substreams = 4 - reduction;
    if (codingMode == kCodingModeBlockShape2 && reduction == 0) return false;
  }
  // The tile decoders have three deblocking variants per mode and scale.
  if (FrameHeader::DeblockSubIndexOf(flags) > 2) return false;

  // The state the decoders share holds 32 tile columns and 32 tile rows.
  if (h.tileColumns == 0 || h.tileColumns > kMaxTileColumns) return false;
  if (h.tileRows == 0 || h.tileRows > kMaxTileRows) return false;
  h.substreamCount = static_cast<uint8_t>(substreams);
  h.codingMode = static_cast<CodingMode>(codingMode);
  const uint32_t offsetCount = h.TileOffsetCount();
  if (offsetCount > kMaxTileOffsets) return false;

  ToNative(h.bitstreamSize);
  if (h.bitstreamSize != bitstreamSize || bitstreamSize < kFrameHeaderSize) return false;

  ToNative(h.frameWidth);
  ToNative(h.frameHeight);
  ToNative(h.tileHeight);
  ToNative(h.lumaDcCap);
  ToNative(h.chromaDcCap);
  ToNative(h.lumaNoiseLevel);
  ToNative(h.chromaNoiseLevel);
  ToNative(h.tileColumnWidths);
  ToNative(h.noiseSeed);

  // Every tile row but the last has the tile height; the last must not be
  // asked to start below the frame.
  if (uint32_t{h.tileRows - 1u} * h.tileHeight > h.frameHeight) return false;

  // Each extent ends where the next begins and the last at the bitstream
  // end, so the offsets must not decrease nor pass the end.
  ToNative(h.tileOffsets, offsetCount);
  uint32_t previous = kFirstTileOffset;
  for (uint32_t i = 0; i < offsetCount; ++i) {
    const uint32_t offset = h.tileOffsets[i];
    if (offset % 8 != 0 || offset < previous || offset > h.bitstreamSize) return false;
    previous = offset;
  }

  if (codingMode != kCodingModeHeaderMatrices) {
    if (h.options & FrameHeader::kOptionReservedMustBeZero) return false;
  } else {
    ToNative(h.lumaQuantMatrix);
    ToNative(h.chromaQuantMatrix);
  }

  if (h.tileOffsets[0] != kFirstTileOffset) return false;

  for (DeblockWeightPair& pair : h.deblockWeights) NormaliseWeightPair(pair);
  return true;
}

// 16.16 fixed point, truncated toward zero; values beyond the i32 range
// (only reachable with extreme header matrices) saturate.
int32_t ToFixed16(float value) {
  const float scaled = value * 65536.0f;
  if (scaled >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (scaled < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(scaled);
}

// Column-major scales of one block: entry j x rows + i for block row i and
// coefficient column j of a row-major matrix; the first entry capped.
void ComputeScales(float* scales, const int16_t* matrix, uint32_t rowLength, uint32_t rows,
                   uint32_t columns, float multiplier, uint16_t dcCap) {
  for (uint32_t i = 0; i < rows; ++i) {
    for (uint32_t j = 0; j < columns; ++j) {
      scales[j * rows + i] = static_cast<float>(matrix[i * rowLength + j]) * multiplier;
    }
  }
  scales[0] = std::min(scales[0], static_cast<float>(dcCap) / 32.0f);
}

}  // namespace

bool FrameHeader::Validate(FrameHeader& header, uint64_t bitstreamSize) {
  FrameHeader converted = header;
  if (!ConvertAndCheck(converted, bitstreamSize)) return false;
  header = converted;
  return true;
}

const BlockSizePair* FrameHeader::GetLumaBlockDims(const FrameHeader& header) {
  return &kLumaBlockDims[header.BlockShape()];
}

const BlockSizePair* FrameHeader::GetChromaBlockDims(const FrameHeader& header) {
  return &kChromaBlockDims[header.BlockShape()];
}

const int16_t* FrameHeader::GetLumaQuantMatrix(const FrameHeader& header) {
  if (header.codingMode == kCodingModeHeaderMatrices) return header.lumaQuantMatrix;
  return BuiltInLumaQuantMatrix(header.BlockShape(), header.LumaMatrixVariant());
}

const int16_t* FrameHeader::GetChromaQuantMatrix(const FrameHeader& header) {
  if (header.codingMode == kCodingModeHeaderMatrices) return header.chromaQuantMatrix;
  return BuiltInChromaQuantMatrix(header.BlockShape(), header.ChromaMatrixVariant());
}

void FrameHeader::GetTileExtent(const FrameHeader& header, uint32_t* offset, uint32_t* size,
                                uint32_t substream, uint32_t tileColumn, uint32_t tileRow) {
  const uint32_t slots = header.SubstreamSlots();
  const uint32_t rows = header.tileRows;
  assert(substream < slots && tileColumn < header.tileColumns && tileRow < rows);
  const uint32_t index = tileColumn * (slots * rows) + substream * rows + tileRow;
  const uint32_t begin = header.tileOffsets[index];
  const uint32_t end =
      index + 1 < header.TileOffsetCount() ? header.tileOffsets[index + 1] : header.bitstreamSize;
  if (offset) *offset = begin;
  if (size) *size = end - begin;
}

void FrameHeader::BuildDequantTables(DequantTable* table, uint32_t scaleIndex, const FrameHeader& header) {
  assert(scaleIndex < 4);
  const uint32_t mode = header.codingMode;
  uint32_t lumaRows = 8, lumaColumns = 8, chromaRows = 4, chromaColumns = 8;
  if (mode != kCodingModeHeaderMatrices) {
    const ScaledBlockEntry& entry = ScaledBlocks(mode, scaleIndex);
    lumaRows = static_cast<uint32_t>(entry.lumaRows);
    lumaColumns = static_cast<uint32_t>(entry.lumaWidth) / 2;
    chromaRows = static_cast<uint32_t>(entry.chromaRows);
    chromaColumns = static_cast<uint32_t>(entry.chromaColumns);
  }
  const uint32_t q = header.quantiserLevel;
  const float lumaMultiplier = static_cast<float>(q + 4) / 32.0f;
  const float chromaMultiplier = static_cast<float>(std::max((q + 5) / 2, 4u)) / 32.0f;

  *table = DequantTable{};

  const int16_t* lumaMatrix = GetLumaQuantMatrix(header);
  const int16_t* chromaMatrix = GetChromaQuantMatrix(header);
  assert(lumaMatrix && chromaMatrix);
  const uint32_t lumaRowLength = static_cast<uint32_t>(GetLumaBlockDims(header)->width) / 2;
  const uint32_t chromaRowLength = static_cast<uint32_t>(GetChromaBlockDims(header)->width);

  ComputeScales(table->luma, lumaMatrix, lumaRowLength, lumaRows, lumaColumns, lumaMultiplier,
                header.lumaDcCap);

  float chroma[DequantTable::kSectionEntries / 2];
  ComputeScales(chroma, chromaMatrix, chromaRowLength, chromaRows, chromaColumns, chromaMultiplier,
                header.chromaDcCap);
  const uint32_t chromaCount = chromaRows * chromaColumns;
  // A single-column block has no half; its paired copy is the scale twice.
  const uint32_t half = std::max(chromaColumns / 2, 1u);
  for (uint32_t k = 0; k < chromaCount; ++k) {
    table->chroma[k] = chroma[k];
    table->chroma[chromaCount + k] = chroma[k];
    const uint32_t paired = (k / half) * chromaColumns + k % half;
    table->chromaPaired[paired] = chroma[k];
    table->chromaPaired[paired + half] = chroma[k];
  }

  for (size_t k = 0; k < DequantTable::kSectionEntries; ++k) {
    table->lumaFixed[k] = ToFixed16(table->luma[k]);
    table->chromaFixed[k] = ToFixed16(table->chroma[k]);
    table->chromaPairedFixed[k] = ToFixed16(table->chromaPaired[k]);
  }
}

}  // namespace kestrix
