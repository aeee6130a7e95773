// The colour output stage: table-A bodies and the chroma interpolation,
// the scalar reference, SSE 4.1 and (where the processor has it) AVX2 timed
// in alternation in one run (counters: `speedup` = scalar time / SSE 4.1
// time, `avx2_speedup` = SSE 4.1 time / AVX2 time; the bodies also time the
// AVX build, `avx_ns`), and one 4096 x 2160 frame converted on one thread
// the way a table-A kernel does it (interpolation plus two bodies per 16
// pixels), once per build in each iteration; its counters are the
// milliseconds per frame of each build (read them, not the time column,
// which covers both; thread CPU time, so a shared machine's descheduling
// does not count).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "isa/output/chroma_interp.h"
#include "isa/output/output_stage_a.h"
#include "isa/output/output_stage_a_setup.h"
#include "jobs/frame_processing_constants.h"
#include "platform/cpu_features.h"

namespace kestrix {
namespace {

// Thread CPU time: on a shared machine, time the thread spent descheduled
// would otherwise land on whichever build was running.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock, duration>;
  // Counts the calling thread's CPU time, so only two readings from the same thread may be
  // subtracted. Seconds are widened to 64 bits before scaling: 2 s and 5 ns become 2000000005.
  static time_point now() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(duration(static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec));
  }
};

// The configuration may leave the AVX builds out (KX_AVX_BUILDS).
bool HasAvx2() { return KX_AVX_BUILDS && platform::DetectCpuFeatures().avx2; }
#if KX_AVX_BUILDS
const OutputStageABody (*const kAvxTable)[kOutputColumnCount] = avx::OutputStageATable;
const OutputStageABody (*const kAvx2Table)[kOutputColumnCount] = avx2::OutputStageATable;
const auto kAvx2Interpolation = &ChromaInterp<avx2::Lanes>::InterpolateRow;
#else
// Without the AVX builds these names stand for the SSE 4.1 table, which keeps the code below
// compiling. HasAvx2 is then false, so these entries are not timed as AVX results.
const OutputStageABody (*const kAvxTable)[kOutputColumnCount] = sse41::OutputStageATable;
const OutputStageABody (*const kAvx2Table)[kOutputColumnCount] = sse41::OutputStageATable;
const auto kAvx2Interpolation = &ChromaInterp<sse41::Lanes>::InterpolateRow;
#endif

// True means the benchmark has already been marked as skipped and the caller must return before it
// reaches any SSE 4.1 code.
bool NoSse41(benchmark::State& state) {
  if (platform::DetectCpuFeatures().sse41) return false;
  state.SkipWithError("processor without SSE 4.1");
  return true;
}

