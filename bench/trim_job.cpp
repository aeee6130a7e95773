// A trim through the codec's trim job (metadata step, one frame with its
// audio per turn on the trim thread, buffers from the resource manager)
// against a direct loop that reads each frame and its audio with
// KtrxMovieReader and writes them with KtrxMovieWriter, on a clip of
// multi-megabyte frames in the page cache. The ratio is the job's time over
// the loop's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KestrixAPI.h"
#include "api/bstr_conversion.h"
#include "bench/interleaved_timing.h"
#include "movie/ktrx_movie_reader.h"
#include "movie/ktrx_movie_writer.h"
#include "movie/scratch_allocator.h"
#include "support/codec_test_support.h"
#include "support/frame_header_builder.h"
#include "support/synthetic_clip.h"
#include "support/temp_directory.h"
#include "support/trim_recorder.h"

namespace {

using kestrix::KtrxMovieReader;
using kestrix::KtrxMovieWriter;
using kestrix::test::SyntheticClip;

constexpr uint32_t kWidth = 4096;
constexpr uint32_t kHeight = 2160;
constexpr uint64_t kFrames = 24;
// 3 << 20 is 3,145,728 bytes, so the 24 frames carry about 72 MiB of tile payload between them.
constexpr size_t kBitstreamBytes = 3 << 20;

// Gives SyntheticClip the bitstream of one frame. The bytes follow from the index alone, so
// repeated runs get the same clip, and neighbouring frames differ by 31 at every position: byte 2
// of frame 1 is 31 + 14 = 45.
std::vector<uint8_t> LargeBitstream(uint64_t index) {
  std::vector<uint8_t> payload(kBitstreamBytes);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(index * 31 + i * 7);
  return kestrix::test::FrameHeaderBuilder().Frame(kWidth, kHeight).TilePayload(0, 0, 0, payload).Build();
}

// Sample buffers taken back by the writer are kept for the next frame, as the
// codec's resource manager keeps them.
class PooledScratch final : public kestrix::ScratchAllocator {
 public:
  // Frees only what lies in the pool, so every buffer from Take has to be back through one of the
  // Release calls before the pool is destroyed.
  ~PooledScratch() override {
    for (auto& [size, buffer] : pool_) std::free(buffer);
  }
  // Hands out the smallest kept buffer that holds size bytes and allocates only when none does. A
  // buffer may therefore be larger than asked for; sizes_ remembers its real size, so it returns
  // to the pool under that size.
  uint8_t* Take(size_t size) {
    const auto found = pool_.lower_bound(size);
    if (found == pool_.end()) {
      void* fresh = std::malloc(size);
      sizes_[fresh] = size;
      return static_cast<uint8_t*>(fresh);
    }
    void* buffer = found->second;
    // Taken out of the pool before it is handed over, or the next Take could give the same memory
    // to a second sample.
    pool_.erase(found);
    return static_cast<uint8_t*>(buffer);
  }
  // These blocks bypass the pool and end in Free. The caller learns the size through given, which
  // may be null.
  void* Allocate(uint64_t minimum, uint64_t preferred, uint64_t* given) override {
    const uint64_t size = preferred == kPreferMinimum ? minimum : std::max(minimum, preferred);
    if (given) *given = size;
    return std::malloc(size);
  }
  void Reallocate(uint64_t minimum, void** buffer, uint64_t* capacity) override {
    *buffer = std::realloc(*buffer, minimum);
    *capacity = minimum;
  }
  void Free(void* buffer) override { std::free(buffer); }
  // The token is the buffer's own address, as DirectTrim passes it to the writer, so all three
  // kinds of sample share one pool.
  void ReleaseVideoSample(uint64_t token) override { Return(token); }
  void ReleaseAudioSamples(uint64_t token) override { Return(token); }
  void ReleaseMotionSamples(uint32_t, uint64_t token) override { Return(token); }

