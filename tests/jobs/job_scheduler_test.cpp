#include "jobs/job_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmmintrin.h>

#include "jobs/decode_buffer_layout.h"
#include "jobs/decode_job_state.h"
#include "jobs/frame_processing_constants.h"
#include "jobs/process_parameter_pool.h"
#include "jobs/tile_context.h"
#include "platform/cpu_features.h"
#include "support/scheduler_fixture.h"
#include "support/special_files.h"
#include "support/temp_directory.h"

namespace kestrix {
namespace {

using test::CountingSink;
using test::FakeJob;
using test::FakeSimdServices;
using test::SchedulerFrame;
using test::SchedulerFrameOptions;
using namespace std::chrono_literals;

// What the recording kernels saw, with a global order of starts and ends.
struct Recording {
  struct Tile {
    uint32_t column, row;
    uint64_t start, end;
  };
  struct Band {
    uint32_t firstRow, rowCount;
    uint64_t start, end;
  };
  std::mutex lock;
  std::atomic<uint64_t> clock{0};
  std::vector<Tile> tiles;
  std::vector<Band> bands;
};
Recording* g_recording = nullptr;

bool RecordingTile(TileContext* context, const DecodeJobState*, const uint8_t*) {
  const uint64_t start = g_recording->clock.fetch_add(1);
  std::this_thread::sleep_for(50us);
  const uint64_t end = g_recording->clock.fetch_add(1);
  std::lock_guard guard(g_recording->lock);
  g_recording->tiles.push_back({context->tileColumn, context->tileRow, start, end});
  return false;  // a bit-budget overrun changes nothing
}

void RecordingRows(uint8_t*, const FrameProcessingConstants*, const uint16_t*, const int16_t*, const int16_t*,
                   const uint32_t*, uint16_t, uint16_t firstRow, uint16_t rowCount, const float*, uint32_t) {
  const uint64_t start = g_recording->clock.fetch_add(1);
  const uint64_t end = g_recording->clock.fetch_add(1);
  std::lock_guard guard(g_recording->lock);
  g_recording->bands.push_back({firstRow, rowCount, start, end});
}

class JobSchedulerTest : public testing::Test {
 protected:
  void SetUp() override {
    g_recording = &recording_;
    services_.tileDecode = RecordingTile;
    services_.rowKernel = RecordingRows;
    scheduler_.SetOwner(&sink_);
    scheduler_.SetSimdServices(&services_);
  }
  void TearDown() override {
    scheduler_.WaitForAll();
    g_recording = nullptr;
  }

