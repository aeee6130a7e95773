// Decodes arbitrary tile bytes with both coefficient readers. The stream is
// placed so that its read-ahead margin ends exactly at a page that cannot be
// read: any load past the frame buffer faults. Each input is decoded twice,
// with margins of zeros and of ones: a tile that fits its budget (and
// partitions that lie inside the stream and never overrun) must not depend
// on the margin.
//
// Every input also drives the tile decoder of tables C, D and E that the
// set-up selects, scalar against SSE 4.1, over exactly sized planes, records
// and side information and a bitstream buffer that ends where the stream
// ends: the two builds must leave the same bytes, noise state and result.
//
// Input: 12 bytes of set-up, then the stream.
//   [0]  bit 0 clear: coding mode 0, else coding mode 1 + (bits 1-2) % 3;
//        bits 3-4: scale index; bits 5-6: kernel table (0-1 C, 2 D, 3 E);
//        bit 7: padded plane strides
//   [1]  macroblocks per row (0-15), [2] macroblock rows (0-15)
//   [3]  side-information bits: {0, 4, 8, 12, 16, 24}[value % 6]
//   [4-11] four little-endian u16 extent sizes, the extents laid out one
//        after another from the stream's start; coding mode 0 uses the first
//        (0xFFFF: an extent far beyond the stream).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/seeds.h"
#include "isa/coefficient_records.h"
#include "isa/kernel_selection.h"
#include "jobs/decode_job_state.h"
#include "jobs/tile_context.h"
#include "isa/partitioned_reader.h"
#include "tests/support/test_encoder.h"

namespace {

constexpr size_t kSetup = 12;
constexpr unsigned kSideBits[6] = {0, 4, 8, 12, 16, 24};

// A stream copy whose margin is followed by an unreadable page.
class GuardedStream {
 public:
  GuardedStream(const uint8_t* bytes, size_t size, uint8_t marginFill) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t readable = size + kestrix::kBitstreamReadAhead;
    const size_t dataPages = (readable + page - 1) / page;
    length_ = (dataPages + 1) * page;
    void* region = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) std::abort();
    base_ = static_cast<uint8_t*>(region);
    if (mprotect(base_ + dataPages * page, page, PROT_NONE) != 0) std::abort();
    data_ = base_ + dataPages * page - readable;
    if (size) std::memcpy(data_, bytes, size);
    std::memset(data_ + size, marginFill, kestrix::kBitstreamReadAhead);
  }
  ~GuardedStream() { munmap(base_, length_); }
  const uint8_t* data() const { return data_; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t length_ = 0;
};

struct Mode0Result {
  bool ok;
  std::vector<int16_t> records;
  std::vector<uint8_t> side;
};

// The scalar and the SSE 4.1 build must agree on everything, noise included.
Mode0Result DecodeMode0(const GuardedStream& stream, size_t size, unsigned perRow, unsigned rows, unsigned sideBits,
                        uint16_t extent, bool eighth) {
  uint32_t factors[64];
  for (int i = 0; i < 64; ++i) factors[i] = 0x18000u + 0x1111u * i;
  int16_t amplitude[96];
  for (int i = 0; i < 96; ++i) amplitude[i] = static_cast<int16_t>(300 + 97 * i);
  kestrix::Mode0TileInput tile;
  tile.frame = stream.data();
  tile.frameSize = size;
  tile.extentSize = extent == 0xFFFF ? 0xFFFFFFFFu : extent;
  tile.blocksPerRow = static_cast<uint16_t>(perRow);
  tile.blockRows = static_cast<uint16_t>(rows);
  tile.sideInfoBits = static_cast<uint8_t>(std::min(sideBits, 16u));
  tile.sideInfoRowPitch = 16 * 2;
  const kestrix::Mode0Dequant dequant{factors, factors};
  const size_t values = size_t{16} * 16 * kestrix::kMode0RecordValues;
  Mode0Result results[2];
  for (int build = 0; build < 2; ++build) {
    Mode0Result& r = results[build];
    r.records.assign(values, 0);
    r.side.assign(16 * 16 * 2, 0);
    tile.sideInfo = r.side.data();
    uint64_t state[2] = {0x0123456789ABCDEFull, 42};
    r.ok = build == 0 ? kestrix::scalar::DecodeMode0TileRecords(tile, dequant, state, amplitude, r.records.data(), 16,
                                                                eighth)
                      : kestrix::sse41::DecodeMode0TileRecords(tile, dequant, state, amplitude, r.records.data(), 16,
                                                               eighth);
  }
  if (results[0].ok != results[1].ok || results[0].records != results[1].records ||
      results[0].side != results[1].side) {
    std::abort();
  }
  return results[0];
}

