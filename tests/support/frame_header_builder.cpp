/*
 * Assembles a frame in memory: a fixed-size header with big-endian fields, then the tile payloads.
 * The setters only record values, without range checks, and return the builder for chaining; where
 * two of them write the same field, the later call wins. Build works out the tile height and
 * column widths if they were not given, fills the offset table as it appends payloads, and writes
 * the total size last. BuildValidated does the same but throws when the header is not accepted.
 */
#include "tests/support/frame_header_builder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace kestrix::test {

// The bytes must already exist: at() throws instead of growing the vector. 0x1234 is stored as
// 0x12, 0x34.
void PutBigEndian16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  bytes.at(offset) = static_cast<uint8_t>(value >> 8);
  bytes.at(offset + 1) = static_cast<uint8_t>(value);
}

void PutBigEndian32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  PutBigEndian16(bytes, offset, static_cast<uint16_t>(value >> 16));
  PutBigEndian16(bytes, offset + 2, static_cast<uint16_t>(value));
}

void PutBigEndian64(std::vector<uint8_t>& bytes, size_t offset, uint64_t value) {
  PutBigEndian32(bytes, offset, static_cast<uint32_t>(value >> 32));
  PutBigEndian32(bytes, offset + 4, static_cast<uint32_t>(value));
}

// Replaces both version and block shape, undoing earlier calls to Version or BlockShape. Mode 3
// becomes version 4 with shape 2; ModeForTable reverses this.
FrameHeaderBuilder& FrameHeaderBuilder::CodingMode(uint32_t mode) {
  if (mode == 0) {
    version_ = 2;
    blockShape_ = 0;
  } else {
    version_ = 4;
    blockShape_ = mode - 1;
  }
  return *this;
}

FrameHeaderBuilder& FrameHeaderBuilder::Version(uint8_t version) { version_ = version; return *this; }
FrameHeaderBuilder& FrameHeaderBuilder::BlockShape(uint32_t shape) { blockShape_ = shape; return *this; }
FrameHeaderBuilder& FrameHeaderBuilder::ResolutionReduction(uint32_t r) { reduction_ = r; return *this; }
FrameHeaderBuilder& FrameHeaderBuilder::DeblockLevel(uint32_t level) { deblockLevel_ = level; return *this; }
// Combined by OR with the flags from the other setters, so it can set bits but not clear them.
FrameHeaderBuilder& FrameHeaderBuilder::ExtraFlagBits(uint16_t bits) { extraFlagBits_ = bits; return *this; }

FrameHeaderBuilder& FrameHeaderBuilder::Frame(uint16_t width, uint16_t height) {
  width_ = width;
  height_ = height;
  return *this;
}

FrameHeaderBuilder& FrameHeaderBuilder::TileGrid(uint8_t columns, uint8_t rows) {
  columns_ = columns;
  rows_ = rows;
  return *this;
}

FrameHeaderBuilder& FrameHeaderBuilder::TileColumnWidths(std::vector<uint16_t> widths) {
  columnWidths_ = std::move(widths);
  return *this;
}

FrameHeaderBuilder& FrameHeaderBuilder::TileHeight(uint16_t height) { tileHeight_ = height; return *this; }
FrameHeaderBuilder& FrameHeaderBuilder::Quantiser(uint8_t q) { q_ = q; return *this; }

FrameHeaderBuilder& FrameHeaderBuilder::DcCaps(uint16_t luma, uint16_t chroma) {
  lumaCap_ = luma;
  chromaCap_ = chroma;
  return *this;
}

FrameHeaderBuilder& FrameHeaderBuilder::MatrixVariants(uint32_t luma, uint32_t chroma) {
  // Changes only the two variant bits and keeps the other options, whereas Options replaces the
  // whole byte, these bits included.
  options_ = static_cast<uint8_t>(options_ & ~(FrameHeader::kOptionLumaVariant | FrameHeader::kOptionChromaVariant));
  if (luma) options_ |= FrameHeader::kOptionLumaVariant;
  if (chroma) options_ |= FrameHeader::kOptionChromaVariant;
  return *this;
}

FrameHeaderBuilder& FrameHeaderBuilder::Options(uint8_t options) { options_ = options; return *this; }

FrameHeaderBuilder& FrameHeaderBuilder::LumaQuantMatrix(const std::array<int16_t, 64>& matrix) {
  lumaMatrix_ = matrix;
  return *this;
}