// A record with camera-like values: a knee curve, gains, a colour matrix,
// highlight recovery, saturation compression, and a smooth output table.
// wide: the integer tables as 32-bit entries, as the AVX and AVX2 builds read them.
std::unique_ptr<FrameProcessingConstants> MakeRecord(int key, int column, bool wide = false) {
  // The record holds a table of 32768 entries, up to 128 KB with 4-byte entries, so it lives on
  // the heap.
  auto r = std::make_unique<FrameProcessingConstants>();
  // Fields not set below stay zero, including the highlight-recovery and saturation groups when
  // their key bits are absent.
  std::memset(r.get(), 0, sizeof *r);
  r->blackModelLinear[0] = 15.0f;
  r->blackModelLinear[1] = 10.0f;
  r->blackModelQuadratic[0] = 0.0004f;
  r->blackModelQuadratic[1] = 12.0f;
  r->blackModelQuadratic[2] = 500.0f;
  r->blackModelReference = 2048.0f;
  r->stageCode = 16.0f;
  // With the curve bit set this is (1 - 1.3) / 3, about -0.1; otherwise it is zero.
  r->desaturation = (key & kBodyKeyCurve) ? (1.0f - 1.3f) * 0.33333334f : 0.0f;
  r->inputBlackLevel = 256.0f;
  r->outputBlackLevel = 256.0f;
  const float matrix[6] = {1.6f, -0.4f, -0.2f, 1.3f, 0.05f, -0.3f};
  // Both matrices get the same six coefficients, so they must be changed together to stay equal.
  for (int i = 0; i < 6; ++i) r->matrix[i] = r->compressedMatrix[i] = matrix[i];
  const float gains[3] = {1.9f, 1.0f, 1.5f};
  for (int k = 0; k < 3; ++k) {
    r->whiteBalanceGains[k] = gains[k];
    // The offset makes gain x 256 + offset equal 256, leaving the black level in place. For the
    // gain 1.9 it is 256 - 486.4 = -230.4.
    r->whiteBalanceOffsets[k] = 256.0f - gains[k] * 256.0f;
  }
  const bool hr = (key & kBodyKeyHighlightRecovery) != 0;
  // A scale of 0.5 takes 0..65535 to the table's 0..32767; 0.0625 takes a range eight times as
  // wide to the same entries.
  r->curveIndexScale = hr ? 0.0625f : 0.5f;
  if (hr) {
    const float clip = 60000.0f;
    // Scale and offset form a ramp from 0 at 90 % of clip to 1 at clip. Here the scale is 1/6000
    // and the offset -9, so 54000 gives 0, 57000 gives 0.5 and 60000 gives 1.
    r->hrRampScale = 1.0f / (clip - 0.9f * clip);
    r->hrRampOffset = (-1.0f / (clip - 0.9f * clip)) * (0.9f * clip);
    r->hrReferenceChannel = 0;
    // Channels 1 and 2 each serve as the other's source, with channel 0 as the reference for both.
    r->hrRule1Target = 1, r->hrRule1Source = 2, r->hrRule2Target = 2, r->hrRule2Source = 1;
    // These factors are ratios of the gains above, the reference's or source's gain over the
    // target's: 1.9/1.0, 1.5/1.0, 1.9/1.5 (about 1.27) and 1.0/1.5 (about 0.67). If the gains
    // change, these must follow.
    r->hrRule1ToReference = 1.9f, r->hrRule1ToSource = 1.5f, r->hrRule2ToReference = 1.27f, r->hrRule2ToSource = 0.67f;
  }
  if (key & kBodyKeySatComp) {
    r->satCompScale = 1.0f / 150000.0f;
    r->satCompSlope = 0.6f;
    r->satCompKnee = 0.2f;
    r->satCompInvLimit = 1.0f / (1.0f - 0.7f);
    r->satCompThreshold = 0.5f;
  }
  // The curve and 3D-table keys use float entries whatever the column. This test comes before
  // `wide`, so for such keys the narrow and wide records hold the same table.
  const bool floatTable = (key & (kBodyKeyCurve | kBodyKeyLut3D)) != 0 || IsFloatColumn(column);
  for (int i = 0; i < 32768; ++i) {
    const float v = std::pow(static_cast<float>(i) / 32767.0f, 0.45f);
    if (floatTable) {
      r->outputTable.f32[i] = v;
    } else if (wide) {
      // Adding 0.5 before the cast rounds to nearest. Halfway through the table v is about 0.732,
      // which for an 8-bit column is 186.7 and is stored as 187.
      r->outputTable.i32[i] = static_cast<std::int32_t>(v * (IsEightBitColumn(column) ? 255.0f : 65535.0f) + 0.5f);
    } else if (IsEightBitColumn(column)) {
      r->outputTable.u8[i] = static_cast<std::uint8_t>(v * 255.0f + 0.5f);
    } else {
      r->outputTable.u16[i] = static_cast<std::uint16_t>(v * 65535.0f + 0.5f);
    }
  }
  return r;
}

