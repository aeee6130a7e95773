// Opens arbitrary bytes as a clip and reads every frame with its per-frame
// record, the audio, the motion samples and the clip metadata through the
// clip reader; then opens it again as a clip object, asks every interface of
// the clip and builds the frame state of frame 0. Work per input is bounded:
// a few dozen frames, audio and motion reads, and buffers of limited size.
//
// The clip object must deliver the audio it announces, and announce only what
// its tables locate inside the file (fuzz/sound_tables.h reads them apart from
// the library); one that announces no audio is held to them where they say
// plainly that a reader takes its sound track. Every announced sample frame
// reads from the first in calls of up to 4,096, each in the announced frame
// size and with the bytes the file stores for it; a read that runs past the
// last gives those that exist. The same holds for each motion kind
// (fuzz/motion_tables.h, fuzz/motion_reads.h): the reader and the motion
// interfaces announce the samples the tables locate, a range reads with the
// stored values when each of its samples is stored as a motion sample and fails
// when one is not, the reader's read past the last gives those that exist and
// the interface refuses a range past the count. Each broken promise is
// reported, then the run aborts.
//
// Opening and reading the clip creates, renames and removes no file: the
// leftovers of an interrupted sidecar save beside it (a ".recover" and a
// ".new" without their sidecar) stay as they are, never taken for content.
//
// The input is one file or a multi-card recording (fuzz/clip_input.h).

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KestrixAPI.h"
#include "api/bstr_conversion.h"
#include "api/clip.h"
#include "api/frame.h"
#include "fuzz/audio_seed_clips.h"
#include "fuzz/clip_input.h"
#include "fuzz/folder_snapshot.h"
#include "fuzz/motion_reads.h"
#include "fuzz/motion_tables.h"
#include "fuzz/movie_file.h"
#include "fuzz/movie_header_mutator.h"
#include "fuzz/pending_checks.h"
#include "fuzz/regression_clips.h"
#include "fuzz/seeds.h"
#include "fuzz/sound_tables.h"
#include "fuzz/temp_folder.h"
#include "fuzz/violation.h"
#include "movie/ktrx_metadata_iterator.h"
#include "movie/ktrx_movie_reader.h"
#include "platform/file.h"
#include "sidecar/sidecar_file_ops.h"
#include "support/fake_clip_codec.h"
#include "support/reader_corpus.h"
#include "support/synthetic_clip.h"