FrameHeaderBuilder& FrameHeaderBuilder::ChromaQuantMatrix(const std::array<int16_t, 32>& matrix) {
  chromaMatrix_ = matrix;
  return *this;
}

FrameHeaderBuilder& FrameHeaderBuilder::NoiseLevels(uint16_t luma, uint16_t chroma) {
  lumaNoise_ = luma;
  chromaNoise_ = chroma;
  return *this;
}

FrameHeaderBuilder& FrameHeaderBuilder::NoiseSeeds(uint64_t first, uint64_t second) {
  seeds_[0] = first;
  seeds_[1] = second;
  return *this;
}

FrameHeaderBuilder& FrameHeaderBuilder::DeblockWeights(const std::array<DeblockWeightPair, 4>& pairs) {
  weights_ = pairs;
  return *this;
}

FrameHeaderBuilder& FrameHeaderBuilder::TilePayload(uint32_t tileColumn, uint32_t tileRow, uint32_t substream,
                                                    std::vector<uint8_t> data) {
  // A second payload for the same position replaces the first. One outside the grid or the mode's
  // sub-streams is kept but does not reach the output, since Build looks up only positions in the
  // table.
  payloads_[{tileColumn, tileRow, substream}] = std::move(data);
  return *this;
}

uint32_t FrameHeaderBuilder::ModeForTable() const {
  // Versions 1 and 2 mean mode 0 whatever the block shape.
  return (version_ == 1 || version_ == 2) ? 0 : blockShape_ + 1;
}

uint32_t FrameHeaderBuilder::TileOffsetCount() const {
  return (ModeForTable() == 0 ? 1u : 4u) * columns_ * rows_;
}

uint32_t FrameHeaderBuilder::TileOffsetIndex(uint32_t tileColumn, uint32_t tileRow, uint32_t substream) const {
  const uint32_t slots = ModeForTable() == 0 ? 1u : 4u;
  // With 4 slots and 3 rows, column 1, sub-stream 2, row 1 gives 1 * 12 + 2 * 3 + 1 = 19.
  return tileColumn * (slots * rows_) + substream * rows_ + tileRow;
}

