#pragma once
// Builds frame bitstreams whose header passes FrameHeader::Validate: the
// big-endian 4608-byte header, the tile offset table and the tile data.
//
//   auto bits = FrameHeaderBuilder().CodingMode(2).Frame(1920, 1080)
//                   .TileGrid(4, 2).Quantiser(12).Build();
//
// Defaults: version 4, coding mode 1, a 128 x 64 frame in one tile, q 0,
// caps 65535 / 256, no noise, zero seeds, all tile sub-streams empty. Tile
// column widths and the tile height, unless set, are derived at Build() from
// the frame size, the grid and the block shape: whole blocks, spread evenly,
// the last column and row taking the remainder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "movie/frame_header.h"

namespace kestrix::test {

void PutBigEndian16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void PutBigEndian32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
void PutBigEndian64(std::vector<uint8_t>& bytes, size_t offset, uint64_t value);

class FrameHeaderBuilder {
 public:
  FrameHeaderBuilder() = default;

  // Coding mode 0 selects version 2 and block shape 0; modes 1-3 select
  // version 4 with block shape mode - 1. Mode 3 needs a resolution reduction
  // of at least 1 to validate.
  FrameHeaderBuilder& CodingMode(uint32_t mode);
  // Raw version byte (1, 2 and 4 validate); does not touch the block shape.
  FrameHeaderBuilder& Version(uint8_t version);
  FrameHeaderBuilder& BlockShape(uint32_t shape);
  FrameHeaderBuilder& ResolutionReduction(uint32_t reduction);
  FrameHeaderBuilder& DeblockLevel(uint32_t level);
  // Bits of the flags word that carry no meaning, for round-trip checks.
  FrameHeaderBuilder& ExtraFlagBits(uint16_t bits);

  FrameHeaderBuilder& Frame(uint16_t width, uint16_t height);
  FrameHeaderBuilder& TileGrid(uint8_t columns, uint8_t rows);
  FrameHeaderBuilder& TileColumnWidths(std::vector<uint16_t> widths);
  FrameHeaderBuilder& TileHeight(uint16_t height);

  FrameHeaderBuilder& Quantiser(uint8_t q);
  FrameHeaderBuilder& DcCaps(uint16_t luma, uint16_t chroma);
  FrameHeaderBuilder& MatrixVariants(uint32_t luma, uint32_t chroma);
  FrameHeaderBuilder& Options(uint8_t options);
  // Coding mode 0 matrices, row by row.
  FrameHeaderBuilder& LumaQuantMatrix(const std::array<int16_t, 64>& matrix);
  FrameHeaderBuilder& ChromaQuantMatrix(const std::array<int16_t, 32>& matrix);

  FrameHeaderBuilder& NoiseLevels(uint16_t luma, uint16_t chroma);
  FrameHeaderBuilder& NoiseSeeds(uint64_t first, uint64_t second);
  FrameHeaderBuilder& DeblockWeights(const std::array<DeblockWeightPair, 4>& pairs);

  // Data of one sub-stream of one tile; padded with zeros to a multiple of 8
  // in the bitstream. Sub-streams without data are empty extents; data for a
  // slot the offset table does not have (sub-stream 1-3 in coding mode 0, a
  // tile outside the grid) is left out.
  FrameHeaderBuilder& TilePayload(uint32_t tileColumn, uint32_t tileRow, uint32_t substream,
                                  std::vector<uint8_t> data);

  // The whole bitstream: header (big-endian, as stored in a file) followed by
  // the tile data in offset-table order.
  std::vector<uint8_t> Build() const;
  // Build() run through FrameHeader::Validate; throws std::logic_error when
  // the builder's settings do not validate.
  FrameHeader BuildValidated() const;

  // Index in the tile offset table of one sub-stream of one tile.
  uint32_t TileOffsetIndex(uint32_t tileColumn, uint32_t tileRow, uint32_t substream) const;
  uint32_t TileOffsetCount() const;

 private:
  uint32_t ModeForTable() const;

  uint8_t version_ = 4;
  uint32_t blockShape_ = 0;
  uint32_t reduction_ = 0;
  uint32_t deblockLevel_ = 0;
  uint16_t extraFlagBits_ = 0;
  uint16_t width_ = 128;
  uint16_t height_ = 64;
  uint8_t columns_ = 1;
  uint8_t rows_ = 1;
  std::optional<std::vector<uint16_t>> columnWidths_;
  std::optional<uint16_t> tileHeight_;
  uint8_t q_ = 0;
  uint16_t lumaCap_ = 65535;
  uint16_t chromaCap_ = 256;
  uint8_t options_ = 0;
  std::array<int16_t, 64> lumaMatrix_ = Filled<64>(16);
  std::array<int16_t, 32> chromaMatrix_ = Filled<32>(16);
  uint16_t lumaNoise_ = 0;
  uint16_t chromaNoise_ = 0;
  uint64_t seeds_[2] = {0, 0};
  std::array<DeblockWeightPair, 4> weights_ = {{{4, 8}, {4, 8}, {4, 8}, {4, 8}}};
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::vector<uint8_t>> payloads_;

  template <size_t N>
  static std::array<int16_t, N> Filled(int16_t value) {
    std::array<int16_t, N> a;
    a.fill(value);
    return a;
  }
};

}  // namespace kestrix::test
