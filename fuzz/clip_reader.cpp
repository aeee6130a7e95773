// Opens arbitrary bytes as a clip and reads every frame with its per-frame
// record, the audio, the motion samples and the clip metadata through the
// clip reader; then opens it again as a clip object, asks every interface of
// the clip and builds the frame state of frame 0. Work per input is bounded:
// a few dozen frames, audio and motion reads, and buffers of limited size.
//
// The clip object must deliver the audio it announces: a read of sample
// frames within the announced count either fails or gives every frame asked
// for, each in the announced frame size. Anything else aborts the run.
//
// An input whose first byte is 2, 3 or 4 is a multi-card recording of that
// many files: the byte, then the sizes of all files but the last as
// little-endian u32, then the files back to back. Any other input is one
// file (a movie file's first byte, the top of an atom size, is 0 in practice).

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "KestrixAPI.h"
#include "api/bstr_conversion.h"
#include "api/clip.h"
#include "api/frame.h"
#include "fuzz/audio_seed_clips.h"
#include "fuzz/movie_header_mutator.h"
#include "fuzz/seeds.h"
#include "fuzz/temp_folder.h"
#include "fuzz/violation.h"
#include "movie/ktrx_metadata_iterator.h"
#include "movie/ktrx_movie_reader.h"
#include "platform/file.h"
#include "support/fake_clip_codec.h"
#include "support/reader_corpus.h"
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

constexpr std::uint32_t kMaxCards = 4;

// The announced audio is checked in a few windows of at most this many sample
// frames and bytes each.
constexpr std::uint64_t kCheckedAudioFrames = 4096;
constexpr std::uint64_t kCheckedAudioBytes = 1u << 20;

std::string InputPath() { return kestrix::fuzz::TempPath("clip.ktrx"); }

// The path of file `card` (counted from 0) of the recording at `path`.
std::string CardPath(const std::string& path, std::uint32_t card) {
  return card == 0 ? path : path + char('1' + card);
}

std::vector<std::uint8_t> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteClipSeed(const std::string& name, const SyntheticClip& clip) {
  const std::string path = kestrix::fuzz::TempPath("seed.ktrx");
  for (std::uint32_t card = 0; card < kMaxCards; ++card) std::filesystem::remove(CardPath(path, card));
  const std::vector<std::string> files = clip.Write(path);
  std::vector<std::uint8_t> seed;
  if (files.size() > 1) {
    seed.push_back(static_cast<std::uint8_t>(files.size()));
    for (std::size_t card = 0; card + 1 < files.size(); ++card) {
      const auto size = static_cast<std::uint32_t>(std::filesystem::file_size(files[card]));
      for (int b = 0; b < 4; ++b) seed.push_back(static_cast<std::uint8_t>(size >> (8 * b)));
    }
  }
  for (const std::string& file : files) {
    const std::vector<std::uint8_t> bytes = ReadWhole(file);
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    std::filesystem::remove(file);
  }
  kestrix::fuzz::WriteSeed(name, seed);
}

void WriteFileBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::filesystem::remove(path);
  kestrix::platform::File file = kestrix::platform::File::CreateExclusive(path);
  if (size != 0) file.WriteAt(data, size, 0);
  file.Close();
}

// Writes the input as one file or as the files of a recording.
void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  for (std::uint32_t card = 1; card < kMaxCards; ++card) std::filesystem::remove(CardPath(path, card));
  const std::uint32_t cards = size > 0 && data[0] >= 2 && data[0] <= kMaxCards ? data[0] : 1;
  const std::size_t header = cards == 1 ? 0 : 1 + 4 * std::size_t{cards - 1};
  if (cards == 1 || size < header) {
    WriteFileBytes(path, data, size);
    return;
  }
  std::size_t at = header;
  for (std::uint32_t card = 0; card < cards; ++card) {
    std::size_t length = size - at;
    if (card + 1 < cards) {
      const std::uint8_t* field = data + 1 + 4 * card;
      const std::uint32_t stated = field[0] | field[1] << 8 | field[2] << 16 | std::uint32_t{field[3]} << 24;
      length = std::min<std::size_t>(stated, size - at);
    }
    WriteFileBytes(CardPath(path, card), data + at, length);
    at += length;
  }
}

void WriteSeeds() {
  for (const kestrix::test::CorpusClip& seed : kestrix::test::ReaderCorpusClips()) WriteClipSeed(seed.name, seed.clip);
  for (const kestrix::fuzz::AudioSeedClip& seed : kestrix::fuzz::AudioSeedClips()) WriteClipSeed(seed.name, seed.clip);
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
    // A typed read of an item of another size fails for that key alone.
    try {
      (void)it.GetU32();
      (void)it.GetFloatPair();
    } catch (const std::invalid_argument&) {
    }
  }
}

