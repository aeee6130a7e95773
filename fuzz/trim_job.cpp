// Opens arbitrary bytes as a clip on a codec and trims a range of its frames
// (with audio, motion data, timecode and metadata) into a new file on the
// codec's trim thread, then reopens the output. A trim that has not completed
// within the deadline is a hang and aborts the run.
//
// The input may start with a range record, the byte 'R' and the first frame
// and the frame count as little-endian u16 (brought inside the clip); without
// one the range follows from a hash of the input. The clip follows, one file
// or a multi-card recording (fuzz/clip_input.h).
//
// A range whose frames, audio and motion data all read in the source is
// trimmed, unless the new clip's format cannot hold the source's timing. A
// trim that fails leaves no file at its output path. A trim that succeeds
// wrote a clip that opens with the frames asked for, each carrying the
// bitstream the source shows for its frame and the source's timecode for it;
// whose audio is the source's stored sample frames from the range's first
// frame to its end (positions from the clip's rates, the rest of the
// announced audio when the range runs to the clip's last frame), announced
// and read back in full; and whose tables place every sample apart inside the
// file (tests/support/chunk_extents.h). Each broken promise is reported, then
// the run aborts.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "KestrixAPI.h"
#include "api/bstr_conversion.h"
#include "api/clip.h"
#include "fuzz/audio_seed_clips.h"
#include "fuzz/clip_input.h"
#include "fuzz/movie_header_mutator.h"
#include "fuzz/regression_clips.h"
#include "fuzz/seeds.h"
#include "fuzz/sound_tables.h"
#include "fuzz/temp_folder.h"
#include "fuzz/violation.h"
#include "movie/frame_header.h"
#include "movie/ktrx_movie_reader.h"
#include "support/atom_walker.h"
#include "support/chunk_extents.h"
#include "support/codec_test_support.h"
#include "support/synthetic_clip.h"
#include "support/trim_recorder.h"