// Builds an n x n x n lattice of three floats per point; n must be at least 2, since the
// coordinates are divided by n - 1. For n = 33 that is 107,811 floats.
std::vector<float> SmoothLattice(std::uint32_t n) {
  std::vector<float> lattice(static_cast<std::size_t>(n) * n * n * 3);
  for (std::uint32_t a = 0; a < n; ++a)
    for (std::uint32_t b = 0; b < n; ++b)
      for (std::uint32_t c = 0; c < n; ++c) {
        // The third coordinate varies fastest and the first slowest: with n = 33, point (1, 0, 0)
        // starts at float 3 x 1089 = 3267.
        float* e = &lattice[3 * ((static_cast<std::size_t>(a) * n + b) * n + c)];
        const float r = static_cast<float>(a) / (n - 1), g = static_cast<float>(b) / (n - 1),
                    bl = static_cast<float>(c) / (n - 1);
        // The weights mix neighbouring channels yet keep each result within 0..1; the second, for
        // example, runs from 0.05 to 0.95.
        e[0] = 0.9f * r + 0.1f * g;
        e[1] = 0.8f * g + 0.1f * bl + 0.05f;
        e[2] = 0.95f * bl;
      }
  return lattice;
}

// Decoded samples. Random: plane 0 in 0..4095, differences in -600..600,
// so the table reads scatter over the whole output table. Smooth: a picture
// row, slow ramps with a little noise, whose neighbouring pixels read
// neighbouring entries as a camera frame does.
struct Samples {
  // 512 blocks of eight make 4096 samples per plane, one block for each body call.
  static constexpr int kBlocks = 512;
  std::vector<std::uint16_t> plane0 = std::vector<std::uint16_t>(8 * kBlocks);
  std::vector<std::int16_t> a = std::vector<std::int16_t>(8 * kBlocks), b = std::vector<std::int16_t>(8 * kBlocks);
  explicit Samples(bool smooth = false) {
    // A fixed seed gives each build, key and column the same samples, so their times can be
    // compared.
    std::mt19937 random(18);
    for (int i = 0; i < 8 * kBlocks; ++i) {
      if (smooth) {
        const double t = static_cast<double>(i) / (8 * kBlocks);
        // The remainder is unsigned, so it is cast to int before 8 is taken away; otherwise small
        // values would wrap instead of giving -8..8.
        const int noise = static_cast<int>(random() % 17) - 8;
        plane0[i] = static_cast<std::uint16_t>(1200 + 1400 * std::sin(6.0 * t) + noise);
        a[i] = static_cast<std::int16_t>(150 * std::sin(11.0 * t) + noise);
        b[i] = static_cast<std::int16_t>(-120 * std::cos(7.0 * t) + noise);
      } else {
        plane0[i] = static_cast<std::uint16_t>(random() % 4096);
        a[i] = static_cast<std::int16_t>(static_cast<int>(random() % 1201) - 600);
        b[i] = static_cast<std::int16_t>(static_cast<int>(random() % 1201) - 600);
      }
    }
  }
};