  Recording recording_;
  FakeSimdServices services_;
  CountingSink sink_;
  JobScheduler scheduler_{4};
};

// Decode-scale rows of each tile row.
std::vector<std::pair<uint32_t, uint32_t>> TileRowSpans(const FrameHeader& header, const DecodeGeometry& g) {
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  for (uint32_t r = 0, y = 0; r < header.tileRows; ++r) {
    const uint32_t h = header.TileRowHeight(r);
    spans.push_back({y / g.blockHeight * g.scaledBlockHeight, (y / g.blockHeight + h / g.blockHeight) * g.scaledBlockHeight});
    y += h;
  }
  return spans;
}

void CheckGraph(Recording& rec, SchedulerFrame& frame, bool framePass) {
  const FrameHeader& header = frame.Header();
  const DecodeGeometry g = frame.Geometry();
  // Every tile once.
  ASSERT_EQ(rec.tiles.size(), size_t{header.tileColumns} * header.tileRows);
  std::map<std::pair<uint32_t, uint32_t>, int> seen;
  for (const auto& t : rec.tiles) ++seen[{t.column, t.row}];
  for (const auto& [tile, count] : seen) EXPECT_EQ(count, 1);
  EXPECT_EQ(seen.size(), rec.tiles.size());
  // Bands cover the crop's rows exactly, each once.
  std::vector<Recording::Band> bands = rec.bands;
  std::sort(bands.begin(), bands.end(), [](auto& a, auto& b) { return a.firstRow < b.firstRow; });
  uint32_t row = g.rectY;
  for (const auto& band : bands) {
    EXPECT_EQ(band.firstRow, row);
    row += band.rowCount;
  }
  EXPECT_EQ(row, g.rectY + g.rectHeight);
  // No band starts before the tile rows of its widened range are done.
  const auto spans = TileRowSpans(header, g);
  const uint32_t reach = g.scaledBlockHeight;
  const uint32_t extra = header.codingMode != 0 && g.scaleIndex != 0 ? 2 : 0;
  for (const auto& band : bands) {
    for (const auto& tile : rec.tiles) {
      const auto [begin, end] = spans[tile.row];
      const bool meets = int64_t{begin} < int64_t{band.firstRow} + band.rowCount + extra + reach &&
                         int64_t{band.firstRow} - reach < int64_t{end};
      if (meets || framePass) {
        EXPECT_GT(band.start, tile.end) << band.firstRow << " tile row " << tile.row;
      }
    }
  }
}

// No row kernel converts coding mode 1 at eighth scale: such a job fails
// before any of it runs.
TEST_F(JobSchedulerTest, ConvertingCodingModeOneAtEighthScaleIsRefused) {
  SchedulerFrameOptions options;
  options.codingMode = 1;
  options.scaleIndex = 3;
  options.tileRows = 8;
  SchedulerFrame frame(options);
  EXPECT_FALSE(scheduler_.SubmitDecodeJob(0x0B, frame.Setup(), frame.Descriptor(), FakeJob(1)));
  EXPECT_TRUE(recording_.tiles.empty());
  EXPECT_TRUE(recording_.bands.empty());
}

TEST_F(JobSchedulerTest, GraphRunsEveryTileAndBandOnceAfterTheRowsItReads) {
  std::vector<SchedulerFrameOptions> cases(4);
  // Tile rows of 196 rows: not a multiple of the 8-row block.
  cases[0].tileHeight = 196;
  cases[1].codingMode = 2;
  cases[1].width = 960;
  cases[1].height = 600;
  cases[1].scaleIndex = 1;
  cases[2].codingMode = 3;
  cases[2].reduction = 1;
  cases[2].width = 960;
  cases[2].height = 480;
  cases[2].scaleIndex = 2;
  cases[2].tileRows = 5;
  cases[3].codingMode = 1;
  cases[3].scaleIndex = 2;
  cases[3].tileRows = 8;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    recording_.tiles.clear();
    recording_.bands.clear();
    SchedulerFrame frame(cases[i]);
    ASSERT_TRUE(scheduler_.SubmitDecodeJob(0x0B, frame.Setup(), frame.Descriptor(), FakeJob(i + 1)));
    sink_.WaitForTotal(static_cast<int>(i + 1));
    EXPECT_EQ(sink_.CountFor(FakeJob(i + 1)), 1);
    CheckGraph(recording_, frame, false);
  }
  EXPECT_TRUE(sink_.AllOk());
}

TEST_F(JobSchedulerTest, FramePassRunsBetweenTilesAndBands) {
  // Coding mode 2 at full scale with deblocking data needs a frame pass.
  SchedulerFrameOptions options;
  options.codingMode = 2;
  options.deblockLevel = 2;
  options.width = 960;
  options.height = 480;
  SchedulerFrame frame(options);
  ASSERT_TRUE(scheduler_.SubmitDecodeJob(0x0F, frame.Setup(), frame.Descriptor(), FakeJob(1)));
  sink_.WaitForTotal(1);
  CheckGraph(recording_, frame, true);
}

// A host that limits the processors it runs on (a benchmark of one thread,
// a container) gets a pool of that size, not one worker per online
// processor time-sliced on the processors it has. Affinity is per thread, so
// the limit stays on a thread of the test's own.
TEST(JobSchedulerWorkersTest, DefaultPoolHasOneWorkerPerProcessorTheThreadMayRunOn) {
  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof(mask), &mask), 0);
  const unsigned usable = platform::UsableProcessorCount();
  EXPECT_EQ(usable, std::min<unsigned>(CPU_COUNT(&mask), platform::LogicalProcessorCount()));
  EXPECT_EQ(JobScheduler().WorkerCount(), usable);
  EXPECT_EQ(JobScheduler(3).WorkerCount(), 3u);

  int first = 0;
  while (!CPU_ISSET(first, &mask)) ++first;
  unsigned limitedCount = 0, limitedWorkers = 0;
  std::thread limited([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof(one), &one) != 0) return;
    limitedCount = platform::UsableProcessorCount();
    limitedWorkers = JobScheduler().WorkerCount();
  });
  limited.join();
  EXPECT_EQ(limitedCount, 1u);
  EXPECT_EQ(limitedWorkers, 1u);
}