namespace {

using kestrix::KtrxMetadataIterator;
using kestrix::KtrxMovieReader;
using kestrix::PerFrameMetadataIterator;
using kestrix::PerFrameMetadataRecord;
using kestrix::fuzz::Violation;

constexpr std::uint64_t kFramesPerInput = 48;
constexpr std::uint64_t kMaxBitstreamBuffer = 8u << 20;
constexpr int kAudioReads = 64;
constexpr std::uint64_t kMotionSamples = 2048;

// The announced audio is checked in calls of at most this many sample frames
// and bytes each.
constexpr std::uint64_t kCheckedAudioFrames = 4096;
constexpr std::uint64_t kCheckedAudioBytes = 1u << 20;

std::string InputPath() { return kestrix::fuzz::TempPath("clip.ktrx"); }

void WriteSeeds() {
  using kestrix::fuzz::ClipInputBytes;
  using kestrix::fuzz::WriteSeed;
  for (const kestrix::test::CorpusClip& seed : kestrix::test::ReaderCorpusClips()) WriteSeed(seed.name, ClipInputBytes(seed.clip));
  for (const kestrix::fuzz::AudioSeedClip& seed : kestrix::fuzz::AudioSeedClips()) WriteSeed(seed.name, ClipInputBytes(seed.clip));
  for (const kestrix::fuzz::RegressionClip& seed : kestrix::fuzz::RegressionClips()) {
    if (!seed.pending.empty() && !kestrix::fuzz::PendingCheckOn(seed.pending)) continue;
    WriteSeed("regression-" + seed.name + ".ktrx", seed.input);
  }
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

using StoredMotionOfKinds = std::optional<kestrix::fuzz::StoredMotion>[kestrix::fuzz::kMotionKinds];

// What the file's tables hold of each motion kind.
void LoadClipMotion(const std::string& path, StoredMotionOfKinds& stored) {
  try {
    const kestrix::test::MovieFile file = kestrix::fuzz::LoadMovie(path);
    for (std::uint32_t kind = 0; kind < kestrix::fuzz::kMotionKinds; ++kind) {
      stored[kind] = kestrix::fuzz::LoadStoredMotion(file, kind);
    }
  } catch (const std::exception&) {
  }
}

// The reader announces the motion samples the tables locate, and a read that
// runs past the last gives those that exist, with their stored values.
void CheckReaderMotion(KtrxMovieReader& reader, const StoredMotionOfKinds& stored) {
  for (std::uint32_t kind = 0; kind < kestrix::fuzz::kMotionKinds; ++kind) {
    if (!stored[kind]) continue;
    const kestrix::fuzz::StoredMotion& motion = *stored[kind];
    const char* name = kestrix::fuzz::kMotionKindNames[kind];
    const std::uint64_t count = reader.GetMotionSampleCount(kind);
    if (count != motion.samples) {
      Violation("the reader announces %" PRIu64 " %s samples; the tables locate %" PRIu64 " inside the file", count,
                name, motion.samples);
      continue;
    }
    const std::uint64_t first = count - std::min<std::uint64_t>(count, 3);
    if (count == 0 || motion.UnreadableIn(first, count - first)) continue;
    std::vector<float> values(7 * 3);
    std::uint32_t read = 0;
    try {
      reader.ReadMotionSamples(kind, first, 7, &read, values.data(), values.size());
    } catch (const std::exception& e) {
      Violation("the reader's %s read of 7 samples from %" PRIu64 " of %" PRIu64 " failed: %s", name, first, count,
                e.what());
      continue;
    }
    const std::vector<std::uint32_t> bits = kestrix::fuzz::FloatBits(values.data(), (count - first) * 3);
    if (read != count - first ||
        !std::equal(bits.begin(), bits.end(), motion.bits.begin() + static_cast<std::ptrdiff_t>(first * 3))) {
      Violation("the reader's %s read of 7 samples from %" PRIu64 " of %" PRIu64 " gave %u samples, not the %" PRIu64
                " stored there",
                name, first, count, read, count - first);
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

// The announced count is what the tables locate inside the file.
void CheckAnnouncedCount(std::uint64_t count, const kestrix::fuzz::StoredSound& sound) {
  if (sound.located && count != sound.located->frames) {
    Violation("the clip announces %" PRIu64 " audio sample frames; its tables locate %" PRIu64 " inside the file",
              count, sound.located->frames);
  }
}

// Reads `asked` sample frames from `first`; a read that fails, gives another
// number than `expected` or bytes other than the stored ones is a violation.
void CheckAudioRead(IKestrixClipAudio& audio, std::uint64_t first, std::uint64_t asked, std::uint64_t expected,
                    std::uint64_t frameBytes, std::uint64_t count, const kestrix::fuzz::StoredSound& sound,
                    std::vector<std::uint8_t>& pcm) {
  std::uint64_t frames = 0, bytes = 0;
  const HRESULT read = audio.GetAudioSamples(first, pcm.data(), asked * frameBytes, asked, &frames, &bytes);
  if (FAILED(read)) {
    if (expected != 0) {
      Violation("GetAudioSamples(%" PRIu64 ", %" PRIu64 ") of %" PRIu64 " announced sample frames failed (0x%08x)",
                first, asked, count, static_cast<unsigned>(read));
    }
    return;
  }
  if (frames != expected || bytes != frames * frameBytes) {
    Violation("GetAudioSamples(%" PRIu64 ", %" PRIu64 ") of %" PRIu64 " announced gave %" PRIu64 " frames in %" PRIu64
              " bytes, not %" PRIu64 " frames of %" PRIu64 " bytes",
              first, asked, count, frames, bytes, expected, frameBytes);
    return;
  }
  if (frames == 0) return;
  const std::optional<std::vector<std::uint8_t>> stored = sound.Bytes(first, frames);
  if (stored && !std::equal(stored->begin(), stored->end(), pcm.begin())) {
    Violation("GetAudioSamples(%" PRIu64 ", %" PRIu64 ") gave other bytes than the file stores for them", first,
              asked);
  }
}

// Every announced sample frame reads, in calls of a window each, from the
// first, with the bytes the tables place; a read past the last gives those
// that exist, and none from the count on.
void CheckAnnouncedAudio(IKestrixClipAudio& audio, const std::string& path) {
  std::uint64_t count = 0;
  std::uint32_t channels = 0, bits = 0;
  if (FAILED(audio.GetAudioSampleCount(&count)) || FAILED(audio.GetAudioChannelCount(&channels)) ||
      FAILED(audio.GetAudioBitDepth(&bits))) {
    return;
  }
  if (channels == 0 || bits == 0) {
    const kestrix::fuzz::StoredSound sound = kestrix::fuzz::LoadStoredSound(path, 0);
    if (sound.located && sound.located->frames != 0) {
      Violation("the clip announces no audio (%u channels of %u bits, %" PRIu64 " sample frames); its tables locate "
                "%" PRIu64 " sample frames inside the file",
                channels, bits, count, sound.located->frames);
    }
    return;
  }
  if (bits % 8 != 0) {
    Violation("the clip announces audio of %u bits a sample, no whole number of bytes", bits);
    return;
  }
  const std::uint64_t frameBytes = std::uint64_t{channels} * (bits / 8);
  const std::uint64_t window = std::min(kCheckedAudioFrames, kCheckedAudioBytes / frameBytes);
  if (window == 0) return;
  const kestrix::fuzz::StoredSound sound = kestrix::fuzz::LoadStoredSound(path, frameBytes);
  CheckAnnouncedCount(count, sound);

  std::vector<std::uint8_t> pcm(window * frameBytes);
  const auto readAt = [&](std::uint64_t first, std::uint64_t asked) {
    const std::uint64_t expected = first < count ? std::min(asked, count - first) : 0;
    CheckAudioRead(audio, first, asked, expected, frameBytes, count, sound, pcm);
  };
  // Every frame when the file can hold them all; a count beyond that is
  // checked from the start, the middle and the end.
  if (count <= sound.fileBytes / frameBytes) {
    for (std::uint64_t first = 0; first < count; first += window) readAt(first, std::min(window, count - first));
  } else {
    for (const std::uint64_t first : {std::uint64_t{0}, count / 2, count - std::min(count, window)}) {
      readAt(first, std::min(window, count - first));
    }
  }
  const std::uint64_t last = std::min<std::uint64_t>(count, 3);
  readAt(count - last, std::min(window, last + 4));
  readAt(count, std::min<std::uint64_t>(window, 4));
}

// Every interface of the clip object and the state of frame 0.
void UseClipObject(const std::string& path, const StoredMotionOfKinds& stored) {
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
    CheckAnnouncedAudio(*audio, path);
    audio->Release();
  }
  kestrix::fuzz::CheckClipMotion(*clip, stored, "the clip's");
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

// A save killed after its rename, and one killed while it wrote: their
// leftovers, with no sidecar beside them.
void LeaveInterruptedSaves(const std::string& clipPath) {
  const std::string sidecar = kestrix::SidecarPathForClip(clipPath);
  std::filesystem::remove(sidecar);
  const std::string edits = "{\n\t\"reel_name\": \"deleted edits\"\n}";
  kestrix::fuzz::clip_input::WriteFileBytes(sidecar + std::string(kestrix::kSidecarRecoverSuffix),
                                            reinterpret_cast<const std::uint8_t*>(edits.data()), edits.size());
  kestrix::fuzz::clip_input::WriteFileBytes(sidecar + std::string(kestrix::kSidecarNewSuffix),
                                            reinterpret_cast<const std::uint8_t*>(edits.data()), edits.size() / 2);
}

void CheckFolderUnchanged(const std::string& folder, const kestrix::fuzz::FolderSnapshot& before) {
  const std::string changed = kestrix::fuzz::FirstDifference(before, kestrix::fuzz::SnapshotOf(folder));
  if (!changed.empty()) {
    Violation("opening and reading the clip changed \"%s\" in its folder", changed.c_str());
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = InputPath();
  kestrix::fuzz::WriteClipInput(path, data, size);
  LeaveInterruptedSaves(path);
  const std::string folder = kestrix::platform::DirectoryOf(path);
  const kestrix::fuzz::FolderSnapshot before = kestrix::fuzz::SnapshotOf(folder);
  KtrxMovieReader reader(nullptr);
  try {
    reader.Open(path);
  } catch (const std::exception&) {
    CheckFolderUnchanged(folder, before);
    kestrix::fuzz::AbortOnViolations();
    return 0;  // a clean refusal
  }
  ReadFrames(reader);
  for (auto step : {ReadAudio, ReadMotion, ReadMetadata}) {
    try {
      step(reader);
    } catch (const std::exception&) {
    }
  }
  StoredMotionOfKinds stored;
  LoadClipMotion(path, stored);
  CheckReaderMotion(reader, stored);
  std::string text;
  reader.GetTimecodeForFrame(0, text);
  UseClipObject(path, stored);
  CheckFolderUnchanged(folder, before);
  kestrix::fuzz::AbortOnViolations();
  return 0;
}
