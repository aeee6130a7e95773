// Opens arbitrary bytes as a clip on a codec and trims its first frames (with
// audio, motion data, timecode and metadata) into a new file on the codec's
// trim thread, then reopens the output. A trim that has not completed within
// the deadline is a hang and aborts the run.
//
// A trim that reports success must have written a clip that opens with the
// frames asked for and the audio the source's reads give for them, and whose
// chunks lie apart inside the file; anything else aborts the run.
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "KestrixAPI.h"
#include "api/bstr_conversion.h"
#include "api/clip.h"
#include "fuzz/audio_seed_clips.h"
#include "fuzz/movie_header_mutator.h"
#include "fuzz/seeds.h"
#include "fuzz/temp_folder.h"
#include "fuzz/violation.h"
#include "jobs/trim_timing.h"
#include "support/atom_walker.h"
#include "support/chunk_extents.h"
#include "support/codec_test_support.h"
#include "support/trim_recorder.h"
#include "movie/ktrx_movie_reader.h"
#include "support/synthetic_clip.h"

namespace {

using kestrix::test::SyntheticClip;
using kestrix::test::FakeCodec;
using kestrix::test::TrimRecorder;
using kestrix::fuzz::TempPath;
using kestrix::fuzz::Violation;

constexpr std::uint64_t kFramesPerTrim = 4;
constexpr auto kDeadline = std::chrono::seconds(5);

std::vector<std::uint8_t> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteClipSeed(const std::string& name, const SyntheticClip& clip) {
  const std::string path = TempPath("seed.ktrx");
  std::filesystem::remove(path);
  clip.Write(path);
  kestrix::fuzz::WriteSeed(name, ReadWhole(path));
  std::filesystem::remove(path);
}

void WriteSeeds() {
  SyntheticClip plain;
  plain.FrameCount(4);
  WriteClipSeed("trim-plain.ktrx", plain);

  SyntheticClip full;
  full.FrameCount(6).Audio({24, 2, 48000}).Timecode({.first_frame = 86400}).Gyroscope(50).Accelerometer(25)
      .Metadata(kestrix::KtrxMetadataKey::ReelName, std::string("A001"));
  WriteClipSeed("trim-audio-motion-timecode.ktrx", full);

  SyntheticClip dropped;
  dropped.FrameCount(6).FrameRate(30000, 1001).DropFrames({1, 2}).Audio({16, 1, 48000});
  WriteClipSeed("trim-dropped.ktrx", dropped);

  for (const kestrix::fuzz::AudioSeedClip& seed : kestrix::fuzz::AudioSeedClips()) {
    WriteClipSeed("trim-" + seed.name, seed.clip);
  }
}

// One codec for the whole run, with a recorder as its callback.
struct Host {
  FakeCodec codec{kestrix::test::FakeDecodeScheduler::Completion::Inline, false};
  TrimRecorder* recorder = new TrimRecorder;
  Host() { codec.codec->SetCallback(recorder); }
};

Host& TheHost() {
  static Host* host = new Host;  // lives as long as the process
  return *host;
}

BSTR Bstr(const std::string& text) {
  BSTR out = nullptr;
  kestrix::api::Utf8ToBstr(&out, text.c_str());
  return out;
}

void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

// The audio a trim of frames [0, frames) holds when it succeeds: for each of
// its steps (one sample of the source, or one frame without a sample), the
// sample frames the trim maps those frames to, as far as the source's reads
// deliver them.
struct TrimmedAudio {
  std::uint64_t frames = 0;
  std::vector<std::uint8_t> bytes;
};

// None when the source cannot be walked as the trim walked it.
std::optional<TrimmedAudio> SourceAudioOfTrim(IKestrixClip* clip, std::uint64_t frames) {
  auto& object = *static_cast<kestrix::api::Clip*>(clip);
  IKestrixClipAudio& audio = object;
  std::uint32_t channels = 0, bits = 0, rate = 0;
  std::uint64_t available = 0, frameRate16 = 0, fileBytes = 0;
  {
    kestrix::api::Clip::ReaderAccess access = object.GetMovieReader();
    kestrix::KtrxMovieReader& reader = access.reader;
    if (!reader.HasAudio()) return TrimmedAudio{};
    channels = reader.AudioFormat().channelCount;
    bits = reader.AudioFormat().bitsPerSample;
    rate = reader.AudioFormat().sampleRate;
    HVNQTMovie::QTMovieReader& first = reader.Part(0);
    fileBytes = static_cast<std::uint64_t>(first.GetFileSize());
    available = kestrix::AudioSamplesAvailable(reader.AudioSampleCount(), rate, first.GetMovieHeader().duration,
                                               first.Track(reader.VideoTrackOfPart(0)).mediaTimeScale);
    frameRate16 = kestrix::ClipFrameRate16(reader.VideoTimeScale(), reader.FrameDuration(),
                                           static_cast<std::uint32_t>(reader.PartCount()));
  }
  // The trim writes no audio track then.
  if (kestrix::AudioSampleOfFrame(rate, 0, frameRate16) >= available) return TrimmedAudio{};

  TrimmedAudio out;
  for (std::uint64_t current = 0; current < frames;) {
    std::uint64_t step = 0;
    try {
      kestrix::api::Clip::ReaderAccess access = object.GetMovieReader();
      kestrix::PerFrameMetadataRecord record = kestrix::DefaultPerFrameMetadataRecord();
      std::uint64_t bitstreamBytes = 0, indexRead = 0;
      std::uint32_t duration = 0;
      access.reader.ReadFrame(current, &record, nullptr, 0, &bitstreamBytes, &indexRead, &duration,
                              kestrix::kReadFrameAcceptDropped | kestrix::kReadFrameApplySidecar);
      step = bitstreamBytes == 0 ? 1 : kestrix::SampleFramesToCopy(current, indexRead, duration, frames);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (step == 0) return std::nullopt;
    const std::uint64_t s0 = kestrix::AudioSampleOfFrame(rate, current, frameRate16);
    const std::uint64_t s1 = kestrix::AudioSampleOfFrame(rate, current + step, frameRate16);
    if (s0 < available && s1 > s0) {
      const std::optional<std::uint32_t> bytes = kestrix::AudioBufferBytes(bits, channels, s1 - s0);
      if (!bytes || *bytes > fileBytes) return std::nullopt;  // the trim fails on such a frame
      const std::size_t before = out.bytes.size();
      out.bytes.resize(before + *bytes);
      std::uint64_t read = 0, readBytes = 0;
      if (FAILED(audio.GetAudioSamples(s0, out.bytes.data() + before, *bytes, s1 - s0, &read, &readBytes)) ||
          readBytes > *bytes) {
        return std::nullopt;
      }
      out.bytes.resize(before + readBytes);
      out.frames += read;
    }
    current += step;
  }
  return out;
}

std::vector<std::uint8_t> ReadAllAudio(kestrix::KtrxMovieReader& reader, std::uint64_t frames, std::size_t bytes,
                                       std::uint64_t& framesRead) {
  std::vector<std::uint8_t> pcm(bytes);
  std::size_t filled = 0;
  framesRead = 0;
  while (framesRead < frames) {
    std::uint64_t offset = 0, got = 0;
    std::uint32_t count = 0;
    reader.ReadAudioSamples(framesRead, static_cast<std::uint32_t>(frames - framesRead), &offset, &got, &count,
                            pcm.data() + filled, pcm.size() - filled);
    if (count == 0) break;
    framesRead += count;
    filled += got;
  }
  pcm.resize(filled);
  return pcm;
}

// `audio` is none when the source's audio is not known.
void CheckTrimmedClip(const std::string& path, std::uint64_t frames, const std::optional<TrimmedAudio>& audio) {
  kestrix::KtrxMovieReader reader(nullptr);
  try {
    reader.Open(path);
  } catch (const std::exception& e) {
    Violation("the trim succeeded but its clip does not open: %s", e.what());
  }
  if (reader.FrameCount() != frames) {
    Violation("the trim of %" PRIu64 " frames succeeded but its clip has %" PRIu64, frames, reader.FrameCount());
  }
  if (audio && reader.AudioSampleCount() != audio->frames) {
    Violation("the source's reads gave %" PRIu64 " audio sample frames for the trim's frames; its clip holds %u",
              audio->frames, reader.AudioSampleCount());
  }
  try {
    if (const std::optional<std::string> fault = kestrix::test::ChunkLayoutFault(kestrix::test::MovieFile::Load(path))) {
      Violation("the trimmed clip's %s", fault->c_str());
    }
  } catch (const std::exception& e) {
    Violation("the trimmed clip's sample tables cannot be walked: %s", e.what());
  }
  if (audio && audio->frames != 0) {
    std::uint64_t framesRead = 0;
    std::vector<std::uint8_t> pcm;
    try {
      pcm = ReadAllAudio(reader, audio->frames, audio->bytes.size(), framesRead);
    } catch (const std::exception& e) {
      Violation("the trimmed clip's audio does not read back: %s", e.what());
    }
    if (framesRead != audio->frames || pcm != audio->bytes) {
      Violation("the trimmed clip's audio reads back as %" PRIu64 " frames in %zu bytes, not the source's %" PRIu64
                " frames in %zu bytes%s",
                framesRead, pcm.size(), audio->frames, audio->bytes.size(),
                pcm.size() == audio->bytes.size() ? " (other bytes)" : "");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (kestrix::fuzz::SeedsWanted()) WriteSeeds();
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                          unsigned int seed) {
  return kestrix::fuzz::MutateMovieHeaderOrAll(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = TempPath("input.ktrx");
  const std::string output = TempPath("output.ktrx");
  std::filesystem::remove(output);
  WriteInput(input, data, size);

  Host& host = TheHost();
  BSTR name = Bstr(input);
  IKestrixClip* clip = nullptr;
  const HRESULT opened = host.codec.codec->OpenClip(name, &clip);
  SysFreeString(name);
  if (FAILED(opened)) return 0;
  std::uint64_t frames = 0;
  std::uint64_t trimmedFrames = 0;
  bool trimmed = false;
  std::optional<TrimmedAudio> audio;
  if (SUCCEEDED(clip->GetFrameCount(&frames)) && frames != 0) {
    trimmedFrames = frames < kFramesPerTrim ? frames : kFramesPerTrim;
    BSTR target = Bstr(output);
    IKestrixJob* job = nullptr;
    if (SUCCEEDED(clip->CreateJobTrim(target, 0, trimmedFrames, nullptr, nullptr, &job))) {
      if (SUCCEEDED(job->Submit())) {
        if (!host.recorder->WaitComplete(job, kDeadline)) {
          std::fprintf(stderr, "trim did not complete within the deadline\n");
          std::abort();
        }
        trimmed = host.recorder->TraceOf(job).result == S_OK;
        if (trimmed) audio = SourceAudioOfTrim(clip, trimmedFrames);
      }
      job->Release();
      host.recorder->Forget(job);
    }
    SysFreeString(target);
  }
  clip->Release();
  if (host.codec.codec->FlushJobs() != S_OK) std::abort();
  if (trimmed) CheckTrimmedClip(output, trimmedFrames, audio);
  try {
    kestrix::KtrxMovieReader reader(nullptr);
    reader.Open(output);
    std::vector<std::uint8_t> buffer(reader.GetMaxFrameSize() + 64);
    for (std::uint64_t frame = 0; frame < reader.FrameCount() && frame < kFramesPerTrim; ++frame) {
      reader.ReadFrame(frame, nullptr, buffer.data(), buffer.size(), nullptr, nullptr, nullptr,
                       kestrix::kReadFrameAcceptDropped);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