struct PartitionedResult {
  bool overran;
  std::vector<int16_t> decoded;
  std::vector<uint8_t> side;
};

PartitionedResult DecodePartitioned(const GuardedStream& stream, size_t size, int mode, int scale, unsigned perRow,
                                    unsigned rows, unsigned sideBits, const uint16_t sizes16[4]) {
  uint32_t offsets[4], sizes[4];
  uint32_t next = 0;
  for (int k = 0; k < 4; ++k) {
    offsets[k] = next;
    sizes[k] = sizes16[k];
    next += sizes16[k];
  }
  kestrix::BlockCursor cursor;
  kestrix::BlockCursor::Init(&cursor, stream.data(), offsets, sizes, size + kestrix::kBitstreamReadAhead);
  const kestrix::PartitionedScaleParams params = kestrix::PartitionedParams(mode, scale);
  uint32_t factors[144];
  std::fill(factors, factors + 144, 0xFFFFFFFFu);
  int16_t blocks[4][144] = {};
  int32_t predictors[3] = {};
  uint8_t side[3] = {};
  PartitionedResult result{false, {}, {}};
  for (unsigned m = 0; m < perRow * rows; ++m) {
    for (int b = 0; b < 4; ++b) {
      const kestrix::PartitionedBlockParams& block = b < 2 ? params.plane0 : params.diff;
      int32_t& predictor = predictors[b < 2 ? 0 : b - 1];
      kestrix::DecodePartitionedBlock(cursor, predictor, block.positions, block.scan, block.map, block.limit,
                                      factors, blocks[b], block.mapEntries);
      result.overran |= predictor == kestrix::OverrunMarker;
      result.decoded.insert(result.decoded.end(), blocks[b], blocks[b] + block.positions);
    }
    kestrix::ReadSideInfoField(cursor, sideBits, (sideBits + 7) / 8, side);
    result.side.insert(result.side.end(), side, side + 3);
    if (predictors[2] == kestrix::OverrunMarker) break;
  }
  return result;
}

