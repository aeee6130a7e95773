#pragma once
// A decode job for the tile kernels without the scheduler: validates a frame
// bitstream, fills the job state's constants, lays out the outputs of one
// kernel table at one scale in exactly sized buffers (so AddressSanitizer
// sees any access past them) and builds each tile's context as the tile task
// does. Any kernel of the chosen table and scale can then run over every tile.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "kestrix_simd_services.h"
#include "jobs/decode_job_state.h"
#include "jobs/tile_context.h"

namespace kestrix::test {

enum class TileTable { Samples, Coefficients, Planar };  // tables C, D, E

struct TileJobOptions {
  int scale = 0;
  TileTable table = TileTable::Samples;
  bool noise = true;
  // Extra samples at the end of every plane row (table C), for stride checks.
  uint32_t stridePadding = 0;
  // Keep a side-information buffer where the scheduler would have one.
  bool sideInfo = true;
  // Bytes of the bitstream buffer handed to the kernels (0: the whole copy).
  uint64_t readableSize = 0;
};

// What every tile of a job left behind.
struct TileJobOutput {
  std::vector<uint16_t> plane0;  // table C: plane 0; tables D, E: the coefficient values (as u16)
  std::vector<int16_t> planeA;
  std::vector<int16_t> planeB;
  std::vector<uint8_t> sideInfo;
  std::vector<std::array<uint64_t, 2>> noiseStates;  // per tile, after the kernel
  std::vector<bool> results;                         // per tile
  bool operator==(const TileJobOutput&) const = default;
};

class TileJob {
 public:
  // `bitstream` as the encoder built it (big-endian header); throws when its
  // header does not validate.
  TileJob(std::vector<uint8_t> bitstream, const TileJobOptions& options);

  const FrameHeader& Header() const { return *header_; }
  const DecodeJobState& State() const { return *state_; }
  int CodingMode() const;

  // Geometry of the outputs at the job's scale.
  uint32_t Plane0Width() const { return plane0Width_; }
  uint32_t Plane0Height() const { return plane0Height_; }
  uint32_t Plane0Stride() const { return plane0Width_ + options_.stridePadding; }
  uint32_t DiffWidth() const { return diffWidth_; }
  uint32_t DiffHeight() const { return diffHeight_; }
  uint32_t DiffStride() const { return diffWidth_ + options_.stridePadding; }
  uint32_t BlocksAcross() const { return blocksAcross_; }
  uint32_t BlocksDown() const { return blocksDown_; }

  // Runs `kernel` over every tile on fresh outputs filled with `fill`.
  TileJobOutput Run(TileDecode kernel, uint16_t fill = 0x5A5A) const;
  // The same with outputs given (for kernels that leave parts unwritten).
  TileJobOutput RunOn(TileDecode kernel, TileJobOutput outputs) const;

  // The context of tile (column, row) over the given outputs.
  TileContext ContextOf(uint32_t column, uint32_t row, TileJobOutput& outputs) const;
  TileJobOutput FreshOutputs(uint16_t fill) const;

 private:
  TileJobOptions options_;
  std::vector<uint8_t> bitstream_;
  const FrameHeader* header_ = nullptr;
  std::unique_ptr<DecodeJobState> state_;
  uint32_t blockWidth_ = 0, blockHeight_ = 0;  // full-resolution macroblock
  uint32_t blocksAcross_ = 0, blocksDown_ = 0;
  uint32_t plane0Width_ = 0, plane0Height_ = 0, diffWidth_ = 0, diffHeight_ = 0;
  size_t plane0Values_ = 0, diffValues_ = 0, sideBytes_ = 0;
};

}  // namespace kestrix::test
