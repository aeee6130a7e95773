/*
 * Runs a tile kernel over every tile of a frame outside the full decoder. The constructor
 * validates the header, derives the block geometry and output sizes for the chosen table and
 * scale, and fills the state shared by all tiles. RunOn then builds a context per tile with
 * ContextOf, whose pointers lead into the output buffers, and collects the kernel's result and
 * final noise state.
 */
#include "tests/support/tile_job.h"

#include <stdexcept>

#include "isa/kernel_selection.h"
#include "isa/sse41_services.h"
#include "jobs/job_buffers.h"
#include "movie/frame_header.h"

namespace kestrix::test {
namespace {

struct BlockSize {
  uint32_t width, height;  // full-resolution plane-0 macroblock
  uint32_t diffWidth;      // full-resolution difference block width
};
// Modes 0 and 1 share the default case. A difference block has half the macroblock's height, which
// the Planar sizes below rely on.
BlockSize FullBlockOf(int codingMode) {
  switch (codingMode) {
    case 2: return {24, 12, 12};
    case 3: return {24, 6, 12};
    default: return {16, 8, 8};
  }
}

}  // namespace

TileJob::TileJob(std::vector<uint8_t> bitstream, const TileJobOptions& options)
    : options_(options), bitstream_(std::move(bitstream)) {
  // Must precede the cast, since reading the header of a shorter buffer would run past its end.
  if (bitstream_.size() < kFrameHeaderSize) throw std::invalid_argument("TileJob: no frame header");
  FrameHeader& header = *reinterpret_cast<FrameHeader*>(bitstream_.data());
  if (!FrameHeader::Validate(header, bitstream_.size())) throw std::invalid_argument("TileJob: header refused");
  // The cut follows validation, so the header can describe bytes that are no longer there. What
  // remains must still hold the header itself, which is read again below.
  if (options_.readableSize != 0 && options_.readableSize < bitstream_.size()) {
    bitstream_.resize(options_.readableSize);
    bitstream_.shrink_to_fit();
  }
  // Taken only now because shrinking may move the bytes.
  header_ = reinterpret_cast<const FrameHeader*>(bitstream_.data());

  const int mode = header_->codingMode;
  const BlockSize full = FullBlockOf(mode);
  blockWidth_ = full.width;
  blockHeight_ = full.height;
  blocksAcross_ = header_->frameWidth / full.width;
  blocksDown_ = header_->frameHeight / full.height;
  const ScaledBlockEntry& scaled = ScaledBlocks(mode, options_.scale);
  plane0Width_ = scaled.lumaWidth * blocksAcross_;
  plane0Height_ = scaled.lumaRows * blocksDown_;
  diffWidth_ = scaled.chromaColumns * blocksAcross_;
  diffHeight_ = scaled.chromaRows * blocksDown_;
  const size_t blocks = size_t{blocksAcross_} * blocksDown_;
  // Samples sizes the planes by stride and scaled height. Coefficients puts all records into plane
  // 0 and leaves the others empty. Planar uses full-resolution sizes whatever the scale.
  switch (options_.table) {
    case TileTable::Samples:
      plane0Values_ = size_t{Plane0Stride()} * plane0Height_;
      diffValues_ = size_t{DiffStride()} * diffHeight_;
      break;
    case TileTable::Coefficients:
      plane0Values_ = CoefficientRecordValues(mode, options_.scale) * blocks;
      diffValues_ = 0;
      break;
    case TileTable::Planar:
      plane0Values_ = size_t{header_->frameWidth} * header_->frameHeight;
      diffValues_ = size_t{full.diffWidth} * (full.height / 2) * blocks;
      break;
  }
  // Full scale has side data unless mode 0 carries no side bits; scale 1 has it only for modes 2
  // and 3, and other scales have none.
  const bool sideBuffer = options_.scale == 0 ? (mode != 0 || header_->SideInfoBits() != 0)
                                              : options_.scale == 1 && mode >= 2;
  sideBytes_ = options_.sideInfo && sideBuffer ? size_t{header_->DeblockSubIndex()} * blocks : 0;

  state_ = std::make_unique<DecodeJobState>();
  *state_ = DecodeJobState{};
  state_->noiseSeed[0] = header_->noiseSeed[0];
  state_->noiseSeed[1] = header_->noiseSeed[1];
  DecodeJobDescriptor descriptor{};
  descriptor.noiseFillEnabled = options_.noise ? 1 : 0;
  SSE41Services::Instance().FillKernelConstants(state_.get(), static_cast<uint32_t>(options_.scale), header_,
                                                &descriptor);
}

int TileJob::CodingMode() const { return header_->codingMode; }

TileJobOutput TileJob::FreshOutputs(uint16_t fill) const {
  TileJobOutput out;
  out.plane0.assign(plane0Values_, fill);
  out.planeA.assign(diffValues_, static_cast<int16_t>(fill));
  // A different fill from plane A, so that untouched values of the two planes can be told apart:
  // fill 0 leaves 0x0F0F here.
  out.planeB.assign(diffValues_, static_cast<int16_t>(fill ^ 0x0F0F));
  out.sideInfo.assign(sideBytes_, 0xEE);
  return out;
}

// The context points into `outputs`, whose vectors must not be resized or destroyed while it is in
// use.
TileContext TileJob::ContextOf(uint32_t column, uint32_t row, TileJobOutput& outputs) const {
  const FrameHeader& h = *header_;
  const int mode = h.codingMode;
  TileContext t{};
  uint32_t x = 0;
  // Column widths may differ, so the left edge is the sum of those before it.
  for (uint32_t c = 0; c < column; ++c) x += h.tileColumnWidths[c];
  const uint32_t y = row * h.tileHeight;
  t.tileX = static_cast<uint16_t>(x);
  t.tileY = static_cast<uint16_t>(y);
  t.tileWidth = h.tileColumnWidths[column];
  t.tileHeight = static_cast<uint16_t>(h.TileRowHeight(row));
  const uint32_t bx0 = x / blockWidth_, by0 = y / blockHeight_;
  t.tileBlocksAcross = static_cast<uint16_t>(t.tileWidth / blockWidth_);
  t.tileBlocksDown = static_cast<uint16_t>(t.tileHeight / blockHeight_);
  // Index in the whole frame, not the tile: with 16 blocks across in mode 0, a tile at x 64, y 32
  // starts at 16 * 4 + 4 = 68.
  t.firstBlock = blocksAcross_ * by0 + bx0;
  t.deblockBits = static_cast<uint8_t>(h.SideInfoBits());
  // Rounds up to whole bytes, so 9 bits take 2.
  t.deblockBytes = static_cast<uint8_t>((t.deblockBits + 7) / 8);
  t.deblockData = outputs.sideInfo.empty() ? nullptr : outputs.sideInfo.data() + size_t{t.firstBlock} * t.deblockBytes;
  t.header = header_;
  t.noiseState[0] = state_->noiseSeed[0];
  // Gives tiles different noise from the same seed; column 1, row 2 mixes in 34 in each 16-bit
  // part. Keys are distinct while rows stay below 32.
  t.noiseState[1] = state_->noiseSeed[1] ^ (uint64_t{column * 32 + row} * 0x0001000100010001ull);
  for (uint32_t p = 0; p < h.substreamCount && p < 4; ++p) {
    FrameHeader::GetTileExtent(h, &t.substreamOffset[p], &t.substreamSize[p], p, column, row);
  }
  t.blocksAcross = static_cast<uint16_t>(blocksAcross_);
  t.frameWidth = h.frameWidth;
  t.diffPlaneWidth = static_cast<uint16_t>(FullBlockOf(mode).diffWidth * blocksAcross_);
  t.plane0Stride = static_cast<uint16_t>(Plane0Stride());
  t.diffStride = static_cast<uint16_t>(DiffStride());
  t.bitstreamSize = static_cast<uint32_t>(bitstream_.size());
  t.tileColumn = static_cast<uint16_t>(column);
  t.tileRow = static_cast<uint16_t>(row);

  const ScaledBlockEntry& scaled = ScaledBlocks(mode, options_.scale);
  switch (options_.table) {
    case TileTable::Samples:
      t.plane0 = outputs.plane0.data() + size_t{by0} * scaled.lumaRows * Plane0Stride() + size_t{bx0} * scaled.lumaWidth;
      t.planeA = outputs.planeA.data() + size_t{by0} * scaled.chromaRows * DiffStride() +
                 size_t{bx0} * scaled.chromaColumns;
      // Plane B has plane A's layout, so the same offset applies.
      t.planeB = outputs.planeB.data() + (t.planeA - outputs.planeA.data());
      break;
    case TileTable::Coefficients:
      // planeA and planeB stay null here, matching their empty buffers.
      t.plane0 = outputs.plane0.data() + size_t{t.firstBlock} * CoefficientRecordValues(mode, options_.scale);
      break;
    case TileTable::Planar: {
      const size_t diffBlock = size_t{FullBlockOf(mode).diffWidth} * (blockHeight_ / 2);
      // Blocks lie one after another: in mode 0 at width 256, block column 4 of block row 1 starts
      // at (256 + 64) * 8 = 2560.
      t.plane0 = outputs.plane0.data() + (size_t{h.frameWidth} * by0 + size_t{blockWidth_} * bx0) * blockHeight_;
      t.planeA = outputs.planeA.data() + size_t{t.firstBlock} * diffBlock;
      t.planeB = outputs.planeB.data() + size_t{t.firstBlock} * diffBlock;
      break;
    }
  }
  return t;
}

TileJobOutput TileJob::Run(TileDecode kernel, uint16_t fill) const { return RunOn(kernel, FreshOutputs(fill)); }

// Takes the buffers by value, so a caller can pass in an earlier run's output; its planes are
// kept, but the per-tile lists start afresh.
TileJobOutput TileJob::RunOn(TileDecode kernel, TileJobOutput outputs) const {
  outputs.noiseStates.clear();
  outputs.results.clear();
  for (uint32_t row = 0; row < header_->tileRows; ++row) {
    for (uint32_t column = 0; column < header_->tileColumns; ++column) {
      TileContext context = ContextOf(column, row, outputs);
      // Results are in raster order, so a tile's entry is at row * tileColumns + column.
      outputs.results.push_back(kernel(&context, state_.get(), bitstream_.data()));
      // Read after the call, so it records the state the kernel left behind.
      outputs.noiseStates.push_back({context.noiseState[0], context.noiseState[1]});
    }
  }
  return outputs;
}

}  // namespace kestrix::test