TEST(BandHeightTest, FirstDivisorElseTheBlockHeightWithAShorterLastBand) {
  struct Case {
    uint32_t rows, blockHeight, mode, expected;
  };
  const Case cases[] = {
      {1080, 8, 0, 8},  {1068, 8, 0, 12}, {2144, 8, 0, 8}, {1051, 8, 0, 8},  // 1051 is prime
      {1055, 12, 2, 12}, {4, 8, 0, 8},    {0, 8, 0, 8},    {1062, 6, 3, 6}, {1064, 12, 2, 14},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BandHeight(c.rows, c.blockHeight, c.mode), c.expected) << c.rows;
  }
}

TEST_F(JobSchedulerTest, ServicesAreAskedInOrder) {
  SchedulerFrame frame;
  ASSERT_TRUE(scheduler_.SubmitDecodeJob(0x0F, frame.Setup(), frame.Descriptor(), FakeJob(1)));
  sink_.WaitForTotal(1);
  EXPECT_EQ(services_.Calls(),
            (std::vector<std::string>{"instruction set", "row kernel", "kernel constants", "tile decoder"}));
}

TEST_F(JobSchedulerTest, AGraphWithNothingToDoCompletes) {
  SchedulerFrame frame;  // coding mode 0 without deblocking data: no frame pass
  ASSERT_TRUE(scheduler_.SubmitDecodeJob(0x04, nullptr, frame.Descriptor(), FakeJob(7)));
  sink_.WaitForTotal(1);
  EXPECT_EQ(sink_.CountFor(FakeJob(7)), 1);
  // Decode only: tiles, no bands.
  ASSERT_TRUE(scheduler_.SubmitDecodeJob(0x03, nullptr, frame.Descriptor(), FakeJob(8)));
  sink_.WaitForTotal(2);
  EXPECT_EQ(recording_.bands.size(), 0u);
}

