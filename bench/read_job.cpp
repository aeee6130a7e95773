// Reading frames through the codec's read jobs (a buffer and a frame object
// per job, the read on the read thread, ReadComplete back to the host)
// against direct KtrxMovieReader::ReadFrame calls into one buffer, on a clip
// of multi-megabyte frames in the page cache. The ratio is the jobs' time
// over the direct reads'.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KestrixAPI.h"
#include "api/bstr_conversion.h"
#include "bench/interleaved_timing.h"
#include "movie/ktrx_movie_reader.h"
#include "support/codec_test_support.h"
#include "support/frame_header_builder.h"
#include "support/synthetic_clip.h"
#include "support/temp_directory.h"

namespace {

using kestrix::test::FakeCodec;
using kestrix::test::SyntheticClip;

constexpr uint32_t kWidth = 4096;
constexpr uint32_t kHeight = 2160;
constexpr uint64_t kFrames = 24;

// A clip of 3 MB frames, written once and opened on a codec.
struct ReadBench {
  kestrix::test::TempDirectory dir;
  std::string path = dir.File("clip.ktrx");
  FakeCodec codec;
  IKestrixClip* clip = nullptr;
  kestrix::KtrxMovieReader reader{nullptr};
  std::vector<uint64_t> buffer;
  std::vector<std::vector<uint64_t>> hostBuffer;
  size_t callbacks = 0;

  ReadBench() {
    SyntheticClip source;
    source.FrameSize(kWidth, kHeight).FrameCount(kFrames).Bitstream([](uint64_t index) {
      std::vector<uint8_t> payload(3 << 20, uint8_t(index));
      return kestrix::test::FrameHeaderBuilder().Frame(kWidth, kHeight).TilePayload(0, 0, 0, payload).Build();
    });
    source.Write(path);
    BSTR name = nullptr;
    kestrix::api::Utf8ToBstr(&name, path.c_str());
    codec.codec->OpenClip(name, &clip);
    SysFreeString(name);
    reader.Open(path);
    buffer.resize((reader.GetMaxFrameSize() + 15 + 7) / 8);
  }
  ~ReadBench() {
    if (clip) clip->Release();
  }

  // `inFlight` jobs submitted at a time; each waits for its callbacks. With
  // `hostBuffers` every job reads into a buffer of the host's.
  HRESULT ThroughJobs(uint64_t inFlight, bool hostBuffers) {
    std::vector<IKestrixJob*> jobs;
    IKestrixClipEx* ex = nullptr;
    clip->QueryInterface(IID_IKestrixClipEx, reinterpret_cast<void**>(&ex));
    ex->Release();
    if (hostBuffers && hostBuffer.size() < inFlight) hostBuffer.resize(inFlight, std::vector<uint64_t>(buffer.size()));
    for (uint64_t first = 0; first < kFrames; first += inFlight) {
      for (uint64_t frame = first; frame < first + inFlight && frame < kFrames; ++frame) {
        IKestrixJob* job = nullptr;
        std::vector<uint64_t>& own = hostBuffers ? hostBuffer[frame - first] : buffer;
        const HRESULT created = hostBuffers ? ex->CreateJobReadFrame(frame, own.data(), own.size() * 8, &job)
                                            : clip->CreateJobReadFrame(frame, &job);
        if (FAILED(created) || FAILED(job->Submit())) return E_FAIL;
        jobs.push_back(job);
      }
      callbacks += jobs.size();
      if (!codec.callback->WaitForEvents(callbacks)) return E_FAIL;
      for (IKestrixJob* job : jobs) job->Release();
      jobs.clear();
    }
    return S_OK;
  }
  // Once at the end: copying the record of every callback would cost more than a read.
  bool EveryReadSucceeded() {
    for (const auto& event : codec.callback->Events()) {
      if (FAILED(event.result)) return false;
    }
    return true;
  }

  uint64_t Direct() {
    uint64_t bytes = 0;
    for (uint64_t frame = 0; frame < kFrames; ++frame) {
      kestrix::PerFrameMetadataRecord record = kestrix::DefaultPerFrameMetadataRecord();
      uint64_t size = 0, indexRead = 0;
      reader.ReadFrame(frame, &record, buffer.data(), buffer.size() * 8, &size, &indexRead, nullptr,
                       kestrix::kReadFrameValidateHeader);
      bytes += size;
    }
    return bytes;
  }
};

// range(0): read jobs in flight at a time (all of them, or one at a time);
// range(1): 1 when the jobs read into the host's buffers (one per job in
// flight; more buffers than the direct reads' one would measure the cache).
void BM_ReadJobsAgainstDirectReads(benchmark::State& state) {
  ReadBench bench;
  if (!bench.clip) {
    state.SkipWithError("clip not opened");
    return;
  }
  bench.Direct();  // the file into the page cache
  const auto inFlight = uint64_t(state.range(0));
  const bool hostBuffers = state.range(1) != 0;
  kestrix::bench::TimeInterleaved(
      state, kFrames, [&] { return bench.ThroughJobs(inFlight, hostBuffers); }, [&] { return bench.Direct(); });
  if (!bench.EveryReadSucceeded()) state.SkipWithError("a read job failed");
}

BENCHMARK(BM_ReadJobsAgainstDirectReads)
    ->Args({kFrames, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
BENCHMARK_MAIN();
