#include "scheduler_fixture.h"

#include <cstring>
#include <random>
#include <stdexcept>

#include "jobs/decode_job_state.h"
#include "support/frame_encoder.h"
#include "support/frame_header_builder.h"

namespace kestrix::test {

bool NoTileDecode(TileContext*, const DecodeJobState*, const uint8_t*) { return true; }
void NoRowKernel(uint8_t*, const FrameProcessingConstants*, const uint16_t*, const int16_t*, const int16_t*,
                 const uint32_t*, uint16_t, uint16_t, uint16_t, const float*, uint32_t) {}

uint32_t FakeSimdServices::GetInstructionSet() {
  std::lock_guard guard(lock_);
  calls_.push_back("instruction set");
  return instructionSet;
}

void FakeSimdServices::FillKernelConstants(DecodeJobState* job, uint32_t, const FrameHeader*,
                                           const DecodeJobDescriptor*) {
  std::lock_guard guard(lock_);
  calls_.push_back("kernel constants");
  // Leaves a fixed mark in the job, so it shows there as well as in the call log that this step
  // ran.
  job->noiseFill[0][0] = 0x1234;
}

TileDecode FakeSimdServices::SelectTileDecoder(uint8_t, int32_t, const FrameHeader*) {
  std::lock_guard guard(lock_);
  calls_.push_back("tile decoder");
  return tileDecode;
}

RowKernel FakeSimdServices::SelectRowKernel(uint32_t, uint32_t, int32_t, const FrameProcessingConstants*, uint8_t,
                                            uint32_t) {
  std::lock_guard guard(lock_);
  calls_.push_back("row kernel");
  return rowKernel;
}

std::vector<std::string> FakeSimdServices::Calls() {
  std::lock_guard guard(lock_);
  return calls_;
}

// Parts are counted per job address and in total. One failed part makes allOk_ false for good,
// since it is only ever combined with and.
void CountingSink::PartDone(bool ok, Job* job) {
  std::lock_guard guard(lock_);
  ++parts_[job];
  ++total_;
  allOk_ = allOk_ && ok;
  changed_.notify_all();
}

// Waits without a time limit for the running total, which is not reset between waits; a second
// batch of 4 after a first of 4 needs a count of 8.
void CountingSink::WaitForTotal(int count) {
  std::unique_lock lock(lock_);
  changed_.wait(lock, [&] { return total_ >= count; });
}

int CountingSink::Total() {
  std::lock_guard guard(lock_);
  return total_;
}

int CountingSink::CountFor(const Job* job) {
  std::lock_guard guard(lock_);
  auto it = parts_.find(job);
  // Uses find, because operator[] would add an entry for a job that has had no part done.
  return it == parts_.end() ? 0 : it->second;
}

bool CountingSink::AllOk() {
  std::lock_guard guard(lock_);
  return allOk_;
}

// The order matters: the header gives the crop, the crop gives the buffer sizes, and the
// descriptor takes its pointers last, once the vectors have their final size. Resizing a vector
// later would leave the descriptor pointing at freed memory.
SchedulerFrame::SchedulerFrame(const SchedulerFrameOptions& o, std::vector<uint8_t> bitstream) {
  FrameHeaderBuilder builder;
  builder.CodingMode(o.codingMode).ResolutionReduction(o.reduction).DeblockLevel(o.deblockLevel);
  builder.Frame(o.width, o.height).TileGrid(o.tileColumns, o.tileRows);
  if (o.tileHeight) builder.TileHeight(o.tileHeight);
  // A bitstream passed in replaces the built one entirely, so the size, tile and coding options
  // then have no effect on the header.
  bitstream_ = bitstream.empty() ? builder.Build() : std::move(bitstream);
  header_ = std::make_unique<FrameHeader>();
  std::memcpy(header_.get(), bitstream_.data(), sizeof(FrameHeader));
  if (!FrameHeader::Validate(*header_, bitstream_.size())) throw std::logic_error("frame header does not validate");

  const ScaledCrop scaled = GetScaledCropRect(*header_, o.crop, 0);
  CropRect crop = scaled.rect;
  // A width of 0xFFFFFFFF keeps the rectangle computed from the header; any other crop is used
  // exactly as given.
  if (o.crop.width != 0xFFFFFFFFu) crop = o.crop;
  crop_[0] = crop.x;
  crop_[1] = crop.y;
  crop_[2] = crop.width;
  crop_[3] = crop.height;
  const FrameBufferSizes sizes = GetFrameBufferSizes(*header_, 0x0F, o.scaleIndex, o.resourceFormat, crop);
  decoded_.assign(sizes.decodedBytes, 0);
  processed_.assign(sizes.processedBytes, 0);
  if (o.lut3dSize) lut_.assign(size_t{o.lut3dSize} * o.lut3dSize * o.lut3dSize * 3, 0.5f);

  setup_ = std::make_unique<ColourSetupCacheSlot>();
  // Clears the whole slot first, so fields not set below are zero; saturation and gains then get
  // 1, as zero would wipe out the colour or the image.
  std::memset(static_cast<void*>(setup_.get()), 0, sizeof(ColourSetupCacheSlot));
  setup_->setup.saturation = 1.0f;
  for (float& gain : setup_->setup.whiteBalanceGains) gain = 1.0f;
  setup_->serial = o.colourSetupSerial;

  DecodeJobDescriptor& d = descriptor_;
  d.frameHeader = header_.get();
  d.cropRect = crop_;
  // An empty buffer gets a null pointer, as the LUT does when lut3dSize is 0. The buffers are
  // marked borrowed because the frame's own members keep the memory.
  auto set = [](JobBuffer& buffer, void* pointer, size_t size) {
    buffer.pointer = size ? pointer : nullptr;
    buffer.sizeBytes = static_cast<uint32_t>(size);
    buffer.ownership = JobBufferOwnership::Borrowed;
  };
  set(d.buffers.bitstream, bitstream_.data(), bitstream_.size());
  set(d.buffers.decodedCpu, decoded_.data(), decoded_.size());
  set(d.buffers.processedCpu, processed_.data(), processed_.size());
  set(d.buffers.post3DLutCpu, lut_.data(), lut_.size() * sizeof(float));
  d.resourceFormat = o.resourceFormat;
  d.scaleIndex = static_cast<uint32_t>(o.scaleIndex);
  d.lut3dSize = o.lut3dSize;
  d.framePassEnabled = 1;
  d.noiseFillEnabled = 1;
}

// The seed drives the levels, the side information and the noise seeds, so the same arguments give
// the same macroblocks in the same build.
std::vector<uint8_t> EncodeRandomMode0Frame(uint16_t width, uint16_t height, uint8_t tileColumns, uint8_t tileRows,
                                            uint32_t deblockLevel, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int32_t> dc(-4500, -2500), ac(-6, 6);
  // One entry covers 16 x 8 pixels: a 64 x 32 frame has 4 x 4 = 16 of them. Division rounds down,
  // so sizes should be multiples of 16 and 8.
  std::vector<Mode0MacroblockLevels> macroblocks(size_t{width / 16u} * (height / 8u));
  for (Mode0MacroblockLevels& mb : macroblocks) {
    mb.y0[0] = dc(random);
    mb.y1[0] = dc(random);
    mb.a[0] = ac(random);
    mb.b[0] = ac(random);
    // Only the first six levels of y0 and y1 are set here, the first from the wide dc range and
    // five from the small ac range; a and b get one level each.
    for (int i = 1; i < 6; ++i) {
      mb.y0[i] = ac(random);
      mb.y1[i] = ac(random);
    }
    // Keeps four random bits per deblock level: level 2 masks with 0xFF, level 0 leaves nothing.
    // The level must stay below 8, or the 32-bit shift is undefined.
    mb.sideInfo = static_cast<uint32_t>(random()) & ((1u << (4 * deblockLevel)) - 1);
  }
  FrameHeaderBuilder builder;
  builder.Quantiser(8).NoiseSeeds(seed, ~seed);
  return EncodeMode0Frame(builder, width, height, macroblocks, tileColumns, tileRows, deblockLevel);
}

DecodeGeometry SchedulerFrame::Geometry() const {
  DecodeGeometry g;
  // Uses the same scale, header and crop as the descriptor, so the result matches the job this
  // frame describes.
  BuildDecodeGeometry(&g, static_cast<int32_t>(descriptor_.scaleIndex), *header_,
                      CropRect{crop_[0], crop_[1], crop_[2], crop_[3]});
  return g;
}

}  // namespace kestrix::test