// One refusal per check: no PartDone, and the place is given back.
TEST_F(JobSchedulerTest, RefusalsGiveBackTheirPlace) {
  struct Case {
    const char* name;
    uint8_t flags = 0x0F;
    bool setup = true;
    void (*tamper)(SchedulerFrame&) = nullptr;
    SchedulerFrameOptions options{};
  };
  std::vector<Case> cases = {
      {"no CPU part", 0x70},
      {"no colour set-up with rows", 0x0F, false},
      {"null descriptor", 0x0F, true, [](SchedulerFrame&) {}},
      {"column widths short of the frame", 0x0F, true, [](SchedulerFrame& f) { f.Header().tileColumnWidths[0] -= 16; }},
      {"33 tile columns", 0x0F, true, [](SchedulerFrame& f) { f.Header().tileColumns = 33; }},
      {"no tile rows", 0x0F, true, [](SchedulerFrame& f) { f.Header().tileRows = 0; }},
      {"coding mode 4", 0x0F, true, [](SchedulerFrame& f) { f.Header().codingMode = static_cast<CodingMode>(4); }},
      {"five sub-streams", 0x0F, true, [](SchedulerFrame& f) { f.Header().substreamCount = 5; }},
      {"deblocking sub-index 3", 0x0F, true, [](SchedulerFrame& f) { f.Header().flags |= 3u << 1 | 1u << 3; }},
      {"last tile row above the frame", 0x0F, true, [](SchedulerFrame& f) { f.Header().tileHeight = 400; }},
      {"empty last tile row", 0x0F, true, [](SchedulerFrame& f) { f.Header().tileHeight = 272; f.Header().tileRows = 3; }},
      {"tile row below a block", 0x0F, true, [](SchedulerFrame& f) { f.Header().tileHeight = 4; }},
      {"scale below the reduction", 0x0F, true, [](SchedulerFrame& f) { f.Header().flags |= 1u << 8; }},
      {"scale 4", 0x0F, true, [](SchedulerFrame& f) { f.MutableDescriptor().scaleIndex = 4; }},
      {"no decode buffer", 0x0F, true, [](SchedulerFrame& f) { f.MutableDescriptor().buffers.decodedCpu.pointer = nullptr; }},
      {"decode buffer short of the tail", 0x0F, true, [](SchedulerFrame& f) { f.MutableDescriptor().buffers.decodedCpu.sizeBytes -= 4096 * 8; }},
      {"no output buffer", 0x0F, true, [](SchedulerFrame& f) { f.MutableDescriptor().buffers.processedCpu.pointer = nullptr; }},
      {"output buffer short", 0x0F, true, [](SchedulerFrame& f) { f.MutableDescriptor().buffers.processedCpu.sizeBytes = 1000; }},
      {"bitstream buffer short", 0x0F, true, [](SchedulerFrame& f) { f.MutableDescriptor().buffers.bitstream.sizeBytes -= 8; }},
      {"no bitstream", 0x0F, true, [](SchedulerFrame& f) { f.MutableDescriptor().buffers.bitstream.pointer = nullptr; }},
      {"tile offsets past the bitstream", 0x0F, true, [](SchedulerFrame& f) { f.Header().tileOffsets[3] = f.Header().bitstreamSize + 8; }},
      {"crop at x 0", 0x0F, true, [](SchedulerFrame& f) { f.Crop()[0] = 0; }},
      {"crop at y 0", 0x0F, true, [](SchedulerFrame& f) { f.Crop()[1] = 0; }},
      {"crop at the right edge", 0x0F, true, [](SchedulerFrame& f) { f.Crop()[2] = 1024 - 8; }},
      {"crop sum wrapping", 0x0F, true, [](SchedulerFrame& f) { f.Crop()[2] = 0xFFFFFFF8u; }},
      {"crop x not on half a block", 0x0F, true, [](SchedulerFrame& f) { f.Crop()[0] = 12; }},
      {"crop height not on a block", 0x0F, true, [](SchedulerFrame& f) { f.Crop()[3] -= 4; }},
      {"crop without difference samples", 0x0F, true, [](SchedulerFrame& f) { f.Crop()[2] = 0; }},
      {"LUT size without LUT", 0x0F, true, [](SchedulerFrame& f) { f.MutableDescriptor().lut3dSize = 17; }},
      {"unknown format", 0x0F, true, [](SchedulerFrame& f) { f.MutableDescriptor().resourceFormat = 0x12345678u; }},
      {"rows on plug-in records", 0x09},
      {"rows on coefficients", 0x8B},
  };
  // Crops the table-A kernels cannot convert: under 16 pixels at the decode
  // scale, or into the partial block column or row that is never decoded.
  cases.push_back({"crop of 8 columns", 0x0F, true, [](SchedulerFrame& f) { f.Crop()[2] = 8; }});
  Case narrowHalf{"crop of 24 columns at half scale", 0x0F, true, [](SchedulerFrame& f) { f.Crop()[2] = 24; }};
  narrowHalf.options.scaleIndex = 1;
  cases.push_back(narrowHalf);
  // (The crop is an option, so the output buffer is sized for it.)
  Case partialColumn{"crop into the partial block column"};
  partialColumn.options.width = 1036;
  partialColumn.options.crop = {8, 8, 1024, 528};
  cases.push_back(partialColumn);
  Case partialRow{"crop into the partial block row"};
  partialRow.options.height = 548;
  partialRow.options.crop = {8, 8, 1008, 536};
  cases.push_back(partialRow);
  // LUT checks need a frame with a LUT.
  Case lutOne{"LUT of one entry", 0x0F, true, [](SchedulerFrame& f) { f.MutableDescriptor().lut3dSize = 1; }};
  lutOne.options.lut3dSize = 2;
  cases.push_back(lutOne);
  Case lutShort{"LUT buffer short", 0x0F, true, [](SchedulerFrame& f) { f.MutableDescriptor().buffers.post3DLutCpu.sizeBytes -= 4; }};
  lutShort.options.lut3dSize = 17;
  cases.push_back(lutShort);
  Case lutPointer{"LUT without size", 0x0F, true, [](SchedulerFrame& f) { f.MutableDescriptor().lut3dSize = 0; }};
  lutPointer.options.lut3dSize = 5;
  cases.push_back(lutPointer);
  Case lutBig{"LUT of 256", 0x0F, true, [](SchedulerFrame& f) { f.MutableDescriptor().lut3dSize = 256; }};
  lutBig.options.lut3dSize = 5;
  cases.push_back(lutBig);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SchedulerFrame frame(c.options);
    if (c.tamper) c.tamper(frame);
    const bool nullDescriptor = std::string(c.name) == "null descriptor";
    EXPECT_FALSE(scheduler_.SubmitDecodeJob(c.flags, c.setup ? frame.Setup() : nullptr,
                                            nullDescriptor ? nullptr : frame.Descriptor(), FakeJob(99)));
  }
  // Kernels that do not exist and services that are not there.
  SchedulerFrame frame;
  services_.rowKernel = nullptr;
  EXPECT_FALSE(scheduler_.SubmitDecodeJob(0x0F, frame.Setup(), frame.Descriptor(), FakeJob(99)));
  services_.rowKernel = RecordingRows;
  services_.tileDecode = nullptr;
  EXPECT_FALSE(scheduler_.SubmitDecodeJob(0x0F, frame.Setup(), frame.Descriptor(), FakeJob(99)));
  services_.tileDecode = RecordingTile;
  scheduler_.SetSimdServices(nullptr);
  EXPECT_FALSE(scheduler_.SubmitDecodeJob(0x0F, frame.Setup(), frame.Descriptor(), FakeJob(99)));
  scheduler_.SetSimdServices(&services_);

  scheduler_.WaitForAll();
  EXPECT_EQ(sink_.Total(), 0);
  // Every place came back: 32 more submissions never block.
  for (int i = 0; i < 32; ++i) {
    ASSERT_TRUE(scheduler_.SubmitDecodeJob(0x0F, frame.Setup(), frame.Descriptor(), FakeJob(100 + i)));
  }
  sink_.WaitForTotal(32);
  EXPECT_EQ(sink_.CountFor(FakeJob(99)), 0);
}

