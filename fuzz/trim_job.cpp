// Opens arbitrary bytes as a clip on a codec and trims its first frames (with
// audio, motion data, timecode and metadata) into a new file on the codec's
// trim thread, then reopens the output. A trim that has not completed within
// the deadline is a hang and aborts the run.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KestrixAPI.h"
#include "api/bstr_conversion.h"
#include "fuzz/seeds.h"
#include "fuzz/temp_folder.h"
#include "support/codec_test_support.h"
#include "support/trim_recorder.h"
#include "movie/ktrx_movie_reader.h"
#include "support/synthetic_clip.h"

namespace {

using kestrix::test::SyntheticClip;
using kestrix::test::FakeCodec;
using kestrix::test::TrimRecorder;
using kestrix::fuzz::TempPath;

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (kestrix::fuzz::SeedsWanted()) WriteSeeds();
  return 0;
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
  if (SUCCEEDED(clip->GetFrameCount(&frames)) && frames != 0) {
    BSTR target = Bstr(output);
    IKestrixJob* job = nullptr;
    if (SUCCEEDED(clip->CreateJobTrim(target, 0, frames < kFramesPerTrim ? frames : kFramesPerTrim, nullptr, nullptr,
                                      &job))) {
      if (SUCCEEDED(job->Submit()) && !host.recorder->WaitComplete(job, kDeadline)) {
        std::fprintf(stderr, "trim did not complete within the deadline\n");
        std::abort();
      }
      job->Release();
      host.recorder->Forget(job);
    }
    SysFreeString(target);
  }
  clip->Release();
  if (host.codec.codec->FlushJobs() != S_OK) std::abort();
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
