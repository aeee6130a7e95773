// Reading every frame of a 2000-frame clip through the movie reader against
// reading the same byte ranges with plain positioned reads, in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/interleaved_timing.h"
#include "movie/qtmovie/qt_movie_reader.h"
#include "platform/file.h"
#include "support/atom_walker.h"
#include "support/synthetic_clip.h"
#include "support/temp_directory.h"

namespace {

using kestrix::test::MovieFile;
using kestrix::test::SyntheticClip;
using kestrix::test::TempDirectory;

constexpr uint32_t kFrames = 2000;
// Frame n starts at n x 1001 in the clip's time units, so frame 2 starts at 2002. The lookups
// below rely on this spacing.
constexpr uint32_t kFrameDuration = 1001;

// A 2000-frame clip written by the library's writers, frames of 24 to 40 KB.
struct Clip {
  TempDirectory dir;
  std::string path;
  std::vector<uint64_t> offsets;
  std::vector<uint64_t> sizes;
  uint64_t largest = 0;

  Clip() {
    SyntheticClip clip;
    clip.FrameRate(24000, kFrameDuration).FrameCount(kFrames).Bitstream([](uint64_t index) {
      // Sizes vary from frame to frame but repeat from run to run: index 0 gives 24000 bytes,
      // index 1 gives 31919, and index 2 gives 24000 + 15838 - 0 = 39838.
      std::vector<uint8_t> bitstream(24000 + (index * 7919) % 16000);
      for (size_t i = 0; i < bitstream.size(); i += 64) bitstream[i] = uint8_t(index + i);
      return bitstream;
    });
    path = dir.File("bench.ktrx");
    clip.Write(path);
    // Offsets and sizes are taken back from the written file, so the plain reads cover the ranges
    // its sample tables give for track 0.
    const MovieFile::TrackSamples samples = MovieFile::Load(path).Samples(0);
    offsets = samples.offsets;
    sizes = samples.sizes;
    // The largest size lets one buffer, allocated before timing, hold any frame.
    for (uint64_t size : sizes) largest = std::max(largest, size);
  }
};

// Built on the first call and then shared, so the benchmarks that run in one process read the same
// file and write it only once.
Clip& TheClip() {
  static Clip clip;
  return clip;
}

// Looks up the frames by start time in ascending order and lets the reader fill the buffer. The
// byte total gives the caller a result to keep alive.
uint64_t ReadThroughReader(HVNQTMovie::QTMovieReader& reader, std::vector<uint8_t>& buffer) {
  uint64_t bytes = 0;
  for (uint32_t frame = 0; frame < kFrames; ++frame) {
    const auto found = reader.LookupSample(0, uint64_t{frame} * kFrameDuration, 1, {buffer.data(), buffer.size(), true});
    bytes += found.byteSize;
  }
  return bytes;
}

// Visits the frames in the same order as ReadThroughReader, but with sizes and offsets already
// known, so no lookup is paid for here.
uint64_t ReadPlain(const kestrix::platform::File& file, const Clip& clip, std::vector<uint8_t>& buffer) {
  uint64_t bytes = 0;
  for (uint32_t frame = 0; frame < kFrames; ++frame) {
    bytes += file.ReadAt(buffer.data(), clip.sizes[frame], clip.offsets[frame]);
  }
  return bytes;
}

void BM_EveryFrameThroughReader(benchmark::State& state) {
  Clip& clip = TheClip();
  HVNQTMovie::QTMovieReader reader;
  reader.Open(clip.path);
  std::vector<uint8_t> buffer(clip.largest);
  for (auto _ : state) benchmark::DoNotOptimize(ReadThroughReader(reader, buffer));
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_EveryFrameThroughReader)->Unit(benchmark::kMillisecond);

void BM_EveryFrameWithPlainReads(benchmark::State& state) {
  Clip& clip = TheClip();
  const auto file = kestrix::platform::File::OpenRead(clip.path);
  std::vector<uint8_t> buffer(clip.largest);
  for (auto _ : state) benchmark::DoNotOptimize(ReadPlain(file, clip, buffer));
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_EveryFrameWithPlainReads)->Unit(benchmark::kMillisecond);

// Both passes in every iteration, interleaved so that they see the same cache
// state; the counter "ratio" is reader time over plain-read time.
void BM_ReaderOverPlainReads(benchmark::State& state) {
  Clip& clip = TheClip();
  HVNQTMovie::QTMovieReader reader;
  reader.Open(clip.path);
  const auto file = kestrix::platform::File::OpenRead(clip.path);
  std::vector<uint8_t> buffer(clip.largest);
  // Both files are open before timing starts. Passing kFrames as the items per run turns the
  // counters into microseconds per frame instead of per pass.
  kestrix::bench::TimeInterleaved(state, kFrames, [&] { return ReadThroughReader(reader, buffer); },
                                  [&] { return ReadPlain(file, clip, buffer); });
}
BENCHMARK(BM_ReaderOverPlainReads)->Unit(benchmark::kMillisecond);

// Lookups alone (no sample read), in order and at random.
void BM_LookupOnly(benchmark::State& state) {
  Clip& clip = TheClip();
  HVNQTMovie::QTMovieReader reader;
  reader.Open(clip.path);
  std::vector<uint32_t> frames(kFrames);
  for (uint32_t i = 0; i < kFrames; ++i) frames[i] = i;
  // The fixed seed gives the same shuffled order on each run with the same standard library, and
  // shuffling happens before the timed loop.
  if (state.range(0) != 0) std::shuffle(frames.begin(), frames.end(), std::mt19937(5));
  for (auto _ : state) {
    for (uint32_t frame : frames) {
      // The null, zero-length buffer leaves no room for sample data, so only the lookup is
      // measured.
      benchmark::DoNotOptimize(reader.LookupSample(0, uint64_t{frame} * kFrameDuration, 1, {nullptr, 0, true}));
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_LookupOnly)->Arg(0)->Arg(1)->ArgName("random");

}  // namespace

BENCHMARK_MAIN();