// The table-C, -D or -E decoder the set-up names, both builds on copies of
// the same outputs.
void RunKernels(const uint8_t* setup, const uint8_t* stream, size_t size) {
  using namespace kestrix;
  const uint32_t mode = (setup[0] & 1) == 0 ? 0 : 1 + ((setup[0] >> 1) & 3) % 3;
  const uint32_t scale = (setup[0] >> 3) & 3;
  const uint32_t table = (setup[0] >> 5) & 3;  // 0-1: C, 2: D, 3: E
  const uint8_t flags = table == 3 ? 241 : table == 2 ? 1 : 15;
  const uint32_t d = setup[3] % 3;
  const uint32_t across = setup[1] & 15, down = setup[2] & 15;
  const uint32_t frameAcross = across + (setup[1] >> 4);  // macroblocks of a frame row
  const uint32_t padding = (setup[0] & 0x80) ? 5 : 0;
  const unsigned sideBits[3] = {0, 8, 16};

  auto header = std::make_unique<FrameHeader>();
  std::memset(header.get(), 0, sizeof(FrameHeader));
  header->bitstreamSize = static_cast<uint32_t>(size);
  header->codingMode = static_cast<CodingMode>(mode);
  for (int k = 0; k < 4; ++k) header->deblockWeights[k] = {uint8_t(setup[4 + 2 * k] & 7), uint8_t(setup[5 + 2 * k] & 31)};
  auto state = std::make_unique<DecodeJobState>();
  std::memset(state.get(), 0, sizeof(DecodeJobState));
  for (size_t i = 0; i < DequantTable::kSectionEntries; ++i) {
    state->dequant.lumaFixed[i] = static_cast<int32_t>(0x8000 + 0x0C00 * (i % 29));
    state->dequant.chromaFixed[i] = static_cast<int32_t>(0x9000 + 0x0A00 * (i % 23));
  }
  for (int r = 0; r < 12; ++r) {
    for (int l = 0; l < 8; ++l) state->noiseFill[r][l] = static_cast<int16_t>(150 * r + 31 * l - 400);
  }
  const TileDecoderTables scalarTables{&scalar::TileDecoderTableC, &scalar::TileDecoderTableD,
                                       &scalar::TileDecoderTableE};
  const TileDecoderTables sse41Tables{&sse41::TileDecoderTableC, &sse41::TileDecoderTableD,
                                      &sse41::TileDecoderTableE};
  const TileDecode kernels[2] = {SelectTileDecoderFrom(scalarTables, flags, int32_t(scale), mode, d),
                                 SelectTileDecoderFrom(sse41Tables, flags, int32_t(scale), mode, d)};
  if (!kernels[0] || !kernels[1]) std::abort();

  // Output geometry, as the scheduler lays it out.
  const ScaledBlockEntry& e = ScaledBlocks(mode, scale);
  const uint32_t fullWidth = mode == 2 || mode == 3 ? 24 : 16, fullHeight = mode == 2 ? 12 : mode == 3 ? 6 : 8;
  const uint32_t diffWidth = mode >= 2 ? 12 : 8;
  const size_t blocks = down == 0 ? 0 : size_t{frameAcross} * (down - 1) + across;
  const uint32_t stride0 = e.lumaWidth * frameAcross + padding, strideC = e.chromaColumns * frameAcross + padding;
  size_t values0 = 0, valuesC = 0;
  if (flags == 15) {
    values0 = size_t{stride0} * e.lumaRows * down;
    valuesC = size_t{strideC} * e.chromaRows * down;
  } else if (flags == 1) {
    values0 = blocks * CoefficientRecordValues(mode, scale);
  } else {
    values0 = size_t{fullWidth} * frameAcross * fullHeight * down;
    valuesC = blocks * diffWidth * (fullHeight / 2);
  }
  const unsigned bits = sideBits[d];
  const size_t sideSize = blocks * ((bits + 7) / 8);

  struct Outputs {
    std::vector<uint16_t> plane0;
    std::vector<int16_t> a, b;
    std::vector<uint8_t> side;
    std::vector<uint8_t> bitstream;
    TileContext context;
    bool result;
  } out[2];
  for (int build = 0; build < 2; ++build) {
    Outputs& o = out[build];
    o.plane0.assign(values0, 0x1234);
    o.a.assign(valuesC, -77);
    o.b.assign(valuesC, 99);
    o.side.assign(sideSize, 0xEE);
    o.bitstream.assign(stream, stream + size);  // exactly the stream: nothing past it may be read
    TileContext& t = o.context;
    std::memset(&t, 0, sizeof t);
    t.plane0 = values0 ? o.plane0.data() : nullptr;
    t.planeA = valuesC ? o.a.data() : nullptr;
    t.planeB = valuesC ? o.b.data() : nullptr;
    t.deblockData = sideSize ? o.side.data() : nullptr;
    t.header = header.get();
    t.noiseState[0] = 0x0123456789ABCDEFull ^ size;
    t.noiseState[1] = 0x0F1E2D3C4B5A6978ull;
    uint32_t next = 0;
    for (int k = 0; k < 4; ++k) {
      const uint32_t extent = setup[4 + 2 * k] | setup[5 + 2 * k] << 8;
      t.substreamOffset[k] = next;
      t.substreamSize[k] = extent == 0xFFFF ? 0xFFFFFFFFu : extent;
      next += extent;
      if (mode == 0) break;
    }
    t.tileBlocksAcross = static_cast<uint16_t>(across);
    t.tileBlocksDown = static_cast<uint16_t>(down);
    t.deblockBits = static_cast<uint8_t>(bits);
    t.deblockBytes = static_cast<uint8_t>((bits + 7) / 8);
    t.blocksAcross = static_cast<uint16_t>(frameAcross);
    t.frameWidth = static_cast<uint16_t>(fullWidth * frameAcross);
    t.diffPlaneWidth = static_cast<uint16_t>(diffWidth * frameAcross);
    t.plane0Stride = static_cast<uint16_t>(stride0);
    t.diffStride = static_cast<uint16_t>(strideC);
    t.bitstreamSize = static_cast<uint32_t>(size);
    o.result = kernels[build](&t, state.get(), size ? o.bitstream.data() : nullptr);
  }
  if (out[0].result != out[1].result || out[0].plane0 != out[1].plane0 || out[0].a != out[1].a ||
      out[0].b != out[1].b || out[0].side != out[1].side ||
      out[0].context.noiseState[0] != out[1].context.noiseState[0] ||
      out[0].context.noiseState[1] != out[1].context.noiseState[1]) {
    std::abort();
  }
}