// Times one key and column in each available build. Within an iteration the builds run one after
// another over the same samples and output buffer, so slow drift in the machine's state affects
// them alike.
void Bodies(benchmark::State& state, int key, int column, bool smooth) {
  if (NoSse41(state)) return;
  const auto record = MakeRecord(key, column), wideRecord = MakeRecord(key, column, true);
  const auto lattice = SmoothLattice(33);
  const Samples samples(smooth);
  const OutputStageAFrame frame(*record, lattice.data(), 33, 8 * Samples::kBlocks);
  const OutputStageAFrame wideFrame(*wideRecord, lattice.data(), 33, 8 * Samples::kBlocks);
  // Room for 16 bytes per pixel in each of three planes, plus 256 spare bytes: 196,864 in all.
  std::vector<std::uint8_t> out(3 * 8 * Samples::kBlocks * 16 + 256);
  const std::size_t pixelBytes = BytesPerEightPixels(column);
  const int index = OutputStageAKeyIndex(key);
  // Scalar, SSE 4.1, AVX2, AVX (a processor with AVX2 has AVX).
  const int builds = HasAvx2() ? 4 : 2;
  // The order here is shared with `contexts`, `seconds` and the counters below. AVX comes last,
  // and a count of two cuts off both AVX entries.
  const OutputStageABody bodies[4] = {scalar::OutputStageATable[index][column], sse41::OutputStageATable[index][column],
                                      kAvx2Table[index][column], kAvxTable[index][column]};
  // Scalar and SSE 4.1 read the narrow integer tables, the AVX builds the 32-bit ones. Pairing a
  // body with the other context would make it misread the table entries.
  const OutputStageAContext* contexts[4] = {&frame.context, &frame.context, &wideFrame.context, &wideFrame.context};
  double seconds[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    for (int build = 0; build < builds; ++build) {
      // The clock is read around all 512 calls, not around each one, so its own cost is spread
      // thinly.
      const auto start = Clock::now();
      for (int block = 0; block < Samples::kBlocks; ++block) {
        // A planar column advances by eight elements of one plane, so block 3 with 2-byte elements
        // starts at byte 48. Other columns advance by the bytes of eight whole pixels.
        std::uint8_t* destination =
            out.data() + (IsPlanarColumn(column) ? OutputElementBytes(column) * 8 * block : pixelBytes * block);
        bodies[build](contexts[build], destination, &samples.plane0[8 * block], &samples.a[8 * block],
                      &samples.b[8 * block]);
      }
      // Makes the compiler treat the output as observed, so the stores are finished before the
      // clock is read again.
      benchmark::ClobberMemory();
      seconds[build] += std::chrono::duration<double>(Clock::now() - start).count();
    }
  }
  // One call converts eight pixels, so the _ns counters are nanoseconds per eight pixels.
  const double calls = static_cast<double>(state.iterations()) * Samples::kBlocks;
  state.counters["scalar_ns"] = seconds[0] * 1e9 / calls;
  state.counters["sse41_ns"] = seconds[1] * 1e9 / calls;
  state.counters["speedup"] = seconds[0] / seconds[1];
  // With two builds the last two sums stay zero, and the AVX2 ratio would divide by zero.
  if (builds == 4) {
    state.counters["avx2_ns"] = seconds[2] * 1e9 / calls;
    state.counters["avx2_speedup"] = seconds[1] / seconds[2];
    state.counters["avx_ns"] = seconds[3] * 1e9 / calls;
  }
}

void InterpolateRows(benchmark::State& state) {
  if (NoSse41(state)) return;
  constexpr int kWidth = 4096, kRows = 8;
  std::vector<std::uint16_t> plane0(kWidth * kRows);
  // The difference planes have half the width and half the height: 2048 x 4 = 8192 entries each.
  std::vector<std::int16_t> a(kWidth / 2 * kRows / 2), b(a.size());
  std::mt19937 random(7207);
  for (auto& v : plane0) v = static_cast<std::uint16_t>(random() % 4096);
  for (auto& v : a) v = static_cast<std::int16_t>(static_cast<int>(random() % 1201) - 600);
  for (auto& v : b) v = static_cast<std::int16_t>(static_cast<int>(random() % 1201) - 600);
  const std::int16_t floor[8] = {16, 16, 16, 16, 16, 16, 16, 16};
  std::int16_t outA[16], outB[16];
  decltype(&ChromaInterp<scalar::Lanes>::InterpolateRow) builds[3] = {&ChromaInterp<scalar::Lanes>::InterpolateRow,
                                                                      &ChromaInterp<sse41::Lanes>::InterpolateRow,
                                                                      kAvx2Interpolation};
  const int buildCount = HasAvx2() ? 3 : 2;
  double seconds[3] = {0, 0, 0};
  std::int64_t calls = 0;
  for (auto _ : state) {
    for (int build = 0; build < buildCount; ++build) {
      const auto start = Clock::now();
      // Rows 2..5 and columns 16..4048 keep a margin inside the planes on every side, leaving room
      // for neighbouring samples. Four rows in sequence also pass each value of y & 3 once.
      for (int y = 2; y < 6; ++y)
        for (int x = 16; x < kWidth - 32; x += 16) {
          // Differences are addressed at half the row and column. For y = 5 and x = 16, plane0
          // starts at 5 x 4096 + 16 = 20496 and the others at 2 x 2048 + 8 = 4104.
          builds[build](outA, outB, &plane0[y * kWidth + x], &a[(y >> 1) * (kWidth / 2) + x / 2],
                        &b[(y >> 1) * (kWidth / 2) + x / 2], kWidth, static_cast<std::uint32_t>(y), floor,
                        static_cast<std::uint32_t>(y & 3));
          benchmark::DoNotOptimize(outA);
          benchmark::DoNotOptimize(outB);
        }
      seconds[build] += std::chrono::duration<double>(Clock::now() - start).count();
    }
    // Matches the loops above: 4 rows of 253 steps, 1012 calls per build in each iteration.
    // Changing the loop bounds means changing this count.
    calls += 4 * ((kWidth - 48) / 16);
  }
  state.counters["scalar_ns"] = seconds[0] * 1e9 / static_cast<double>(calls);
  state.counters["sse41_ns"] = seconds[1] * 1e9 / static_cast<double>(calls);
  state.counters["speedup"] = seconds[0] / seconds[1];
  if (buildCount == 3) {
    state.counters["avx2_ns"] = seconds[2] * 1e9 / static_cast<double>(calls);
    state.counters["avx2_speedup"] = seconds[1] / seconds[2];
  }
}