// A latch the row kernels wait on, and the constants they saw.
struct Latch {
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  std::atomic<int> waiting{0};
  std::atomic<uint64_t> serialSeen{0};
};
Latch* g_latch = nullptr;

void LatchedRows(uint8_t*, const FrameProcessingConstants* constants, const uint16_t*, const int16_t*, const int16_t*,
                 const uint32_t*, uint16_t, uint16_t, uint16_t, const float*, uint32_t) {
  g_latch->waiting.fetch_add(1);
  std::unique_lock lock(g_latch->lock);
  g_latch->opened.wait(lock, [] { return g_latch->open; });
  const auto* slot = reinterpret_cast<const ProcessParameterSlot*>(reinterpret_cast<const uint8_t*>(constants) - 32);
  g_latch->serialSeen = slot->colourSetupSerial;
}

void OpenLatch() {
  std::lock_guard guard(g_latch->lock);
  g_latch->open = true;
  g_latch->opened.notify_all();
}

TEST_F(JobSchedulerTest, AThirtyThirdSubmissionWaitsForAPlace) {
  Latch latch;
  g_latch = &latch;
  services_.rowKernel = LatchedRows;
  SchedulerFrameOptions options;
  options.height = 64;  // one band per job
  options.tileRows = 1;
  SchedulerFrame frame(options);
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(scheduler_.SubmitDecodeJob(0x0F, frame.Setup(), frame.Descriptor(), FakeJob(i + 1)));
  auto late = std::async(std::launch::async, [&] {
    return scheduler_.SubmitDecodeJob(0x0F, frame.Setup(), frame.Descriptor(), FakeJob(33));
  });
  EXPECT_EQ(late.wait_for(100ms), std::future_status::timeout);
  EXPECT_EQ(sink_.Total(), 0);
  OpenLatch();
  EXPECT_TRUE(late.get());
  sink_.WaitForTotal(33);
  scheduler_.WaitForAll();
  g_latch = nullptr;
}

