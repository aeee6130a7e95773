// Opens arbitrary bytes as a clip and reads every frame with its per-frame
// record, the audio, the motion samples and the clip metadata through the
// clip reader. Work per input is bounded: a few dozen frames, audio and
// motion reads, and buffers of limited size.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/seeds.h"
#include "movie/ktrx_metadata_iterator.h"
#include "movie/ktrx_movie_reader.h"
#include "platform/file.h"
#include "support/synthetic_clip.h"

namespace {

using kestrix::KtrxMetadataIterator;
using kestrix::KtrxMovieReader;
using kestrix::PerFrameMetadataIterator;
using kestrix::PerFrameMetadataRecord;
using kestrix::test::SyntheticClip;

constexpr std::uint64_t kFramesPerInput = 48;
constexpr std::uint64_t kMaxBitstreamBuffer = 8u << 20;
constexpr int kAudioReads = 64;
constexpr std::uint64_t kMotionSamples = 2048;

std::string InputPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("kestrix-fuzz-clip-" + std::to_string(::getpid()) + ".ktrx")).string();
  return path;
}

void WriteClipSeed(const std::string& name, const SyntheticClip& clip) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kestrix-seed-" + std::to_string(::getpid()) + ".ktrx")).string();
  std::filesystem::remove(path);
  clip.Write(path);
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  kestrix::fuzz::WriteSeed(name, bytes);
}

void WriteSeeds() {
  SyntheticClip plain;
  plain.FrameCount(4);
  WriteClipSeed("clip-plain.ktrx", plain);

  SyntheticClip full;
  full.FrameCount(6).Audio({24, 2, 48000}).Timecode({.first_frame = 86400}).Gyroscope(50).Accelerometer(25)
      .Metadata(kestrix::KtrxMetadataKey::ReelName, std::string("A001"));
  WriteClipSeed("clip-audio-motion-timecode.ktrx", full);

  SyntheticClip dropped;
  dropped.FrameCount(6).FrameRate(30000, 1001).DropFrames({2, 3}).Audio({16, 1, 48000});
  WriteClipSeed("clip-dropped.ktrx", dropped);
}

void ReadFrames(KtrxMovieReader& reader) {
  const std::uint64_t largest = reader.GetMaxFrameSize();
  std::vector<std::uint64_t> buffer(largest <= kMaxBitstreamBuffer ? largest / 8 + 1 : 0);
  const std::uint64_t frames = std::min<std::uint64_t>(reader.VideoSampleCount() + 2, kFramesPerInput);
  for (std::uint64_t frame = 0; frame < frames; ++frame) {
    const std::uint32_t flags = static_cast<std::uint32_t>(frame % 16);
    PerFrameMetadataRecord record{};
    std::uint64_t size = 0, read = 0;
    std::uint32_t duration = 0;
    try {
      reader.ReadFrame(frame, nullptr, nullptr, 0, &size, &read, &duration, flags);
    } catch (const std::exception&) {
    }
    try {
      reader.ReadFrame(frame, &record, buffer.empty() ? nullptr : buffer.data(), buffer.size() * 8, &size, &read,
                       &duration, flags);
      for (PerFrameMetadataIterator it(record); !it.IsEnd(); it.Next()) {
        char text[32];
        std::uint64_t length = sizeof text;
        it.GetData(text, &length);
        (void)it.GetU32Pair();
      }
    } catch (const std::exception&) {
    }
  }
}

void ReadAudio(KtrxMovieReader& reader) {
  if (!reader.HasAudio()) return;
  std::vector<std::uint8_t> buffer(1 << 16);
  std::uint64_t next = 0;
  for (int i = 0; i < kAudioReads; ++i) {
    std::uint64_t offset = 0, bytes = 0;
    std::uint32_t count = 0;
    reader.ReadAudioSamples(next, 1024, &offset, &bytes, &count, nullptr, 0);
    if (count == 0) return;
    if (bytes <= buffer.size()) reader.ReadAudioSamples(next, 1024, &offset, &bytes, &count, buffer.data(), buffer.size());
    next += count;
  }
}

void ReadMotion(KtrxMovieReader& reader) {
  std::vector<float> floats(kMotionSamples * 3);
  for (std::uint32_t kind = 0; kind < 2; ++kind) {
    try {
      std::uint32_t read = 0;
      reader.ReadMotionSamples(kind, 0, kMotionSamples, &read, floats.data(), floats.size());
    } catch (const std::exception&) {
    }
  }
}

void ReadMetadata(KtrxMovieReader& reader) {
  std::vector<std::uint8_t> value(4096);
  for (KtrxMetadataIterator it = reader.MetadataIterator(); !it.IsEnd(); it.Next()) {
    std::uint64_t size = value.size();
    it.GetData(value.data(), &size);
    (void)it.GetU32();
    (void)it.GetFloatPair();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (kestrix::fuzz::SeedsWanted()) WriteSeeds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = InputPath();
  {
    std::filesystem::remove(path);
    kestrix::platform::File file = kestrix::platform::File::CreateExclusive(path);
    if (size != 0) file.WriteAt(data, size, 0);
    file.Close();
  }
  KtrxMovieReader reader(nullptr);
  try {
    reader.Open(path);
  } catch (const std::exception&) {
    return 0;  // a clean refusal
  }
  ReadFrames(reader);
  for (auto step : {ReadAudio, ReadMotion, ReadMetadata}) {
    try {
      step(reader);
    } catch (const std::exception&) {
    }
  }
  std::string text;
  reader.GetTimecodeForFrame(0, text);
  return 0;
}