std::vector<uint8_t> Setup(uint8_t mode, uint8_t perRow, uint8_t rows, uint8_t sideCode,
                           const std::array<std::vector<uint8_t>, 4>& parts) {
  std::vector<uint8_t> input = {mode, perRow, rows, sideCode};
  for (const auto& part : parts) {
    input.push_back(static_cast<uint8_t>(part.size()));
    input.push_back(static_cast<uint8_t>(part.size() >> 8));
  }
  for (const auto& part : parts) input.insert(input.end(), part.begin(), part.end());
  return input;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!kestrix::fuzz::SeedsWanted()) return 0;
  using kestrix::test::Mode0MacroblockLevels;
  using kestrix::test::PartitionedMacroblockLevels;
  std::vector<Mode0MacroblockLevels> mbs(6);
  for (size_t i = 0; i < mbs.size(); ++i) {
    mbs[i].y0[0] = static_cast<int32_t>(100 * i);
    mbs[i].y0[5] = -3;
    mbs[i].y1[40] = 17;
    mbs[i].a[2] = 1;
    mbs[i].b[31] = -2;
    mbs[i].sideInfo = static_cast<uint32_t>(i);
  }
  const std::vector<uint8_t> mode0 = kestrix::test::EncodeMode0Tile(mbs, 8);
  kestrix::fuzz::WriteSeed("tile_mode0", Setup(0, 3, 2, 2, {mode0, {}, {}, {}}));
  // The same tile through the record and planar decoders, at full and eighth scale.
  for (uint8_t table : {2, 3}) {
    for (uint8_t scale : {0, 3}) {
      kestrix::fuzz::WriteSeed("tile_mode0_table" + std::to_string(table) + "_scale" + std::to_string(scale),
                               Setup(static_cast<uint8_t>(table << 5 | scale << 3), 3, 2, 2, {mode0, {}, {}, {}}));
    }
  }
  for (int mode = 1; mode <= 3; ++mode) {
    const std::array<int, 2> positions = kestrix::test::PartitionedBlockPositions(mode);
    std::vector<PartitionedMacroblockLevels> pmbs(4);
    for (auto& mb : pmbs) {
      for (auto* block : {&mb.y0, &mb.y1, &mb.a, &mb.b}) {
        const int n = positions[block == &mb.y0 || block == &mb.y1 ? 0 : 1];
        block->assign(n, 0);
        for (int k = 0; k < n; k += 5) (*block)[k] = k - 7;
      }
    }
    const auto parts = kestrix::test::EncodePartitionedTile(mode, pmbs, 4);
    kestrix::fuzz::WriteSeed("tile_mode" + std::to_string(mode),
                             Setup(static_cast<uint8_t>(1 | (mode - 1) << 1), 2, 2, 1, parts));
    for (uint8_t scale = 1; scale < 4; ++scale) {
      const uint8_t records = scale == 2 ? 2 << 5 : 0;  // one scale through the record decoders
      kestrix::fuzz::WriteSeed("tile_mode" + std::to_string(mode) + "_scale" + std::to_string(scale),
                               Setup(static_cast<uint8_t>(1 | (mode - 1) << 1 | scale << 3 | records), 2, 2, 1, parts));
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSetup) return 0;
  const size_t streamSize = size - kSetup;
  const GuardedStream zeros(data + kSetup, streamSize, 0x00);
  const GuardedStream ones(data + kSetup, streamSize, 0xFF);
  const unsigned perRow = data[1] & 15;
  const unsigned rows = data[2] & 15;
  const unsigned sideBits = kSideBits[data[3] % 6];
  uint16_t sizes[4];
  for (int k = 0; k < 4; ++k) sizes[k] = static_cast<uint16_t>(data[4 + 2 * k] | data[5 + 2 * k] << 8);
  const int scale = (data[0] >> 3) & 3;
  RunKernels(data, data + kSetup, streamSize);
  if ((data[0] & 1) == 0) {
    const Mode0Result a = DecodeMode0(zeros, streamSize, perRow, rows, sideBits, sizes[0], scale == 3);
    const Mode0Result b = DecodeMode0(ones, streamSize, perRow, rows, sideBits, sizes[0], scale == 3);
    if (a.ok != b.ok) std::abort();
    // Side information past the budget is read from whatever follows the tile.
    if (a.ok && a.records != b.records) std::abort();
  } else {
    const int mode = 1 + ((data[0] >> 1) & 3) % 3;
    const PartitionedResult a = DecodePartitioned(zeros, streamSize, mode, scale, perRow, rows, sideBits, sizes);
    const PartitionedResult b = DecodePartitioned(ones, streamSize, mode, scale, perRow, rows, sideBits, sizes);
    const uint64_t end = uint64_t{sizes[0]} + sizes[1] + sizes[2] + sizes[3];
    // Side information is not tested against the partition end, so only the
    // blocks are compared.
    if (!a.overran && !b.overran && end <= streamSize && a.decoded != b.decoded) std::abort();
  }
  return 0;
}
