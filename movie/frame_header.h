#pragma once
// The 4608-byte header at the start of every frame bitstream.
//
// On disk every multi-byte field is big-endian. FrameHeader::Validate checks a
// header as read and, only when it is accepted, rewrites it in native order
// and stores the derived sub-stream count and coding mode in it. From then on
// the header is read-only; the tile decoders, the job scheduler and the frame
// passes read it by the byte offsets asserted at the end of this file.

#include <cstddef>
#include <cstdint>

namespace kestrix {

inline constexpr uint32_t kFrameHeaderSize = 4608;
// "ktrx" read as a big-endian u32; after Validate the magic field holds this
// value in native order.
inline constexpr uint32_t kFrameHeaderMagic = 0x6B747278u;
inline constexpr uint32_t kMaxTileOffsets = 1024;
inline constexpr uint32_t kMaxTileColumns = 32;
inline constexpr uint32_t kMaxTileRows = 32;
// Tile data starts right behind the header.
inline constexpr uint32_t kFirstTileOffset = kFrameHeaderSize;

// The byte at offset 4591 once validated. Mode 0 carries its own quantisation
// matrices and one sub-stream per tile; modes 1-3 are block shapes 0-2 with
// the built-in matrices and four sub-stream slots per tile position.
enum CodingMode : uint8_t {
  kCodingModeHeaderMatrices = 0,
  kCodingModeBlockShape0 = 1,
  kCodingModeBlockShape1 = 2,
  kCodingModeBlockShape2 = 3,
};

// One deblocking weight pair as stored at bytes 20-27 (file order kept):
// the neighbour weight and the centre weight, normalised by Validate.
struct DeblockWeightPair {
  uint8_t neighbour;
  uint8_t centre;
};

// A block-size pair. For the full-resolution plane `width` is in frame-width
// units (twice the coefficient columns); for the colour-difference planes it
// is the coefficient column count.
struct BlockSizePair {
  int8_t rows;
  int8_t width;
};

// Block extents produced by a decode at one scale, indexed by
// scale index + 4 x coding mode (see ScaledBlocks()).
struct ScaledBlockEntry {
  int8_t lumaRows;
  int8_t lumaWidth;  // frame-width units, twice the coefficient columns
  int8_t chromaRows;
  int8_t chromaColumns;
};

inline constexpr ScaledBlockEntry ScaledBlockTable[16] = {
    // coding mode 0: full, half, quarter, eighth
    {8, 16, 4, 8}, {4, 8, 4, 8}, {2, 4, 2, 4}, {1, 2, 1, 2},
    // coding mode 1
    {8, 16, 4, 8}, {4, 8, 2, 4}, {2, 4, 1, 2}, {1, 2, 1, 1},
    // coding mode 2
    {12, 24, 6, 12}, {8, 16, 4, 8}, {4, 8, 2, 4}, {2, 4, 1, 2},
    // coding mode 3
    {6, 24, 6, 12}, {8, 16, 4, 8}, {4, 8, 2, 4}, {2, 4, 1, 2},
};

constexpr const ScaledBlockEntry& ScaledBlocks(uint32_t codingMode, uint32_t scaleIndex) {
  return ScaledBlockTable[scaleIndex + 4 * codingMode];
}

// Dequantisation factors handed to the tile decoders: 432 floats followed by
// their 16.16 fixed-point forms. Within each section the scales stand column
// by column (block row i, coefficient column j at index j x rows + i); unused
// entries are zero.
struct DequantTable {
  static constexpr size_t kSectionEntries = 144;
  float luma[kSectionEntries];           // Lp scales
  float chroma[kSectionEntries];         // Ld scales, then the same Ld again
  float chromaPaired[kSectionEntries];   // every scale twice, h apart
  int32_t lumaFixed[kSectionEntries];
  int32_t chromaFixed[kSectionEntries];
  int32_t chromaPairedFixed[kSectionEntries];
};

struct FrameHeader {
  uint32_t magic;                 // "ktrx"
  uint32_t bitstreamSize;         // header included; end of the last tile
  uint8_t version;                // 1, 2 or 4 on disk; 4 once validated
  uint8_t quantiserLevel;         // q, scales every quantisation step
  uint8_t tileColumns;
  uint8_t tileRows;
  uint16_t frameWidth;
  uint16_t frameHeight;
  uint16_t tileHeight;            // every tile row but the last
  uint16_t flags;                 // see the accessors below
  DeblockWeightPair deblockWeights[4];
  uint16_t lumaNoiseLevel;
  uint16_t chromaNoiseLevel;
  uint16_t lumaDcCap;             // cap of the first luma scale, 1/32 units
  uint16_t chromaDcCap;           // cap of the first chroma scale, 1/32 units
  uint8_t options;                // matrix variants, coding modes 1-3
  uint8_t reserved37[27];
  uint16_t tileColumnWidths[kMaxTileColumns];
  uint32_t tileOffsets[kMaxTileOffsets];  // only TileOffsetCount() entries used
  int16_t lumaQuantMatrix[64];    // coding mode 0: 8 rows of 8
  int16_t chromaQuantMatrix[32];  // coding mode 0: 4 rows of 8
  uint8_t reserved4416[174];
  uint8_t substreamCount;         // derived by Validate
  CodingMode codingMode;          // derived by Validate
  uint64_t noiseSeed[2];

