// Frame reads through the clip reader (per-frame block and bitstream in one
// gathered read, block parse, optional header check) against one plain
// positioned read of each whole sample, interleaved in one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/interleaved_timing.h"
#include "movie/ktrx_movie_reader.h"
#include "platform/file.h"
#include "support/frame_header_builder.h"
#include "support/synthetic_clip.h"
#include "support/temp_directory.h"

namespace {

using namespace kestrix;
using namespace kestrix::test;

constexpr std::uint64_t kFrames = 600;
constexpr std::size_t kPayload = 48 * 1024;

struct Clip {
  TempDirectory dir;
  std::string path;
  std::vector<std::uint64_t> offsets, sizes;

  Clip() : path(dir.File("bench.ktrx")) {
    SyntheticClip clip;
    clip.FrameCount(kFrames).Bitstream([](std::uint64_t index) {
      return FrameHeaderBuilder().Frame(256, 128).TilePayload(0, 0, 0, std::vector<std::uint8_t>(kPayload, std::uint8_t(index))).Build();
    });
    clip.Write(path);
    KtrxMovieReader reader(nullptr);
    reader.Open(path);
    HVNQTMovie::SampleReadRequest locate;
    locate.wantLocation = true;
    for (std::uint64_t frame = 0; frame < kFrames; ++frame) {
      const auto found = reader.Part(0).LookupSample(reader.VideoTrackOfPart(0), frame * reader.FrameDuration(), 1, locate);
      offsets.push_back(found.fileOffset);
      sizes.push_back(found.byteSize);
    }
  }
};

Clip& TheClip() {
  static Clip clip;
  return clip;
}

std::uint64_t ReadThroughClipReader(KtrxMovieReader& reader, std::vector<std::uint64_t>& buffer, std::uint32_t flags) {
  std::uint64_t bytes = 0;
  for (std::uint64_t frame = 0; frame < kFrames; ++frame) {
    PerFrameMetadataRecord record;
    std::uint64_t size = 0;
    reader.ReadFrame(frame, &record, buffer.data(), buffer.size() * 8, &size, nullptr, nullptr, flags);
    bytes += size + record.iso;
  }
  return bytes;
}

std::uint64_t ReadPlain(const platform::File& file, const Clip& clip, std::vector<std::uint64_t>& buffer) {
  std::uint64_t bytes = 0;
  for (std::uint64_t frame = 0; frame < kFrames; ++frame) {
    bytes += file.ReadAt(buffer.data(), clip.sizes[frame], clip.offsets[frame]);
  }
  return bytes;
}

// The counter "ratio" is clip-reader time over plain-read time.
void BM_ClipReaderOverPlainReads(benchmark::State& state) {
  Clip& clip = TheClip();
  KtrxMovieReader reader(nullptr);
  reader.Open(clip.path);
  const auto file = platform::File::OpenRead(clip.path);
  std::vector<std::uint64_t> buffer(reader.GetMaxFrameSize() / 8 + 1);
  const auto flags = static_cast<std::uint32_t>(state.range(0));
  kestrix::bench::TimeInterleaved(state, kFrames, [&] { return ReadThroughClipReader(reader, buffer, flags); },
                                  [&] { return ReadPlain(file, clip, buffer); });
}
BENCHMARK(BM_ClipReaderOverPlainReads)
    ->ArgName("flags")
    ->Arg(0)
    ->Arg(kReadFrameValidateHeader)
    ->Arg(kReadFrameValidateHeader | kReadFrameAlignedRead)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