// One 4096 x 2160 frame: the table-A kernel's work without its driver.
// One frame through one build: interpolation and two bodies per 16 pixels.
template <class Lanes>
void ConvertFrame(const OutputStageAContext& context, const OutputStageABody body, int column,
                  const std::vector<std::uint16_t>& plane0, const std::vector<std::int16_t>& a,
                  const std::vector<std::int16_t>& b, std::vector<std::uint8_t>& out) {
  // The stride must equal the one Frame allocates with: 4096 pixels plus 16 columns of margin on
  // each side.
  constexpr int kWidth = 4096, kHeight = 2160, kStride = kWidth + 32;
  const std::size_t rowBytes = static_cast<std::size_t>(kWidth) * BytesPerEightPixels(column) / 8;
  const std::int16_t floor[8] = {16, 16, 16, 16, 16, 16, 16, 16};
  alignas(16) std::int16_t interpA[16], interpB[16];
  for (int y = 0; y < kHeight; ++y) {
    const int r = y + 2;  // rows above and below exist
    std::uint8_t* outRow = out.data() + rowBytes * y;
    for (int x = 0; x < kWidth; x += 16) {
      // Skips the left margin, so reads to the left of the first pixel stay inside the row.
      const int c = x + 16;
      // For y = 1 and x = 0, r is 3 and c is 16: plane0 starts at 3 x 4128 + 16 = 12400, the
      // half-size planes at 1 x 2064 + 8 = 2072.
      ChromaInterp<Lanes>::InterpolateRow(interpA, interpB, &plane0[static_cast<std::size_t>(r) * kStride + c],
                                          &a[static_cast<std::size_t>(r >> 1) * (kStride / 2) + c / 2],
                                          &b[static_cast<std::size_t>(r >> 1) * (kStride / 2) + c / 2], kStride,
                                          static_cast<std::uint32_t>(r), floor, 1);
      const std::size_t offset = static_cast<std::size_t>(x) * BytesPerEightPixels(column) / 8;
      // Distance between the outputs of the two body calls: eight elements within a plane for
      // planar columns, eight whole pixels for the others.
      const std::size_t half = IsPlanarColumn(column) ? 8 * OutputElementBytes(column) : BytesPerEightPixels(column);
      // One interpolation fills 16 differences per plane and a body uses eight, so this call takes
      // the first half and the next one the second.
      body(&context, outRow + offset, &plane0[static_cast<std::size_t>(r) * kStride + c], interpA, interpB);
      body(&context, outRow + offset + half, &plane0[static_cast<std::size_t>(r) * kStride + c + 8], interpA + 8,
           interpB + 8);
    }
  }
  benchmark::ClobberMemory();
}