  // Flags word fields.
  static constexpr uint32_t DeblockLevelOf(uint16_t flags) { return (flags >> 1) & 3u; }
  static constexpr uint32_t BlockShapeOf(uint16_t flags) { return (flags >> 3) & 3u; }
  static constexpr uint32_t ResolutionReductionOf(uint16_t flags) { return (flags >> 8) & 3u; }
  // Side-information bits per macroblock, and the bytes they take, which is
  // also the deblocking variant of the tile decoders (0-2 once validated).
  static constexpr uint32_t SideInfoBitsOf(uint16_t flags) {
    return 4 * DeblockLevelOf(flags) * (BlockShapeOf(flags) == 1 ? 2 : 1);
  }
  static constexpr uint32_t DeblockSubIndexOf(uint16_t flags) { return (SideInfoBitsOf(flags) + 7) / 8; }

  // Option byte: built-in matrix variants.
  static constexpr uint8_t kOptionLumaVariant = 1u << 1;
  static constexpr uint8_t kOptionChromaVariant = 1u << 5;
  static constexpr uint8_t kOptionReservedMustBeZero = (1u << 0) | (1u << 2) | (1u << 4) | (1u << 6);

  // Accessors of a validated header.
  uint32_t DeblockLevel() const { return DeblockLevelOf(flags); }
  uint32_t BlockShape() const { return BlockShapeOf(flags); }
  uint32_t ResolutionReduction() const { return ResolutionReductionOf(flags); }
  uint32_t SideInfoBits() const { return SideInfoBitsOf(flags); }
  uint32_t DeblockSubIndex() const { return DeblockSubIndexOf(flags); }
  uint32_t LumaMatrixVariant() const { return (options & kOptionLumaVariant) ? 1 : 0; }
  uint32_t ChromaMatrixVariant() const { return (options & kOptionChromaVariant) ? 1 : 0; }
  // Sub-stream slots per tile position in the offset table (1 or 4).
  uint32_t SubstreamSlots() const { return codingMode == kCodingModeHeaderMatrices ? 1u : 4u; }
  uint32_t TileOffsetCount() const { return SubstreamSlots() * tileColumns * tileRows; }
  // Height of tile row r: the tile height, the last row taking the remainder.
  uint32_t TileRowHeight(uint32_t tileRow) const {
    return tileRow + 1 < tileRows ? tileHeight : frameHeight - (tileRows - 1u) * tileHeight;
  }

  // Checks a header as read from the file against the bitstream size the
  // sample gives and, when every check passes, converts it in place. A
  // rejected header is left exactly as read (its magic still in file order,
  // which no accepted header has), so it can never pass for a converted one;
  // running Validate on an accepted header again rejects it untouched.
  static bool Validate(FrameHeader& header, uint64_t bitstreamSize);

  // The block-size pairs for the header's block shape (static data).
  static const BlockSizePair* GetLumaBlockDims(const FrameHeader& header);
  static const BlockSizePair* GetChromaBlockDims(const FrameHeader& header);