TEST_F(JobSchedulerTest, APinnedParameterSlotSurvivesOtherKeys) {
  Latch latch;
  g_latch = &latch;
  services_.rowKernel = LatchedRows;
  SchedulerFrameOptions options;
  options.height = 64;
  options.tileRows = 1;
  options.crop = {8, 8, 64, 8};  // one band: one latched worker
  options.colourSetupSerial = 1;
  SchedulerFrame held(options);
  ASSERT_TRUE(scheduler_.SubmitDecodeJob(0x08, held.Setup(), held.Descriptor(), FakeJob(1)));
  while (latch.waiting.load() == 0) std::this_thread::sleep_for(1ms);
  services_.rowKernel = RecordingRows;
  for (uint64_t serial = 2; serial < 2 + 40; ++serial) {
    held.SetupSlot().serial = serial;
    ASSERT_TRUE(scheduler_.SubmitDecodeJob(0x08, held.Setup(), held.Descriptor(), FakeJob(serial)));
    sink_.WaitForTotal(static_cast<int>(serial - 1));
  }
  EXPECT_EQ(scheduler_.ParameterFillCount(), 41u);
  OpenLatch();
  sink_.WaitForTotal(41);
  EXPECT_EQ(latch.serialSeen.load(), 1u);
  g_latch = nullptr;
}

TEST_F(JobSchedulerTest, ConsecutiveFramesWithOneKeyShareTheirRecord) {
  SchedulerFrame frame;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(scheduler_.SubmitDecodeJob(0x0F, frame.Setup(), frame.Descriptor(), FakeJob(i + 1)));
  sink_.WaitForTotal(5);
  EXPECT_EQ(scheduler_.ParameterFillCount(), 1u);
}

TEST_F(JobSchedulerTest, TheTailAfterTheCarvedRegionsIsZeroed) {
  SchedulerFrame frame;
  std::fill(frame.Decoded().begin(), frame.Decoded().end(), uint8_t{0xA5});
  ASSERT_TRUE(scheduler_.SubmitDecodeJob(0x01, nullptr, frame.Descriptor(), FakeJob(1)));
  sink_.WaitForTotal(1);
  const DecodeBufferLayout layout = GetDecodeBufferLayout(frame.Header(), 0x01, 0);
  for (uint64_t i = layout.tailOffset; i < layout.requiredBytes; ++i) ASSERT_EQ(frame.Decoded()[i], 0) << i;
  EXPECT_EQ(frame.Decoded()[layout.tailOffset - 1], 0xA5);
}