// Converts the same frame with SSE 4.1 and then, where available, AVX2 in each iteration, keeping
// a separate time for each.
void Frame(benchmark::State& state, int key, int column) {
  if (NoSse41(state)) return;
  constexpr int kWidth = 4096, kHeight = 2160, kStride = kWidth + 32;
  const auto record = MakeRecord(key, column), wideRecord = MakeRecord(key, column, true);
  const auto lattice = SmoothLattice(33);
  // Four extra rows and 32 extra columns surround the picture. ConvertFrame starts at row 2 and
  // column 16, so its last row is 2161 of 0..2163.
  std::vector<std::uint16_t> plane0(static_cast<std::size_t>(kStride) * (kHeight + 4));
  std::vector<std::int16_t> a(static_cast<std::size_t>(kStride / 2) * (kHeight / 2 + 4)), b(a.size());
  std::mt19937 random(4096);
  for (auto& v : plane0) v = static_cast<std::uint16_t>(random() % 4096);
  for (auto& v : a) v = static_cast<std::int16_t>(static_cast<int>(random() % 1201) - 600);
  for (auto& v : b) v = static_cast<std::int16_t>(static_cast<int>(random() % 1201) - 600);
  const std::uint32_t planeSize = kWidth * kHeight;
  const OutputStageAFrame frame(*record, lattice.data(), 33, planeSize);
  const OutputStageAFrame wideFrame(*wideRecord, lattice.data(), 33, planeSize);
  const std::size_t rowBytes = static_cast<std::size_t>(kWidth) * BytesPerEightPixels(column) / 8;
  // Planar columns need three full planes; the others keep all channels of a pixel together in
  // one.
  std::vector<std::uint8_t> out(IsPlanarColumn(column) ? 3 * rowBytes * kHeight : rowBytes * kHeight);
  const int index = OutputStageAKeyIndex(key);
  const bool avx2 = HasAvx2();
  double seconds[2] = {0, 0};
  for (auto _ : state) {
    auto start = Clock::now();
    // The interpolation lanes, body table and context must belong to the same build; this one uses
    // the narrow record.
    ConvertFrame<sse41::Lanes>(frame.context, sse41::OutputStageATable[index][column], column, plane0, a, b, out);
    seconds[0] += std::chrono::duration<double>(Clock::now() - start).count();
    // Leaves the second sum at zero when there is no AVX2; the check after the loop then omits its
    // counters.
    if (!avx2) continue;
    start = Clock::now();
#if KX_AVX_BUILDS
    // Compiled only with the AVX builds, since avx2::Lanes is named here directly. It takes the
    // wide record.
    ConvertFrame<avx2::Lanes>(wideFrame.context, kAvx2Table[index][column], column, plane0, a, b, out);
#endif
    seconds[1] += std::chrono::duration<double>(Clock::now() - start).count();
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["sse41_ms"] = seconds[0] * 1e3 / frames;
  if (avx2) {
    state.counters["avx2_ms"] = seconds[1] * 1e3 / frames;
    state.counters["avx2_speedup"] = seconds[0] / seconds[1];
  }
}

// Initialising this constant runs the registrations before main starts, so they are in place when
// the benchmarks are run. Its value is not otherwise used.
const bool kRegistered = [] {
  // Keys are bit sets: 27 is 16 + 8 + 2 + 1, so it combines four bits in one body. Key and column
  // are captured by value because the lambdas run after these loops have ended.
  for (int key : {0, 1, 2, 8, 16, 17, 27})
    for (int column = 0; column < kOutputColumnCount; ++column)
      benchmark::RegisterBenchmark(("Body/" + OutputStageAName(key, column)).c_str(),
                                   [key, column](benchmark::State& s) { Bodies(s, key, column, false); });
  for (int key : {0, 16})
    for (int column = 0; column < kOutputColumnCount; ++column)
      benchmark::RegisterBenchmark(("SmoothBody/" + OutputStageAName(key, column)).c_str(),
                                   [key, column](benchmark::State& s) { Bodies(s, key, column, true); });
  benchmark::RegisterBenchmark("InterpolateRow", InterpolateRows);
  // Whole frames are costly, so fewer keys are used and the iteration count is fixed at three
  // instead of being chosen by the library.
  for (int key : {0, 2, 8})
    for (int column = 0; column < kOutputColumnCount; ++column)
      benchmark::RegisterBenchmark(("Frame4096x2160/" + OutputStageAName(key, column)).c_str(),
                                   [key, column](benchmark::State& s) { Frame(s, key, column); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(3);
  return true;
}();

}  // namespace
}  // namespace kestrix

BENCHMARK_MAIN();
