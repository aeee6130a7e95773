// Cost of the trim writer's bookkeeping: frames written one per chunk (the
// sample data is gathered from the caller's buffers, never copied), and the
// final header with its generated sample tables.
#include <benchmark/benchmark.h>

#include <vector>

#include "movie/ktrx_movie_writer.h"
#include "support/heap_allocators.h"
#include "support/temp_directory.h"

namespace {

using kestrix::KtrxMovieWriter;

void WriteClip(benchmark::State& state, size_t bitstream_size) {
  const int64_t frames = state.range(0);
  std::vector<uint8_t> block(256), bitstream(bitstream_size, 0x5A);
  KtrxMovieWriter::BuildPerFrameMetadataBlock(block.data(), kestrix::DefaultPerFrameMetadataRecord());
  for (auto _ : state) {
    kestrix::test::TempDirectory dir;
    kestrix::test::RecordingScratchAllocator allocator;
    KtrxMovieWriter writer(allocator, 4096, 0);
    writer.Open(dir.File("b.ktrx"), 24000, 1001);
    writer.AddVideoTrack(0x6B747278, 1920, 1080, 0);
    for (int64_t i = 0; i < frames; ++i) {
      writer.WriteFrame(i, 1, block.data(), bitstream.data(), bitstream.size(), uint64_t(i + 1));
    }
    writer.Finish();
    benchmark::DoNotOptimize(allocator.releases.size());
  }
  state.SetItemsProcessed(state.iterations() * frames);
  state.SetBytesProcessed(state.iterations() * frames * int64_t(256 + bitstream_size));
}

// Small frames: the per-frame overhead of queueing, chunking and records.
void BM_WriteSmallFrames(benchmark::State& state) { WriteClip(state, 4608 + 64); }
// Frames of about a megabyte: the gathered writes.
void BM_WriteMegabyteFrames(benchmark::State& state) { WriteClip(state, 1 << 20); }

BENCHMARK(BM_WriteSmallFrames)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMegabyteFrames)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