// The scheduler writes into any decode buffer it is given, so whatever the
// flags, one short of its layout is refused and left as it was.
TEST_F(JobSchedulerTest, ADecodeBufferShortOfItsLayoutIsRefusedForEveryFlagValue) {
  SchedulerFrame frame;
  for (uint32_t flags = 1; flags < 256; ++flags) {
    if (!(flags & 0x0F)) continue;
    SCOPED_TRACE(flags);
    const uint8_t jobFlags = static_cast<uint8_t>(flags);
    const DecodeBufferLayout layout = GetDecodeBufferLayout(frame.Header(), jobFlags, 0);
    ASSERT_LE(layout.requiredBytes, frame.Decoded().size());
    std::fill(frame.Decoded().begin(), frame.Decoded().end(), uint8_t{0xA5});
    frame.MutableDescriptor().buffers.decodedCpu.sizeBytes = static_cast<uint32_t>(layout.requiredBytes - 1);
    EXPECT_FALSE(scheduler_.SubmitDecodeJob(jobFlags, frame.Setup(), frame.Descriptor(), FakeJob(1)));
    scheduler_.WaitForAll();
    EXPECT_EQ(std::count(frame.Decoded().begin(), frame.Decoded().end(), uint8_t{0xA5}),
              static_cast<std::ptrdiff_t>(frame.Decoded().size()));
  }
  EXPECT_EQ(sink_.Total(), 0);
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

// One decode job on a scheduler made while TF_ENABLE_PROFILER names `path`;
// the scheduler, and with it the profile, goes before this returns.
void RunOneJobProfiledAt(const std::string& path, test::SchedulerFrame& frame) {
  ::setenv("TF_ENABLE_PROFILER", path.c_str(), 1);
  test::FakeSimdServices services;
  test::CountingSink sink;
  JobScheduler scheduler(2);
  ::unsetenv("TF_ENABLE_PROFILER");
  scheduler.SetOwner(&sink);
  scheduler.SetSimdServices(&services);
  ASSERT_TRUE(scheduler.SubmitDecodeJob(0x0B, frame.Setup(), frame.Descriptor(), test::FakeJob(1)));
  sink.WaitForTotal(1);
}

TEST(JobSchedulerProfileTest, EveryTaskSpanIsWrittenWhenTheSchedulerGoes) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("kestrix-profile-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "profile.json").string();
  test::SchedulerFrame frame;
  RunOneJobProfiledAt(path, frame);
  // The first profile of the process takes the path itself, later ones a suffix.
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove_all(folder);
  auto count = [&text](const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(text.rfind("{\"spans\":[", 0), 0u);
  EXPECT_EQ(count("\"kind\":\"tile\""), 12u);
  EXPECT_EQ(count("\"kind\":\"tile_row\""), 3u);
  EXPECT_EQ(count("\"kind\":\"completion\""), 1u);
  const DecodeGeometry g = frame.Geometry();
  EXPECT_EQ(count("\"kind\":\"band\""), (g.rectHeight + 7) / 8);
}

// A profile is made as any new file is: 0666 less the creation mask.
TEST(JobSchedulerProfileTest, AProfileHasANewFilesBits) {
  test::TempDirectory dir;
  test::SchedulerFrame frame;
  const mode_t before = ::umask(002);
  RunOneJobProfiledAt(dir.File("profile.json"), frame);
  ::umask(before);
  int profiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++profiles;
    EXPECT_EQ(entry.status().permissions(), std::filesystem::perms(0664)) << entry.path();
  }
  EXPECT_EQ(profiles, 1);
}

// A profile named by a pipe is not written through it: the scheduler's end
// neither blocks on a reader that never comes nor feeds one.
TEST(JobSchedulerProfileTest, AProfileNamedByAPipeIsLeftOut) {
  test::TempDirectory dir;
  const std::string path = dir.File("profile.json");
  // Whichever profile of the process this is, its name is a pipe.
  std::vector<std::string> names = {path};
  for (int ordinal = 1; ordinal < 8; ++ordinal) names.push_back(path + "." + std::to_string(ordinal));
  for (const std::string& name : names) test::MakeSpecialFile(test::SpecialFile::Fifo, name);
  test::SchedulerFrame frame;
  EXPECT_TRUE(test::ReturnsWithin(test::kBlockedCallBound, [&] { RunOneJobProfiledAt(path, frame); }, names));
  for (const std::string& name : names) EXPECT_TRUE(test::HoldsSpecialFile(test::SpecialFile::Fifo, name)) << name;
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

std::atomic<uint32_t> g_kernelMxcsr{0};

void MxcsrRows(uint8_t*, const FrameProcessingConstants*, const uint16_t*, const int16_t*, const int16_t*,
               const uint32_t*, uint16_t, uint16_t, uint16_t, const float*, uint32_t) {
  g_kernelMxcsr = _mm_getcsr();
}

TEST(JobSchedulerFloatEnvironmentTest, RowKernelsRunInTheDefaultEnvironment) {
  const uint32_t saved = _mm_getcsr();
  _mm_setcsr(0x7F80 | 0x8040);  // round toward zero, flush to zero, denormals are zero
  {
    test::FakeSimdServices services;
    services.rowKernel = MxcsrRows;
    test::CountingSink sink;
    test::SchedulerFrame frame;
    JobScheduler scheduler(2);
    scheduler.SetOwner(&sink);
    scheduler.SetSimdServices(&services);
    ASSERT_TRUE(scheduler.SubmitDecodeJob(0x08, frame.Setup(), frame.Descriptor(), test::FakeJob(1)));
    sink.WaitForTotal(1);
  }
  _mm_setcsr(saved);
  EXPECT_EQ(g_kernelMxcsr.load() & ~0x3Fu, 0x1F80u);
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

// Tile row 1 waits on a latch; the rows it holds back are known.
Latch* g_tileLatch = nullptr;
Recording* g_bandRecording = nullptr;

bool LatchedTileRowOne(TileContext* context, const DecodeJobState*, const uint8_t*) {
  if (context->tileRow == 1) {
    std::unique_lock lock(g_tileLatch->lock);
    g_tileLatch->opened.wait(lock, [] { return g_tileLatch->open; });
  }
  return true;
}

void RecordingBandRows(uint8_t*, const FrameProcessingConstants*, const uint16_t*, const int16_t*, const int16_t*,
                       const uint32_t*, uint16_t, uint16_t firstRow, uint16_t rowCount, const float*, uint32_t) {
  std::lock_guard guard(g_bandRecording->lock);
  g_bandRecording->bands.push_back({firstRow, rowCount, 0, 0});
}

bool BandSeen(uint32_t firstRow) {
  std::lock_guard guard(g_bandRecording->lock);
  for (const auto& band : g_bandRecording->bands) {
    if (band.firstRow == firstRow) return true;
  }
  return false;
}

// Tile rows of 256 rows and bands of 8: the band at 248 reads rows 247 to
// 257 (a row above, two below), so it waits for tile row 1 as well; the band
// at 240 needs tile row 0 only.
TEST(JobSchedulerBandDependencyTest, ABandWaitsForEveryTileRowItReads) {
  Latch latch;
  Recording recording;
  g_tileLatch = &latch;
  g_bandRecording = &recording;
  FakeSimdServices services;
  services.tileDecode = LatchedTileRowOne;
  services.rowKernel = RecordingBandRows;
  CountingSink sink;
  JobScheduler scheduler(4);
  scheduler.SetOwner(&sink);
  scheduler.SetSimdServices(&services);
  SchedulerFrameOptions options;
  options.width = 256;
  options.height = 520;
  options.tileColumns = 1;
  options.tileRows = 3;
  options.tileHeight = 256;
  SchedulerFrame frame(options);
  ASSERT_TRUE(scheduler.SubmitDecodeJob(0x0B, frame.Setup(), frame.Descriptor(), FakeJob(1)));
  // Bands run in any order on the workers: wait for both ends of tile row 0.
  for (int i = 0; i < 5000 && !(BandSeen(240) && BandSeen(8)); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(BandSeen(240));
  EXPECT_TRUE(BandSeen(8));
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(BandSeen(248));
  EXPECT_FALSE(BandSeen(256));
  {
    std::lock_guard guard(latch.lock);
    latch.open = true;
    latch.opened.notify_all();
  }
  sink.WaitForTotal(1);
  EXPECT_TRUE(BandSeen(248));
  EXPECT_EQ(recording.bands.size(), 504u / 8);
  g_tileLatch = nullptr;
  g_bandRecording = nullptr;
}

}  // namespace
}  // namespace kestrix