 private:
  // at() throws for an address that Take did not allocate, so blocks from Allocate cannot enter
  // the pool here.
  void Return(uint64_t token) {
    void* buffer = reinterpret_cast<void*>(token);
    pool_.emplace(sizes_.at(buffer), buffer);
  }
  // A multimap, because several buffers of one size can be idle at once.
  std::multimap<size_t, void*> pool_;
  std::map<void*, size_t> sizes_;
};

// The direct loop: every frame with the audio that belongs to it.
void DirectTrim(KtrxMovieReader& reader, PooledScratch& scratch, const std::string& output) {
  KtrxMovieWriter writer(scratch, 4096, 0);
  writer.SetCtrnValue(reader.SensorVariant());
  writer.Open(output, reader.VideoTimeScale(), reader.FrameDuration());
  writer.AddVideoTrack(reader.VideoFormat().format, kWidth, kHeight, 0);
  const auto& audio = reader.AudioFormat();
  writer.AddAudioTrack(audio.bitsPerSample, audio.channelCount, audio.sampleRate);
  const uint64_t capacity = reader.GetMaxFrameSize() + 15;
  // Bytes of one sample across all channels: 24 bits and 2 channels give 3 * 2 = 6.
  const uint64_t frameBytes = uint64_t(audio.bitsPerSample / 8) * audio.channelCount;
  uint64_t nextAudio = 0;
  for (uint64_t frame = 0; frame < kFrames; ++frame) {
    // The first 256 bytes are kept for the metadata block and the frame's payload starts right
    // behind them, so both go to the writer from one buffer.
    uint8_t* sample = scratch.Take(capacity + 4608 + 256);
    kestrix::PerFrameMetadataRecord record = kestrix::DefaultPerFrameMetadataRecord();
    uint64_t size = 0, indexRead = 0;
    uint32_t duration = 0;
    reader.ReadFrame(frame, &record, sample + 256, capacity, &size, &indexRead, &duration,
                     kestrix::kReadFrameAcceptDropped | kestrix::kReadFrameApplySidecar);
    // Has to follow ReadFrame, which fills the record that the block is built from.
    KtrxMovieWriter::BuildPerFrameMetadataBlock(sample, record);
    // From here the buffer is the writer's until it comes back through ReleaseVideoSample.
    writer.WriteFrame(int64_t(frame), duration, sample, sample + 256, size, reinterpret_cast<uint64_t>(sample));
    // The end is computed from the clip's start and rounded to the nearest sample, so rounding
    // errors do not add up over frames. At 48000 Hz frame 0 ends at 48060000 / 24000 = 2002.
    const uint64_t endAudio = (uint64_t(audio.sampleRate) * (frame + 1) * 1001 + 12000) / 24000;
    uint8_t* pcm = scratch.Take((endAudio - nextAudio) * frameBytes);
    uint64_t offset = 0, bytes = 0;
    uint32_t read = 0;
    reader.ReadAudioSamples(nextAudio, uint32_t(endAudio - nextAudio), &offset, &bytes, &read, pcm,
                            (endAudio - nextAudio) * frameBytes);
    writer.WriteAudioSamples(read, pcm, bytes, reinterpret_cast<uint64_t>(pcm));
    // Advances by what was really read, so after a short read the next turn starts at the first
    // sample not yet written.
    nextAudio += read;
  }
  writer.Finish();
}

// The caller owns the string and gives it back with SysFreeString.
BSTR Bstr(const std::string& text) {
  BSTR out = nullptr;
  kestrix::api::Utf8ToBstr(&out, text.c_str());
  return out;
}

void BM_TrimJobAgainstDirectLoop(benchmark::State& state) {
  kestrix::test::TempDirectory dir;
  const std::string path = dir.File("clip.ktrx");
  SyntheticClip source;
  source.FrameSize(kWidth, kHeight).FrameCount(kFrames).Audio({24, 2, 48000}).Bitstream(LargeBitstream);
  source.Write(path);

  kestrix::test::FakeCodec codec(kestrix::test::FakeDecodeScheduler::Completion::Inline, false);
  auto* recorder = new kestrix::test::TrimRecorder;
  codec.codec->SetCallback(recorder);
  BSTR name = Bstr(path);
  IKestrixClip* clip = nullptr;
  codec.codec->OpenClip(name, &clip);
  SysFreeString(name);
  if (!clip) {
    state.SkipWithError("clip not opened");
    return;
  }
  // Opened once, outside the timed part, as the clip is for the job, so neither side's time
  // includes opening the source.
  KtrxMovieReader reader(nullptr);
  reader.Open(path);
  PooledScratch scratch;
  const std::string jobOutput = dir.File("job.ktrx");
  const std::string loopOutput = dir.File("loop.ktrx");
  BSTR jobName = Bstr(jobOutput);

  kestrix::bench::TimeInterleaved(
      state, kFrames,
      [&] {
        // Each turn starts without the last turn's output; remove does not mind a missing file on
        // the first.
        std::filesystem::remove(jobOutput);
        IKestrixJob* job = nullptr;
        clip->CreateJobTrim(jobName, 0, kFrames, nullptr, nullptr, &job);
        job->Submit();
        recorder->WaitComplete(job);
        // The result is fetched while the job is still held and before Forget drops its trace.
        const HRESULT result = recorder->TraceOf(job).result;
        job->Release();
        codec.codec->FlushJobs();
        recorder->Forget(job);
        return result;
      },
      [&] {
        std::filesystem::remove(loopOutput);
        DirectTrim(reader, scratch, loopOutput);
        return 0;
      });
  SysFreeString(jobName);
  clip->Release();
  // The codec goes before the recorder, which is its callback.
  codec.ReleaseCodec();
  recorder->Release();
}

BENCHMARK(BM_TrimJobAgainstDirectLoop)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
BENCHMARK_MAIN();