namespace {

using kestrix::fuzz::TempPath;
using kestrix::fuzz::TrimRange;
using kestrix::fuzz::Violation;
using kestrix::test::FakeCodec;
using kestrix::test::SyntheticClip;
using kestrix::test::TrimRecorder;

constexpr std::uint64_t kMaxFramesPerTrim = 24;
constexpr std::uint64_t kMaxBitstreamBuffer = 8u << 20;
constexpr std::uint64_t kMaxCheckedAudioBytes = 64u << 20;
constexpr std::uint64_t kMaxCheckedMotionFloats = 4u << 20;
constexpr auto kDeadline = std::chrono::seconds(5);

constexpr std::uint8_t kRangeTag = 'R';
constexpr std::size_t kRangeRecordSize = 5;

std::vector<std::uint8_t> RangeRecord(TrimRange range) {
  return {kRangeTag, static_cast<std::uint8_t>(range.first), static_cast<std::uint8_t>(range.first >> 8),
          static_cast<std::uint8_t>(range.count), static_cast<std::uint8_t>(range.count >> 8)};
}

void WriteSeeds() {
  using kestrix::fuzz::ClipInputBytes;
  using kestrix::fuzz::WriteSeed;
  SyntheticClip plain;
  plain.FrameCount(4);
  WriteSeed("trim-plain.ktrx", ClipInputBytes(plain));

  SyntheticClip full;
  full.FrameCount(6).Audio({24, 2, 48000}).Timecode({.first_frame = 86400}).Gyroscope(50).Accelerometer(25)
      .Metadata(kestrix::KtrxMetadataKey::ReelName, std::string("A001"));
  WriteSeed("trim-audio-motion-timecode.ktrx", ClipInputBytes(full));

  SyntheticClip dropped;
  dropped.FrameCount(6).FrameRate(30000, 1001).DropFrames({1, 2}).Audio({16, 1, 48000});
  WriteSeed("trim-dropped.ktrx", ClipInputBytes(dropped));

  for (const kestrix::fuzz::AudioSeedClip& seed : kestrix::fuzz::AudioSeedClips()) {
    WriteSeed("trim-" + seed.name, ClipInputBytes(seed.clip));
  }
  for (const kestrix::fuzz::RegressionClip& seed : kestrix::fuzz::RegressionClips()) {
    for (const TrimRange& range : seed.trims) {
      std::vector<std::uint8_t> input = RangeRecord(range);
      input.insert(input.end(), seed.input.begin(), seed.input.end());
      WriteSeed("regression-" + seed.name + "-" + std::to_string(range.first) + "-" + std::to_string(range.count) +
                    ".ktrx",
                input);
    }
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

IKestrixClip* OpenClip(const std::string& path) {
  BSTR name = Bstr(path);
  IKestrixClip* clip = nullptr;
  if (FAILED(TheHost().codec.codec->OpenClip(name, &clip))) clip = nullptr;
  SysFreeString(name);
  return clip;
}

// The range the input asks for, inside a clip of `frames` frames (not 0).
TrimRange RangeOf(const std::uint8_t* data, std::size_t size, bool recorded, std::uint64_t frames) {
  std::uint64_t first = 0, count = 0;
  if (recorded) {
    first = data[1] | data[2] << 8;
    count = data[3] | data[4] << 8;
  } else {
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    first = hash;
    count = 1 + (hash >> 32);
  }
  first %= frames;
  count = std::clamp<std::uint64_t>(count, 1, std::min(frames - first, kMaxFramesPerTrim));
  return {first, count};
}

// The first audio sample frame of a clip frame: sample rate × frame / the
// clip's frame rate, that rate taken in 16.16 fixed point and rounded, as
// the trim splits its audio. The rate is not cut to 32 bits: a clip of a
// very large time scale has a rate of that many frames a second.
std::uint64_t AudioPositionOfFrame(std::uint32_t sampleRate, std::uint64_t frame, std::uint32_t timeScale,
                                   std::uint32_t frameDuration, std::uint64_t files) {
  if (frameDuration == 0) return 0;
  const std::uint64_t fileRate16 = (std::uint64_t{timeScale} * 65536 + (frameDuration >> 1)) / frameDuration;
  const unsigned __int128 clipRate16 = static_cast<unsigned __int128>(fileRate16) * files;
  if (clipRate16 == 0) return 0;
  const unsigned __int128 position =
      (static_cast<unsigned __int128>(sampleRate) * frame * 65536 + 32768) / clipRate16;
  return position > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(position);
}

// What the source shows and holds for the range, read before the trim.
struct SourceFrame {
  bool read = false;
  std::string error;
  std::vector<std::uint8_t> bitstream;
  bool hasTimecode = false;
  std::string timecode;
};

struct SourceAudio {
  std::uint64_t first = 0, count = 0;  // the sample frames the trim keeps
  std::uint64_t frameBytes = 0;
  std::optional<std::vector<std::uint8_t>> stored;  // none when the tables do not give them
};

struct Source {
  std::vector<SourceFrame> frames;
  bool hasTimecode = false;
  std::optional<SourceAudio> audio;  // none when the source's audio is not known
  // The range reads as a host reads it: the clip's picture size and every
  // metadata item, every frame with a bitstream of at least a frame header,
  // every sample frame of its audio and every motion sample of the clip. A
  // trim of such a range must succeed, unless the new clip's format cannot
  // hold it (`unwritable` says why).
  bool clipRead = false, framesRead = false, audioRead = false, motionRead = false;
  std::optional<std::string> unwritable;
};

std::vector<std::uint8_t> ReadBitstream(kestrix::KtrxMovieReader& reader, std::uint64_t frame,
                                        std::vector<std::uint64_t>& buffer) {
  kestrix::PerFrameMetadataRecord record = kestrix::DefaultPerFrameMetadataRecord();
  std::uint64_t size = 0;
  reader.ReadFrame(frame, &record, buffer.data(), buffer.size() * 8, &size, nullptr, nullptr,
                   kestrix::kReadFrameAcceptDropped | kestrix::kReadFrameApplySidecar);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
  return {bytes, bytes + std::min<std::uint64_t>(size, buffer.size() * 8)};
}

// As a read job reads a frame, but taking the sample that shows a dropped one.
bool FrameReadsForAHost(kestrix::KtrxMovieReader& reader, std::uint64_t frame, std::vector<std::uint64_t>& buffer) {
  kestrix::PerFrameMetadataRecord record = kestrix::DefaultPerFrameMetadataRecord();
  std::uint64_t size = 0;
  try {
    reader.ReadFrame(frame, &record, buffer.data(), buffer.size() * 8, &size, nullptr, nullptr,
                     kestrix::kReadFrameAcceptDropped | kestrix::kReadFrameValidateHeader);
  } catch (const std::exception&) {
    return false;
  }
  return size >= kestrix::kFrameHeaderSize;
}

void ReadSourceFrames(kestrix::KtrxMovieReader& reader, TrimRange range, Source& out) {
  const std::uint64_t largest = reader.GetMaxFrameSize();
  std::vector<std::uint64_t> buffer(largest <= kMaxBitstreamBuffer ? largest / 8 + 1 : 0);
  std::uint32_t timecodeRate = 0;
  out.hasTimecode = reader.QueryTimecodeInfo(nullptr, &timecodeRate, nullptr);
  out.framesRead = !buffer.empty();
  for (std::uint64_t k = 0; k < range.count; ++k) {
    SourceFrame frame;
    frame.hasTimecode = reader.GetTimecodeForFrame(range.first + k, frame.timecode);
    try {
      if (!buffer.empty()) frame.bitstream = ReadBitstream(reader, range.first + k, buffer);
      frame.read = !buffer.empty();
    } catch (const std::exception& e) {
      frame.error = e.what();
    }
    out.framesRead = out.framesRead && FrameReadsForAHost(reader, range.first + k, buffer);
    out.frames.push_back(std::move(frame));
  }
  // Limits of the new clip's format.
  if (out.hasTimecode && timecodeRate > 255) {
    out.unwritable = "a timecode rate of " + std::to_string(timecodeRate) + ", above the 255 a timecode entry holds";
  }
  if (std::uint64_t{reader.VideoTimeScale()} * reader.PartCount() > UINT32_MAX) {
    out.unwritable = "a time scale of " + std::to_string(reader.VideoTimeScale()) + " × " +
                     std::to_string(reader.PartCount()) + " files, above 32 bits";
  }
}

// The clip's picture size and every item of its metadata read through the
// clip object: a trim copies them, and a clip without a picture size has
// nothing a host could decode.
bool ClipPropertiesRead(IKestrixClip* clip) {
  std::uint32_t width = 0, height = 0;
  if (FAILED(clip->GetWidth(&width)) || FAILED(clip->GetHeight(&height))) return false;
  IKestrixMetadataIterator* it = nullptr;
  if (FAILED(clip->GetMetadataIterator(&it)) || it == nullptr) return false;
  bool read = true;
  // The items end where the iterator gives no key.
  for (BSTR key = nullptr; read && SUCCEEDED(it->GetKey(&key)); key = nullptr) {
    SysFreeString(key);
    VARIANT value;
    VariantInit(&value);
    read = SUCCEEDED(it->GetData(&value));
    VariantClear(&value);
    if (FAILED(it->Next())) break;
  }
  it->Release();
  return read;
}

// Every motion sample of the clip, in one read per kind as a trim makes it.
bool MotionReads(kestrix::KtrxMovieReader& reader) {
  for (std::uint32_t kind = 0; kind < 2; ++kind) {
    try {
      const std::uint64_t count = reader.GetMotionSampleCount(kind);
      const std::uint64_t floats = std::uint64_t{reader.GetMotionSampleSize(kind)} * count;
      if (count == 0) continue;
      if (floats > kMaxCheckedMotionFloats) return false;
      std::vector<float> samples(floats);
      std::uint32_t read = 0;
      reader.ReadMotionSamples(kind, 0, count, &read, samples.data(), samples.size());
      if (read != count) return false;
    } catch (const std::exception&) {
      return false;
    }
  }
  return true;
}

// The sample frames of the range: from its first frame's position to its
// end's, or to the end of the audio when it runs to the clip's last frame;
// only sample frames that the tables locate inside the file (those the clip
// announces when the tables do not say).
void FindSourceAudio(kestrix::KtrxMovieReader& reader, IKestrixClip* clip, const std::string& path, TrimRange range,
                     std::uint64_t clipFrames, Source& out) {
  if (!reader.HasAudio()) {
    out.audio = SourceAudio{};
    return;
  }
  IKestrixClipAudio* audio = nullptr;
  if (FAILED(clip->QueryInterface(IID_IKestrixClipAudio, reinterpret_cast<void**>(&audio)))) return;
  std::uint64_t announced = 0;
  std::uint32_t channels = 0, bits = 0;
  const bool known = SUCCEEDED(audio->GetAudioSampleCount(&announced)) &&
                     SUCCEEDED(audio->GetAudioChannelCount(&channels)) && SUCCEEDED(audio->GetAudioBitDepth(&bits));
  audio->Release();
  if (!known) return;
  const HVNQTMovie::AudioFormat& format = reader.AudioFormat();
  SourceAudio kept;
  kept.frameBytes = std::uint64_t{channels} * (bits / 8);
  const kestrix::fuzz::StoredSound sound = kestrix::fuzz::LoadStoredSound(path, kept.frameBytes);
  const std::uint64_t located = sound.located ? sound.located->frames : announced;
  const auto position = [&](std::uint64_t frame) {
    return AudioPositionOfFrame(format.sampleRate, frame, reader.VideoTimeScale(), reader.FrameDuration(),
                                reader.PartCount());
  };
  const std::uint64_t end = range.first + range.count;
  const std::uint64_t s0 = position(range.first);
  const std::uint64_t s1 = end == clipFrames ? located : std::min(position(end), located);
  if (s0 < s1) {
    kept.first = s0;
    kept.count = s1 - s0;
    if (kept.frameBytes == 0 || kept.count > kMaxCheckedAudioBytes / kept.frameBytes) return;
    kept.stored = sound.Bytes(kept.first, kept.count);
    if (bits > 32) {
      out.unwritable = "audio of " + std::to_string(bits) + " bits a sample, above the 32 of the new clip's sound entries";
    }
  }
  out.audio = std::move(kept);
}

// Reads `count` sample frames from `first` through the clip object, in calls
// of up to 4,096; none when a read fails or stops short.
std::optional<std::vector<std::uint8_t>> ReadAnnouncedAudio(IKestrixClipAudio& audio, std::uint64_t first,
                                                             std::uint64_t count, std::uint64_t frameBytes,
                                                             const char* whose) {
  std::vector<std::uint8_t> pcm(count * frameBytes);
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t asked = std::min<std::uint64_t>(4096, count - done);
    std::uint64_t frames = 0, bytes = 0;
    const HRESULT read =
        audio.GetAudioSamples(first + done, pcm.data() + done * frameBytes, asked * frameBytes, asked, &frames, &bytes);
    if (FAILED(read) || frames != asked || bytes != asked * frameBytes) {
      Violation("%s GetAudioSamples(%" PRIu64 ", %" PRIu64 ") gave 0x%08x, %" PRIu64 " frames in %" PRIu64 " bytes",
                whose, first + done, asked, static_cast<unsigned>(read), frames, bytes);
      return std::nullopt;
    }
    done += asked;
  }
  return pcm;
}

Source ReadSource(IKestrixClip* clip, const std::string& path, TrimRange range, std::uint64_t clipFrames) {
  Source out;
  kestrix::KtrxMovieReader reader(nullptr);
  try {
    reader.Open(path);
  } catch (const std::exception&) {
    return out;
  }
  ReadSourceFrames(reader, range, out);
  out.clipRead = ClipPropertiesRead(clip);
  out.motionRead = MotionReads(reader);
  FindSourceAudio(reader, clip, path, range, clipFrames, out);
  out.audioRead = out.audio && out.audio->count == 0;
  // Every sample frame the trim keeps reads from the source with its stored bytes.
  IKestrixClipAudio* audio = nullptr;
  if (out.audio && out.audio->count != 0 &&
      SUCCEEDED(clip->QueryInterface(IID_IKestrixClipAudio, reinterpret_cast<void**>(&audio)))) {
    const std::optional<std::vector<std::uint8_t>> pcm =
        ReadAnnouncedAudio(*audio, out.audio->first, out.audio->count, out.audio->frameBytes, "the source's");
    out.audioRead = pcm.has_value();
    if (pcm && out.audio->stored && *pcm != *out.audio->stored) {
      Violation("the source's audio from %" PRIu64 " reads back as other bytes than its file stores",
                out.audio->first);
    }
    audio->Release();
  }
  return out;
}

// A frame the source shows no sample for (past the last sample, or in an
// empty edit) keeps the last sample shown before it in the range, or stays
// empty before the range's first sample.
void CheckTrimmedFrames(kestrix::KtrxMovieReader& trimmed, TrimRange range, const Source& source) {
  const std::uint64_t largest = trimmed.GetMaxFrameSize();
  std::vector<std::uint64_t> buffer(largest <= kMaxBitstreamBuffer ? largest / 8 + 1 : 0);
  const std::uint64_t frames = std::min<std::uint64_t>(trimmed.FrameCount(), range.count);
  std::optional<std::uint64_t> shown;  // the last frame of the range with a sample of the source
  for (std::uint64_t k = 0; k < frames && !buffer.empty(); ++k) {
    const SourceFrame& expected = source.frames[k];
    if (expected.read && !expected.bitstream.empty()) shown = k;
    std::vector<std::uint8_t> bitstream;
    try {
      bitstream = ReadBitstream(trimmed, k, buffer);
    } catch (const std::exception& e) {
      Violation("the trimmed clip's frame %" PRIu64 " does not read: %s", k, e.what());
      continue;
    }
    if (!expected.read) {
      Violation("the trim succeeded, but its source's frame %" PRIu64 " does not read: %s", range.first + k,
                expected.error.c_str());
      continue;
    }
    const std::vector<std::uint8_t> none;
    const std::vector<std::uint8_t>& wanted = shown ? source.frames[*shown].bitstream : none;
    if (bitstream != wanted) {
      Violation("the trimmed clip's frame %" PRIu64 " carries %zu bytes other than the %zu of the sample the source "
                "shows for frame %" PRIu64 "%s",
                k, bitstream.size(), wanted.size(), range.first + k,
                expected.bitstream.empty() ? " (none of its own: the last shown before it in the range)" : "");
    }
  }
  if (!source.hasTimecode) return;
  for (std::uint64_t k = 0; k < frames; ++k) {
    std::string text;
    const bool has = trimmed.GetTimecodeForFrame(k, text);
    if (has != source.frames[k].hasTimecode || text != source.frames[k].timecode) {
      Violation("the trimmed clip's frame %" PRIu64 " has the timecode %s, the source's frame %" PRIu64 " %s", k,
                text.c_str(), range.first + k, source.frames[k].timecode.c_str());
      return;
    }
  }
}

void CheckTrimmedAudio(const std::string& path, const SourceAudio& expected) {
  IKestrixClip* clip = OpenClip(path);
  if (clip == nullptr) {
    Violation("the trim succeeded but its clip does not open as a clip object");
    return;
  }
  IKestrixClipAudio* audio = nullptr;
  std::uint64_t announced = 0;
  if (SUCCEEDED(clip->QueryInterface(IID_IKestrixClipAudio, reinterpret_cast<void**>(&audio)))) {
    if (FAILED(audio->GetAudioSampleCount(&announced))) announced = 0;
  }
  if (announced != expected.count) {
    Violation("the trimmed clip announces %" PRIu64 " audio sample frames, not the %" PRIu64
              " of the source's from %" PRIu64,
              announced, expected.count, expected.first);
  }
  if (audio != nullptr && expected.count != 0 && announced >= expected.count) {
    const std::optional<std::vector<std::uint8_t>> pcm =
        ReadAnnouncedAudio(*audio, 0, expected.count, expected.frameBytes, "the trimmed clip's");
    if (pcm && expected.stored && *pcm != *expected.stored) {
      Violation("the trimmed clip's audio reads back as other bytes than the source stores from %" PRIu64,
                expected.first);
    }
  }
  if (audio != nullptr) audio->Release();
  clip->Release();
}

void CheckTrimmedClip(const std::string& path, TrimRange range, const Source& source) {
  kestrix::KtrxMovieReader reader(nullptr);
  try {
    reader.Open(path);
  } catch (const std::exception& e) {
    Violation("the trim succeeded but its clip does not open: %s", e.what());
    return;
  }
  if (reader.FrameCount() != range.count) {
    Violation("the trim of %" PRIu64 " frames from %" PRIu64 " succeeded but its clip has %" PRIu64, range.count,
              range.first, reader.FrameCount());
  }
  try {
    if (const std::optional<std::string> fault = kestrix::test::ChunkLayoutFault(kestrix::test::MovieFile::Load(path))) {
      Violation("the trimmed clip's %s", fault->c_str());
    }
  } catch (const std::exception& e) {
    Violation("the trimmed clip's sample tables cannot be walked: %s", e.what());
  }
  CheckTrimmedFrames(reader, range, source);
  if (source.audio) CheckTrimmedAudio(path, *source.audio);
}

// A range that reads in the source is trimmed.
void CheckTrimOfAReadableRange(TrimRange range, const Source& source, std::optional<HRESULT> result) {
  if (!source.clipRead || !source.framesRead || !source.audioRead || !source.motionRead || source.unwritable) return;
  Violation("the trim of %" PRIu64 " frames from %" PRIu64 " %s (0x%08x), though the clip's picture size and "
            "metadata, every frame of the range, its %" PRIu64 " audio sample frames and the clip's motion data read",
            range.count, range.first, result ? "failed" : "did not start", static_cast<unsigned>(result.value_or(0)),
            source.audio->count);
}

void CheckNoFileLeft(const std::string& output, HRESULT result) {
  std::error_code error;
  if (std::filesystem::exists(output, error)) {
    Violation("a trim that failed (0x%08x) left a file of %ju bytes at its output path", static_cast<unsigned>(result),
              static_cast<std::uintmax_t>(std::filesystem::file_size(output, error)));
  }
}

// The trim of `range`: its result, or none when it was not started.
std::optional<HRESULT> Trim(IKestrixClip* clip, const std::string& output, TrimRange range) {
  Host& host = TheHost();
  BSTR target = Bstr(output);
  IKestrixJob* job = nullptr;
  std::optional<HRESULT> result;
  if (SUCCEEDED(clip->CreateJobTrim(target, range.first, range.count, nullptr, nullptr, &job))) {
    if (SUCCEEDED(job->Submit())) {
      if (!host.recorder->WaitComplete(job, kDeadline)) {
        std::fprintf(stderr, "trim did not complete within the deadline\n");
        std::abort();
      }
      result = host.recorder->TraceOf(job).result;
    }
    job->Release();
    host.recorder->Forget(job);
  }
  SysFreeString(target);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (kestrix::fuzz::SeedsWanted()) WriteSeeds();
  return 0;
}

// A recorded range is moved one time in eight; otherwise the clip after it
// changes as any other clip input does.
extern "C" size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                          unsigned int seed) {
  if (size <= kRangeRecordSize || data[0] != kRangeTag || maxSize <= kRangeRecordSize) {
    return kestrix::fuzz::MutateMovieHeaderOrAll(data, size, maxSize, seed);
  }
  std::minstd_rand random(seed);
  if (random() % 8 == 0) {
    data[1 + 2 * (random() % 2)] = static_cast<std::uint8_t>(random() % 32);
    return size;
  }
  return kRangeRecordSize + kestrix::fuzz::MutateMovieHeaderOrAll(data + kRangeRecordSize, size - kRangeRecordSize,
                                                                  maxSize - kRangeRecordSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = TempPath("input.ktrx");
  const std::string output = TempPath("output.ktrx");
  std::filesystem::remove(output);
  const bool recorded = size > kRangeRecordSize && data[0] == kRangeTag;
  const std::size_t skip = recorded ? kRangeRecordSize : 0;
  kestrix::fuzz::WriteClipInput(input, data + skip, size - skip);

  IKestrixClip* clip = OpenClip(input);
  if (clip == nullptr) return 0;
  std::uint64_t frames = 0;
  std::optional<TrimRange> range;
  std::optional<HRESULT> result;
  Source source;
  if (SUCCEEDED(clip->GetFrameCount(&frames)) && frames != 0) {
    range = RangeOf(data, size, recorded, frames);
    source = ReadSource(clip, input, *range, frames);
    result = Trim(clip, output, *range);
  }
  clip->Release();
  if (TheHost().codec.codec->FlushJobs() != S_OK) std::abort();
  if (result && *result == S_OK) {
    CheckTrimmedClip(output, *range, source);
  } else if (range) {
    CheckTrimOfAReadableRange(*range, source, result);
    CheckNoFileLeft(output, result.value_or(E_FAIL));
  }
  kestrix::fuzz::AbortOnViolations();
  return 0;
}