  // Coding mode 0: the matrices inside the header; else the built-in matrix
  // for the block shape and the option byte's variant; null for block shape 3.
  static const int16_t* GetLumaQuantMatrix(const FrameHeader& header);
  static const int16_t* GetChromaQuantMatrix(const FrameHeader& header);

  // Offset from the start of the bitstream and size in bytes of one
  // sub-stream of one tile. Either out pointer may be null. Expects
  // substream < SubstreamSlots(), tileColumn < tileColumns, tileRow < tileRows.
  static void GetTileExtent(const FrameHeader& header, uint32_t* offset, uint32_t* size,
                            uint32_t substream, uint32_t tileColumn, uint32_t tileRow);

  // Fills the dequantisation table for scale index 0-3.
  static void BuildDequantTables(DequantTable* table, uint32_t scaleIndex, const FrameHeader& header);
};

static_assert(sizeof(DeblockWeightPair) == 2);
static_assert(offsetof(DeblockWeightPair, neighbour) == 0);
static_assert(offsetof(DeblockWeightPair, centre) == 1);
static_assert(sizeof(BlockSizePair) == 2);
static_assert(offsetof(BlockSizePair, rows) == 0);
static_assert(offsetof(BlockSizePair, width) == 1);
static_assert(sizeof(ScaledBlockEntry) == 4);
static_assert(offsetof(ScaledBlockEntry, lumaRows) == 0);
static_assert(offsetof(ScaledBlockEntry, lumaWidth) == 1);
static_assert(offsetof(ScaledBlockEntry, chromaRows) == 2);
static_assert(offsetof(ScaledBlockEntry, chromaColumns) == 3);
static_assert(sizeof(ScaledBlockTable) == 64);

static_assert(sizeof(DequantTable) == 3456);
static_assert(offsetof(DequantTable, luma) == 0);
static_assert(offsetof(DequantTable, chroma) == 576);
static_assert(offsetof(DequantTable, chromaPaired) == 1152);
static_assert(offsetof(DequantTable, lumaFixed) == 1728);
static_assert(offsetof(DequantTable, chromaFixed) == 2304);
static_assert(offsetof(DequantTable, chromaPairedFixed) == 2880);

static_assert(sizeof(FrameHeader) == kFrameHeaderSize);
static_assert(alignof(FrameHeader) == 8);
static_assert(offsetof(FrameHeader, magic) == 0);
static_assert(offsetof(FrameHeader, bitstreamSize) == 4);
static_assert(offsetof(FrameHeader, version) == 8);
static_assert(offsetof(FrameHeader, quantiserLevel) == 9);
static_assert(offsetof(FrameHeader, tileColumns) == 10);
static_assert(offsetof(FrameHeader, tileRows) == 11);
static_assert(offsetof(FrameHeader, frameWidth) == 12);
static_assert(offsetof(FrameHeader, frameHeight) == 14);
static_assert(offsetof(FrameHeader, tileHeight) == 16);
static_assert(offsetof(FrameHeader, flags) == 18);
static_assert(offsetof(FrameHeader, deblockWeights) == 20);
static_assert(offsetof(FrameHeader, lumaNoiseLevel) == 28);
static_assert(offsetof(FrameHeader, chromaNoiseLevel) == 30);
static_assert(offsetof(FrameHeader, lumaDcCap) == 32);
static_assert(offsetof(FrameHeader, chromaDcCap) == 34);
static_assert(offsetof(FrameHeader, options) == 36);
static_assert(offsetof(FrameHeader, reserved37) == 37);
static_assert(offsetof(FrameHeader, tileColumnWidths) == 64);
static_assert(offsetof(FrameHeader, tileOffsets) == 128);
static_assert(offsetof(FrameHeader, lumaQuantMatrix) == 4224);
static_assert(offsetof(FrameHeader, chromaQuantMatrix) == 4352);
static_assert(offsetof(FrameHeader, reserved4416) == 4416);
static_assert(offsetof(FrameHeader, substreamCount) == 4590);
static_assert(offsetof(FrameHeader, codingMode) == 4591);
static_assert(offsetof(FrameHeader, noiseSeed) == 4592);

}  // namespace kestrix
