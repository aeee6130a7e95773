// Feeds mutated frame headers, crops, flags and buffer sizes to the job
// scheduler with kernels that touch exactly what the scheduler tells them
// they own (their tile's samples, records and sub-streams; the rows around a
// band and its output rows). Every buffer is allocated at its stated size,
// so a submission accepted with too small a buffer shows as an overflow.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/seeds.h"
#include "isa/kernel_selection.h"
#include "jobs/decode_buffer_layout.h"
#include "jobs/decode_geometry.h"
#include "jobs/decode_job_state.h"
#include "jobs/job_scheduler.h"
#include "jobs/tile_context.h"
#include "tests/support/frame_header_builder.h"
#include "tests/support/scheduler_fixture.h"

namespace {

using namespace kestrix;

// The row-kernel signature carries no pixel size, so the entry point stores it here before each
// submission. It is atomic because kernels may run on the scheduler's threads.
std::atomic<uint32_t> g_bytesPerPixel{0};
// Takes the sum of the bitstream reads, so that the compiler can't drop them as unused.
std::atomic<uint32_t> g_sink{0};

// Stands in for a tile decoder: it reads the sub-streams and fills what the tile owns in the job's
// layout. A job whose header and scale have no block sizes must not get this far, so that case
// traps.
bool TouchingTile(TileContext* tile, const DecodeJobState* state, const uint8_t* bitstream) {
  const FrameHeader& header = *tile->header;
  BlockSizes s;
  if (!GetBlockSizes(header, static_cast<int32_t>(state->scaleIndex), &s)) __builtin_trap();
  uint32_t sum = 0;
  for (int p = 0; p < 4; ++p) {
    for (uint32_t i = 0; i < tile->substreamSize[p]; ++i) sum += bitstream[tile->substreamOffset[p] + i];
  }
  for (uint32_t by = 0; by < tile->tileBlocksDown; ++by) {
    for (uint32_t bx = 0; bx < tile->tileBlocksAcross; ++bx) {
      // Blocks are numbered with the pitch blocksAcross, not the tile's own width: with 30 blocks
      // across, by 1 and bx 2 give block 32.
      const size_t block = size_t{by} * tile->blocksAcross + bx;
      if (tile->deblockData) std::memset(tile->deblockData + block * tile->deblockBytes, 1, tile->deblockBytes);
      switch (DecodeLayoutKindOf(state->jobFlags)) {
        case DecodeLayoutKind::Planes:
          for (uint32_t y = 0; y < s.scaledHeight; ++y) {
            for (uint32_t x = 0; x < s.scaledWidth; ++x) {
              // The size_t factor keeps the row offset from wrapping at 32 bits when a patched
              // header gives large sizes.
              tile->plane0[(by * s.scaledHeight + y) * size_t{tile->plane0Stride} + bx * s.scaledWidth + x] = 1;
            }
          }
          for (uint32_t y = 0; y < s.scaledDiffHeight; ++y) {
            for (uint32_t x = 0; x < s.scaledDiffWidth; ++x) {
              const size_t at = (by * s.scaledDiffHeight + y) * size_t{tile->diffStride} + bx * s.scaledDiffWidth + x;
              tile->planeA[at] = 1;
              tile->planeB[at] = 1;
            }
          }
          break;
        case DecodeLayoutKind::PluginRecords: {
          const uint32_t values = CoefficientRecordValues(header.codingMode, state->scaleIndex);
          std::memset(tile->plane0 + block * values, 1, values * sizeof(uint16_t));
          break;
        }
        case DecodeLayoutKind::Coefficients: {
          // A full block row holds frameWidth * height samples, and each block inside it is
          // contiguous. With a frame width of 480 and 16x8 blocks, by 1 and bx 2 give (480 + 32) *
          // 8 = 4096. This layout uses the unscaled block sizes.
          uint16_t* first = tile->plane0 + (size_t{header.frameWidth} * by + size_t{s.width} * bx) * s.height;
          std::memset(first, 1, size_t{s.width} * s.height * sizeof(uint16_t));
          const size_t diffBlock = size_t{s.diffWidth} * s.diffHeight;
          std::memset(tile->planeA + block * diffBlock, 1, diffBlock * sizeof(int16_t));
          std::memset(tile->planeB + block * diffBlock, 1, diffBlock * sizeof(int16_t));
          break;
        }
      }
    }
  }
  g_sink += sum;
  return true;
}

// Reads plane 0 and plane B around the band as the row kernels' input stage
// does (a row above, two below, a sample left, nine right) and writes the
// band's output rows.
void TouchingRows(uint8_t* out, const FrameProcessingConstants* c, const uint16_t* plane0, const int16_t*,
                  const int16_t* planeB, const uint32_t* rect, uint16_t stride, uint16_t firstRow, uint16_t rowCount,
                  const float* lut, uint32_t lutSize) {
  uint32_t sum = 0;
  // Signed 64-bit bounds let a band at row 0 or a crop at column 0 really reach index -1. For
  // firstRow 8 and rowCount 4 the rows read are 7 to 13.
  for (int64_t y = int64_t{firstRow} - 1; y < int64_t{firstRow} + rowCount + 2; ++y) {
    for (int64_t x = int64_t{rect[0]} - 1; x < int64_t{rect[0]} + rect[2] + 9; ++x) sum += plane0[y * stride + x];
  }
  // The stride argument is plane 0's, so the difference planes' stride is rebuilt from the
  // constants: a crop 100 wide at x 4 gives 108.
  const int64_t diffStride = c->diffRectWidth + 2 * int64_t{c->diffRectX};
  // Maps the band to difference rows relative to the crop: firstRow 24, crop y 8, divisor 2 and
  // diffRectY 4 give (24 - 8) / 2 + 4 = 12.
  const int64_t dy0 = (firstRow - int64_t{rect[1]}) / c->diffRowDivisor + c->diffRectY;
  const int64_t dy1 = (firstRow + int64_t{rowCount} - rect[1]) / c->diffRowDivisor + c->diffRectY;
  for (int64_t y = dy0 - 1; y < dy1 + 2; ++y) {
    for (int64_t x = c->diffRectX - 1; x < c->diffRectX + c->diffRectWidth + 8; ++x) sum += planeB[y * diffStride + x];
  }
  // One load of the last float is enough to show a short lattice: for size 17 that is index 14738.
  if (lut) sum += static_cast<uint32_t>(lut[size_t{lutSize} * lutSize * lutSize * 3 - 1]);
  // Output rows are packed without padding and start at the crop's first row. Storing the sum in
  // them also keeps the reads above alive.
  const size_t rowBytes = size_t{rect[2]} * g_bytesPerPixel.load();
  for (uint32_t y = firstRow; y < uint32_t{firstRow} + rowCount; ++y) {
    std::memset(out + (y - rect[1]) * rowBytes, static_cast<int>(sum), rowBytes);
  }
}

// The first 40 bytes of an input, copied in as they are. In mode, bits 0-1 are the coding mode,
// bits 2-3 the deblock level, and the bits from 4 up the resolution reduction. The crop is x, y,
// width, height.
struct Control {
  uint8_t mode;
  uint8_t flags;
  uint8_t scale;
  uint8_t format;
  uint8_t lut;
  uint8_t columns;
  uint8_t rows;
  uint8_t framePassEnabled;
  uint32_t crop[4];
  int32_t sizeDelta[4];  // decoded, processed, bitstream, LUT
};
static_assert(sizeof(Control) == 40, "the seeds are written byte by byte");

constexpr uint32_t kFormats[10] = {0x72676261, 0x62677261, 0x3136696c, 0x3136616c, 0x31366c61,
                                   0x3136706c, 0x66333273, 0x66333270, 0x66333261, 0x12345678};

// Leaves format, LUT and size deltas at zero, so each buffer gets exactly its computed size and
// there is no lattice. For mode 3 the crop starts at x 12 and is 432 by 216.
std::vector<uint8_t> Seed(uint8_t mode, uint8_t flags, uint8_t scale, uint32_t cropY) {
  Control c{};
  c.mode = mode;
  c.flags = flags;
  c.scale = scale;
  c.columns = 3;
  c.rows = 2;
  c.framePassEnabled = 1;
  const uint32_t halfBlock = (mode & 3) >= 2 ? 12 : 8;
  const uint32_t block = (mode & 3) == 2 ? 12 : (mode & 3) == 3 ? 6 : 8;
  c.crop[0] = halfBlock;
  c.crop[1] = cropY;
  c.crop[2] = 480 - 4 * halfBlock;
  c.crop[3] = 240 - 4 * block;
  std::vector<uint8_t> bytes(sizeof(Control));
  std::memcpy(bytes.data(), &c, sizeof(c));
  return bytes;
}

// One scheduler serves all inputs. The services and the sink are static because it is handed their
// addresses, and it is never deleted, so no destructor runs for it at exit.
JobScheduler& Scheduler() {
  static test::FakeSimdServices services;
  static test::CountingSink sink;
  static JobScheduler* scheduler = [] {
    services.tileDecode = TouchingTile;
    services.rowKernel = TouchingRows;
    auto* s = new JobScheduler(2);
    s->SetOwner(&sink);
    s->SetSimdServices(&services);
    return s;
  }();
  return *scheduler;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!fuzz::SeedsWanted()) return 0;
  fuzz::WriteSeed("scheduler_mode0", Seed(0, 0x0F, 0, 8));
  fuzz::WriteSeed("scheduler_mode2_framepass", Seed(2 | 2 << 2, 0x0F, 1, 12));
  fuzz::WriteSeed("scheduler_mode3_quarter", Seed(3 | 1 << 4, 0x0F, 2, 6));
  fuzz::WriteSeed("scheduler_records", Seed(1, 0x01, 1, 8));
  fuzz::WriteSeed("scheduler_coefficients", Seed(0, 0x81, 0, 8));
  // Plane layout alone (no working bit) with a decode buffer sized for
  // quarter scale and a half-scale decode: once overran the buffer.
  fuzz::WriteSeed("scheduler_plane_layout_only_short_buffer",
                  {0x0f, 0x02, 0x06, 0x00, 0x03, 0x13, 0x02, 0x01, 0x0c, 0x00, 0x00, 0x00, 0x06, 0x00,
                   0x00, 0x00, 0xb0, 0x01, 0x00, 0x00, 0xd8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(Control)) return 0;
  Control c;
  std::memcpy(&c, data, sizeof(c));
  // Mode 3 gets a reduction of 1 to 3, modes 1 and 2 get 0 to 3, and mode 0 is forced to 0 below.
  // A mode byte of 0x13 means mode 3, reduction 2, deblock level 0.
  const uint32_t mode = c.mode & 3, reduction = mode == 3 ? 1 + (c.mode >> 4) % 3 : (c.mode >> 4) % 4;
  test::FrameHeaderBuilder builder;
  builder.CodingMode(mode).ResolutionReduction(mode == 0 ? 0 : reduction).DeblockLevel((c.mode >> 2) & 3);
  builder.Frame(480, 240).TileGrid(static_cast<uint8_t>(1 + c.columns % 5), static_cast<uint8_t>(1 + c.rows % 5));
  builder.TilePayload(0, 0, 0, std::vector<uint8_t>(16, 3));
  std::vector<uint8_t> bitstream;
  FrameHeader header;
  try {
    bitstream = builder.Build();
    header = builder.BuildValidated();
  } catch (...) {
    return 0;
  }
  // The rest of the input patches the validated header: (offset, value) pairs.
  auto* headerBytes = reinterpret_cast<uint8_t*>(&header);
  // Each patch takes three bytes: a little-endian offset, wrapped to stay inside the header, and
  // the new value. One or two bytes left over are ignored. The bitstream keeps the unpatched
  // header.
  for (size_t i = sizeof(Control); i + 3 <= size; i += 3) {
    const uint32_t offset = (data[i] | uint32_t{data[i + 1]} << 8) % sizeof(FrameHeader);
    headerBytes[offset] = data[i + 2];
  }
  const uint32_t format = kFormats[c.format % 10];
  const uint32_t lutSize = c.lut % 8 == 7 ? 17 : c.lut % 8;
  // The remainder keeps the sign of delta, so a size moves by at most 65535 either way. The clamp
  // turns a negative result into 0 and caps what a patched header can make the target allocate.
  auto sized = [](uint64_t base, int32_t delta) -> size_t {
    const int64_t bytes = static_cast<int64_t>(base) + delta % 65536;
    return static_cast<size_t>(std::clamp<int64_t>(bytes, 0, int64_t{1} << 26));
  };
  const CropRect crop{c.crop[0], c.crop[1], c.crop[2], c.crop[3]};
  // Sizes are computed for flags 0x0F and scale & 3, while the job below uses the input's flags
  // and scale % 5, so the two can disagree. A scale byte of 6 sizes the buffers for index 2 but
  // submits index 1, which needs more room.
  const FrameBufferSizes sizes = GetFrameBufferSizes(header, 0x0F, c.scale & 3, format, crop);
  std::vector<uint8_t> decoded(sized(sizes.decodedBytes, c.sizeDelta[0]));
  std::vector<uint8_t> processed(sized(sizes.processedBytes, c.sizeDelta[1]));
  bitstream.resize(sized(bitstream.size(), c.sizeDelta[2] % 64));
  std::vector<float> lut(sized(uint64_t{lutSize} * lutSize * lutSize * 3, c.sizeDelta[3] % 16));

  auto setup = std::make_unique<ColourSetupCacheSlot>();
  std::memset(static_cast<void*>(setup.get()), 0, sizeof(*setup));
  setup->setup.saturation = 1.0f;
  setup->serial = 1;

  DecodeJobDescriptor d{};
  d.frameHeader = &header;
  d.cropRect = c.crop;
  // An empty buffer is passed as null, whatever data() returns. The 32-bit size can't overflow:
  // the largest, 2^26 floats, is 2^28 bytes.
  auto set = [](JobBuffer& buffer, void* pointer, size_t bytes) {
    buffer.pointer = bytes ? pointer : nullptr;
    buffer.sizeBytes = static_cast<uint32_t>(bytes);
  };
  set(d.buffers.bitstream, bitstream.data(), bitstream.size());
  set(d.buffers.decodedCpu, decoded.data(), decoded.size());
  set(d.buffers.processedCpu, processed.data(), processed.size());
  set(d.buffers.post3DLutCpu, lut.data(), lut.size() * sizeof(float));
  d.resourceFormat = format;
  d.scaleIndex = c.scale % 5;
  d.lut3dSize = lutSize;
  d.framePassEnabled = c.framePassEnabled & 1;
  g_bytesPerPixel = OutputBytesPerPixel(format);

  JobScheduler& scheduler = Scheduler();
  scheduler.SubmitDecodeJob(c.flags, &setup->setup, &d, test::FakeJob(1));
  // The job points at locals of this function (header, crop and buffers), so it must be finished
  // before they go out of scope. Nothing is asserted about its outcome; a refused job is as good
  // as a decoded one.
  scheduler.WaitForAll();
  return 0;
}