std::vector<uint8_t> FrameHeaderBuilder::Build() const {
  // Zero-filled, so header bytes that nothing below writes read as 0.
  std::vector<uint8_t> bytes(kFrameHeaderSize, 0);
  std::memcpy(bytes.data(), "ktrx", 4);
  bytes[offsetof(FrameHeader, version)] = version_;
  bytes[offsetof(FrameHeader, quantiserLevel)] = q_;
  bytes[offsetof(FrameHeader, tileColumns)] = columns_;
  bytes[offsetof(FrameHeader, tileRows)] = rows_;
  PutBigEndian16(bytes, offsetof(FrameHeader, frameWidth), width_);
  PutBigEndian16(bytes, offsetof(FrameHeader, frameHeight), height_);

  // Whole blocks of the block shape (block shape 3 has none: use shape 0's).
  static constexpr uint32_t kBlockWidth[4] = {16, 24, 24, 16};
  static constexpr uint32_t kBlockHeight[4] = {8, 12, 6, 8};
  // The mask keeps any recorded shape inside the four-entry tables.
  const uint32_t blockWidth = kBlockWidth[blockShape_ & 3];
  const uint32_t blockHeight = kBlockHeight[blockShape_ & 3];

  // A given height is used as it is, even 0. Otherwise whole blocks are shared out: 96 samples of
  // shape 0 in 5 rows give 12 / 5 = 2 blocks, or 16 samples. Zero rows give 0 instead of a
  // division by zero.
  const uint16_t tileHeight =
      tileHeight_ ? *tileHeight_
                  : static_cast<uint16_t>(rows_ ? (height_ / blockHeight) / rows_ * blockHeight : 0);
  PutBigEndian16(bytes, offsetof(FrameHeader, tileHeight), tileHeight);

  // Deblocking level sits in bits 1-2, block shape in bits 3-4, reduction in bits 8-9, each masked
  // so that it cannot spill into its neighbours. Level 2, shape 1 and reduction 1 give 4 + 8 + 256
  // = 0x10C.
  const uint16_t flags = static_cast<uint16_t>(extraFlagBits_ | (deblockLevel_ & 3) << 1 |
                                               (blockShape_ & 3) << 3 | (reduction_ & 3) << 8);
  PutBigEndian16(bytes, offsetof(FrameHeader, flags), flags);
  for (size_t k = 0; k < weights_.size(); ++k) {
    bytes[offsetof(FrameHeader, deblockWeights) + 2 * k] = weights_[k].neighbour;
    bytes[offsetof(FrameHeader, deblockWeights) + 2 * k + 1] = weights_[k].centre;
  }
  PutBigEndian16(bytes, offsetof(FrameHeader, lumaNoiseLevel), lumaNoise_);
  PutBigEndian16(bytes, offsetof(FrameHeader, chromaNoiseLevel), chromaNoise_);
  PutBigEndian16(bytes, offsetof(FrameHeader, lumaDcCap), lumaCap_);
  PutBigEndian16(bytes, offsetof(FrameHeader, chromaDcCap), chromaCap_);
  bytes[offsetof(FrameHeader, options)] = options_;

  std::vector<uint16_t> widths;
  if (columnWidths_) {
    widths = *columnWidths_;
  } else if (columns_ > 0) {
    // The last column takes the rest, including any partial block: 160 samples of shape 0 in 3
    // columns give 48, 48 and 64.
    const uint32_t perColumn = (width_ / blockWidth) / columns_ * blockWidth;
    widths.assign(columns_, static_cast<uint16_t>(perColumn));
    widths.back() = static_cast<uint16_t>(width_ - perColumn * (columns_ - 1u));
  }
  // Widths beyond the header's array are dropped, so they cannot overwrite the fields after it.
  for (size_t c = 0; c < std::min<size_t>(widths.size(), kMaxTileColumns); ++c) {
    PutBigEndian16(bytes, offsetof(FrameHeader, tileColumnWidths) + 2 * c, widths[c]);
  }

  for (size_t k = 0; k < lumaMatrix_.size(); ++k) {
    PutBigEndian16(bytes, offsetof(FrameHeader, lumaQuantMatrix) + 2 * k, static_cast<uint16_t>(lumaMatrix_[k]));
  }
  for (size_t k = 0; k < chromaMatrix_.size(); ++k) {
    PutBigEndian16(bytes, offsetof(FrameHeader, chromaQuantMatrix) + 2 * k,
                   static_cast<uint16_t>(chromaMatrix_[k]));
  }
  PutBigEndian64(bytes, offsetof(FrameHeader, noiseSeed), seeds_[0]);
  PutBigEndian64(bytes, offsetof(FrameHeader, noiseSeed) + 8, seeds_[1]);

  // Tile data in table order: columns outermost, then sub-streams, then rows.
  const uint32_t slots = ModeForTable() == 0 ? 1u : 4u;
  // Zero when the grid has no columns or no rows, in which case the loop, with its divisions by
  // rows_, does not run.
  const uint32_t count = TileOffsetCount();
  for (uint32_t index = 0; index < count; ++index) {
    // Undoes TileOffsetIndex: 19 with 4 slots and 3 rows gives column 19 / 12 = 1, sub-stream 6 %
    // 4 = 2 and row 1.
    const uint32_t column = index / (slots * rows_);
    const uint32_t substream = index / rows_ % slots;
    const uint32_t row = index % rows_;
    // Past the end of the table the offset is left out, but the payload is still appended.
    if (index < kMaxTileOffsets) {
      // Taken before the payload is appended, so it is where that payload starts. An entry without
      // one gets the same offset as the entry after it.
      PutBigEndian32(bytes, offsetof(FrameHeader, tileOffsets) + 4 * index, static_cast<uint32_t>(bytes.size()));
    }
    const auto found = payloads_.find({column, row, substream});
    if (found == payloads_.end()) continue;
    bytes.insert(bytes.end(), found->second.begin(), found->second.end());
    // Pads with zeros to a multiple of 8, so 13 bytes become 16 and 16 stay 16. The next payload
    // then starts on such a boundary.
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
  }
  // Only now is the size final; it counts header, payloads and padding.
  PutBigEndian32(bytes, offsetof(FrameHeader, bitstreamSize), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

FrameHeader FrameHeaderBuilder::BuildValidated() const {
  const std::vector<uint8_t> bytes = Build();
  FrameHeader header;
  // The bytes go in as built, with no swapping here. The payloads are not returned, but their size
  // counts in the length given to Validate.
  std::memcpy(&header, bytes.data(), sizeof header);
  if (!FrameHeader::Validate(header, bytes.size())) {
    throw std::logic_error("FrameHeaderBuilder: the configured header does not validate");
  }
  return header;
}

}  // namespace kestrix::test