// Reads the announced sample frames from the start, the middle and the end.
void CheckAnnouncedAudio(IKestrixClipAudio& audio) {
  std::uint64_t count = 0;
  std::uint32_t channels = 0, bits = 0;
  if (FAILED(audio.GetAudioSampleCount(&count)) || FAILED(audio.GetAudioChannelCount(&channels)) ||
      FAILED(audio.GetAudioBitDepth(&bits)) || count == 0) {
    return;
  }
  // Samples of a fraction of a byte have no one byte count to check; their frames are still owed.
  const bool wholeBytes = bits % 8 == 0;
  const std::uint64_t frameBytes = std::uint64_t{channels} * (bits / 8);
  const std::uint64_t spaceAFrameTakes = std::max<std::uint64_t>((std::uint64_t{channels} * bits + 7) / 8, 1);
  const std::uint64_t window = std::min(kCheckedAudioFrames, kCheckedAudioBytes / spaceAFrameTakes);
  if (window == 0) return;
  std::vector<std::uint8_t> pcm(window * spaceAFrameTakes);
  const std::uint64_t tail = count - std::min(count, window);
  for (const std::uint64_t first : {std::uint64_t{0}, count / 2, tail}) {
    const std::uint64_t asked = std::min(window, count - first);
    std::uint64_t frames = 0, bytes = 0;
    if (FAILED(audio.GetAudioSamples(first, pcm.data(), asked * spaceAFrameTakes, asked, &frames, &bytes))) continue;
    if (frames != asked) {
      kestrix::fuzz::Violation("GetAudioSamples(%" PRIu64 ", %" PRIu64 " of %" PRIu64
                               " announced) succeeded with %" PRIu64 " frames",
                               first, asked, count, frames);
    }
    if (wholeBytes ? bytes != frames * frameBytes : bytes > asked * spaceAFrameTakes) {
      kestrix::fuzz::Violation("GetAudioSamples(%" PRIu64 ", %" PRIu64 ") gave %" PRIu64 " bytes for %" PRIu64
                               " frames of %u channels of %u bits",
                               first, asked, bytes, frames, channels, bits);
    }
  }
}

// Every interface of the clip object and the state of frame 0.
void UseClipObject(const std::string& path) {
  kestrix::api::test::FakeClipCodec codec;
  BSTR name = nullptr;
  kestrix::api::Utf8ToBstr(&name, path.c_str());
  IKestrixClip* clip = nullptr;
  const HRESULT opened = kestrix::api::OpenClipObject(codec, name, true, &clip);
  SysFreeString(name);
  if (FAILED(opened)) return;
  auto* object = static_cast<kestrix::api::Clip*>(clip);
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  float rate = 0;
  clip->GetWidth(&u32);
  clip->GetFrameRate(&rate);
  clip->GetFrameCount(&u64);
  const IID* lazy[] = {&IID_IKestrixClipGyroscopeMotion, &IID_IKestrixClipAccelerometerMotion,
                       &IID_IKestrixClipOrientationMotion, &IID_IKestrixDecodingDetails};
  for (const IID* iid : lazy) {
    void* answer = nullptr;
    if (SUCCEEDED(clip->QueryInterface(*iid, &answer))) static_cast<IUnknown*>(answer)->Release();
  }
  IKestrixClipResolutions* resolutions = nullptr;
  if (SUCCEEDED(clip->QueryInterface(IID_IKestrixClipResolutions, reinterpret_cast<void**>(&resolutions)))) {
    resolutions->GetResolutionCount(&u32);
    KestrixResolutionScale scale{};
    resolutions->GetClosestScaleForResolution(640, 360, 1, &scale);
    resolutions->Release();
  }
  IKestrixClipAudio* audio = nullptr;
  if (SUCCEEDED(clip->QueryInterface(IID_IKestrixClipAudio, reinterpret_cast<void**>(&audio)))) {
    std::vector<std::uint8_t> pcm(4096);
    std::uint64_t samples = 0, bytes = 0;
    audio->GetAudioSampleCount(&u64);
    audio->GetAudioSamples(0, pcm.data(), pcm.size(), 100000, &samples, &bytes);
    CheckAnnouncedAudio(*audio);
    audio->Release();
  }
  IKestrixClipProcessingAttributes* attributes = nullptr;
  if (SUCCEEDED(clip->QueryInterface(IID_IKestrixClipProcessingAttributes, reinterpret_cast<void**>(&attributes)))) {
    for (std::uint32_t attribute : {kestrixClipProcessingAttributeGamma, kestrixClipProcessingAttributePost3DLUTMode,
                                    kestrixClipProcessingAttributeEmbeddedPost3DLUTData,
                                    kestrixClipProcessingAttributeSidecarPost3DLUTData}) {
      VARIANT value;
      VariantInit(&value);
      attributes->GetClipAttribute(static_cast<KestrixClipProcessingAttribute>(attribute), &value);
      VariantClear(&value);
    }
    attributes->Release();
  }
  IKestrixMetadataIterator* it = nullptr;
  if (SUCCEEDED(clip->GetMetadataIterator(&it))) {
    do {
      VARIANT value;
      VariantInit(&value);
      it->GetData(&value);
      VariantClear(&value);
    } while (it->Next() == S_OK);
    it->Release();
  }
  // Frame 0 as a read job delivers it, then its request.
  std::uint64_t capacity = 0;
  object->GetMaxBitStreamSizeBytes(&capacity);
  if (capacity <= kMaxBitstreamBuffer) {
    void* buffer = std::aligned_alloc(64, (capacity + 63) / 64 * 64);
    kestrix::PerFrameMetadataRecord record = kestrix::DefaultPerFrameMetadataRecord();
    std::uint64_t size = 0;
    bool read = false;
    try {
      kestrix::api::Clip::ReaderAccess access = object->GetMovieReader();
      access.reader.ReadFrame(0, &record, buffer, capacity, &size, nullptr, nullptr,
                              kestrix::kReadFrameValidateHeader);
      read = true;
    } catch (const std::exception&) {
    }
    if (read) {
      kestrix::api::ComRef<kestrix::api::Frame> frame = kestrix::api::Frame::Create(*object);
      frame->Assign(0, record, buffer, static_cast<std::uint32_t>(size), true, size >= sizeof(kestrix::FrameHeader));
      std::uint32_t width = 0, height = 0;
      frame->GetProcessedImageResolution(&width, &height);
      IKestrixJob* job = nullptr;
      frame->CreateJobDecodeAndProcessFrame(nullptr, nullptr, &job);
    } else {
      std::free(buffer);
    }
  }
  clip->Release();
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
  const std::string path = InputPath();
  WriteInput(path, data, size);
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
  UseClipObject(path);
  return 0;
}
