// Opens arbitrary bytes as a clip on a codec and trims a range of its frames
// (with audio, motion data, timecode and metadata) into a new file on the
// codec's trim thread, then reopens the output. A trim that has not completed
// within the deadline is a hang and aborts the run.
//
// The input may start with records of the range and of an event, an abort
// or a failing file operation (fuzz/trim_input.h); without them the range
// and the event follow from a hash of the input. The clip follows, one file
// or a multi-card recording (fuzz/clip_input.h).
//
// A range whose frames, audio and motion data all read in the source is
// trimmed, unless the new clip's format cannot hold the source's timing or
// the event stopped it. A trim that fails has no file at its output path by
// the time it reports so, and one that is aborted either reports its
// completion or leaves no file. A trim that succeeds wrote a clip that opens
// with the frames asked for, each showing what the source shows for its
// frame (the bitstream of the sample, dropped where the source shows the
// sample of the frame before it) with the source's timecode for it, each
// sample once for its span; whose audio is the source's stored sample frames
// from the range's first frame to its end (positions from the clip's rates,
// the rest of the announced audio when the range runs to the clip's last
// frame), announced and read back in full; whose motion data are the
// source's stored samples of the range, announced and read back in full; and
// whose tables place every sample apart inside the file
// (tests/support/chunk_extents.h). Source audio and motion data are read
// from the file's tables apart from the library (fuzz/sound_tables.h,
// fuzz/motion_tables.h), which hold a source that announces no audio too
// where they say plainly that a reader takes its sound track. Each broken
// promise is reported, then the run aborts.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KestrixAPI.h"
#include "api/bstr_conversion.h"
#include "api/clip.h"
#include "fuzz/audio_seed_clips.h"
#include "fuzz/clip_input.h"
#include "fuzz/motion_reads.h"
#include "fuzz/motion_tables.h"
#include "fuzz/movie_file.h"
#include "fuzz/pending_checks.h"
#include "fuzz/regression_clips.h"
#include "fuzz/seeds.h"
#include "fuzz/sound_tables.h"
#include "fuzz/temp_folder.h"
#include "fuzz/trim_input.h"
#include "fuzz/violation.h"
#include "movie/frame_header.h"
#include "movie/ktrx_movie_reader.h"
#include "movie/qtmovie/qt_track_description.h"
#include "platform/failure_injection.h"
#include "support/atom_walker.h"
#include "support/chunk_extents.h"
#include "support/codec_test_support.h"
#include "support/located_samples.h"
#include "support/synthetic_clip.h"
#include "support/trim_recorder.h"

namespace {

using kestrix::fuzz::kMotionKindNames;
using kestrix::fuzz::kMotionKinds;
using kestrix::fuzz::PendingCheckOn;
using kestrix::fuzz::StoredMotion;
using kestrix::fuzz::TempPath;
using kestrix::fuzz::TrimEvent;
using kestrix::fuzz::TrimInput;
using kestrix::fuzz::TrimRange;
using kestrix::fuzz::Violation;
using kestrix::platform::FileOp;
using kestrix::test::FakeCodec;
using kestrix::test::SyntheticClip;
using kestrix::test::TrimRecorder;

// A range from the input's hash holds up to kMaxFramesPerTrim frames, a
// recorded one up to kMaxRecordedFrames; of a longer one (a recorded count of
// 0 asks for the rest of the clip, once long spans are checked) the first
// kMaxRecordedFrames frames are checked.
constexpr std::uint64_t kMaxFramesPerTrim = 24;
constexpr std::uint64_t kMaxRecordedFrames = 8192;
constexpr std::uint64_t kMaxBitstreamBuffer = 8u << 20;
constexpr std::uint64_t kMaxCheckedAudioBytes = 64u << 20;
constexpr auto kDeadline = std::chrono::seconds(5);

// What a host keeps at the output name once the trim has created its file,
// when it renames its own file there (fuzz/pending_checks.h).
const std::vector<std::uint8_t> kHostFileBytes = {'t', 'h', 'e', ' ', 'h', 'o', 's', 't', '\'', 's', ' ', 'f', 'i',
                                                  'l', 'e'};

const char* FileOpName(FileOp op) {
  static constexpr const char* names[] = {"open",   "create", "read",   "write",       "truncate", "sync",
                                          "close",  "rename", "link",   "remove",      "permissions", "any"};
  static_assert(std::size(names) == kestrix::fuzz::trim_input::kFileOps, "a name for every kind of file operation");
  const auto index = static_cast<std::size_t>(op);
  return index < std::size(names) ? names[index] : "?";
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
    if (!seed.pending.empty() && !PendingCheckOn(seed.pending)) continue;
    const auto write = [&](TrimRange range, const std::optional<TrimEvent>& event) {
      std::vector<std::uint8_t> input = kestrix::fuzz::TrimRecords(range, event);
      input.insert(input.end(), seed.input.begin(), seed.input.end());
      std::string name =
          "regression-" + seed.name + "-" + std::to_string(range.first) + "-" + std::to_string(range.count);
      if (event) {
        name += std::string(event->kind == TrimEvent::Kind::Abort ? "-abort-in-" : "-failing-") +
                FileOpName(event->op) + "-" + std::to_string(event->nth);
      }
      WriteSeed(name + ".ktrx", input);
    };
    if (seed.events.empty()) {
      for (const TrimRange& range : seed.trims) write(range, std::nullopt);
    }
    for (const TrimEvent& event : seed.events) write(seed.trims.at(0), event);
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
TrimRange RangeOf(const TrimInput& input, std::uint64_t frames) {
  const std::uint64_t first = input.first % frames;
  if (input.recorded && input.count == 0 && PendingCheckOn(kestrix::fuzz::pending::kTrimLongSpans)) {
    return {first, frames - first};
  }
  const std::uint64_t most = input.recorded ? kMaxRecordedFrames : kMaxFramesPerTrim;
  return {first, std::clamp<std::uint64_t>(input.count, 1, std::min(frames - first, most))};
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
  // The sample that shows the frame (none before the first sample or in an
  // empty edit), and the sensor rate of its record (none for a denominator of 0).
  std::optional<kestrix::KtrxMovieReader::ShownSample> shown;
  std::optional<float> sensorRate;
};

struct SourceAudio {
  std::uint64_t first = 0, count = 0;  // the sample frames the trim keeps
  std::uint64_t frameBytes = 0;
  std::optional<std::vector<std::uint8_t>> stored;  // none when the tables do not give them
};

struct Source {
  std::vector<SourceFrame> frames;  // the checked frames of the range, from its first
  bool hasTimecode = false;
  // A source without a timecode track still counts one; the new clip can
  // carry it only at a rate a timecode entry holds.
  bool timecodeWritable = true;
  std::optional<SourceAudio> audio;  // none when the source's audio is not known
  // Per motion kind, what the file's tables hold; none when they do not say.
  std::optional<StoredMotion> motion[kMotionKinds];
  // The range reads as a host reads it: the clip's picture size and every
  // metadata item, every frame with a bitstream of at least a frame header,
  // every sample frame of its audio and every motion sample of the clip. A
  // trim of such a range must succeed, unless the new clip's format cannot
  // hold it (`unwritable` says why).
  bool clipRead = false, framesRead = false, audioRead = false, motionRead = false;
  std::optional<std::string> unwritable;
};

std::vector<std::uint8_t> ReadBitstream(kestrix::KtrxMovieReader& reader, std::uint64_t frame,
                                        std::vector<std::uint64_t>& buffer,
                                        kestrix::PerFrameMetadataRecord* recordOut = nullptr) {
  kestrix::PerFrameMetadataRecord record = kestrix::DefaultPerFrameMetadataRecord();
  std::uint64_t size = 0;
  reader.ReadFrame(frame, &record, buffer.data(), buffer.size() * 8, &size, nullptr, nullptr,
                   kestrix::kReadFrameAcceptDropped | kestrix::kReadFrameApplySidecar);
  if (recordOut != nullptr) *recordOut = record;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
  return {bytes, bytes + std::min<std::uint64_t>(size, buffer.size() * 8)};
}

// Whether the reader reports the frame dropped: no sample starts at its time.
bool ReadsAsDropped(kestrix::KtrxMovieReader& reader, std::uint64_t frame) {
  std::uint64_t size = 0;
  try {
    reader.ReadFrame(frame, nullptr, nullptr, 0, &size, nullptr, nullptr, 0);
  } catch (const std::out_of_range&) {
    return true;
  } catch (const std::exception&) {
  }
  return false;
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
  out.timecodeWritable =
      out.hasTimecode || reader.Timecode().framesPerSecond <= HVNQTMovie::kMaxTimecodeFramesPerSecond;
  out.framesRead = !buffer.empty();
  for (std::uint64_t k = 0; k < std::min(range.count, kMaxRecordedFrames); ++k) {
    SourceFrame frame;
    frame.hasTimecode = reader.GetTimecodeForFrame(range.first + k, frame.timecode);
    try {
      frame.shown = reader.SampleShowing(range.first + k);
    } catch (const std::exception&) {
    }
    try {
      kestrix::PerFrameMetadataRecord record{};
      if (!buffer.empty()) frame.bitstream = ReadBitstream(reader, range.first + k, buffer, &record);
      frame.read = !buffer.empty();
      if (frame.read && record.sensorRateDenominator != 0) {
        frame.sensorRate =
            static_cast<float>(record.sensorRateNumerator) / static_cast<float>(record.sensorRateDenominator);
      }
    } catch (const std::exception& e) {
      frame.error = e.what();
    }
    out.framesRead = out.framesRead && FrameReadsForAHost(reader, range.first + k, buffer);
    out.frames.push_back(std::move(frame));
  }
  // Frames past the checked ones are not known to read.
  out.framesRead = out.framesRead && range.count <= kMaxRecordedFrames;
  // Limits of the new clip's format.
  if (out.hasTimecode && timecodeRate > HVNQTMovie::kMaxTimecodeFramesPerSecond) {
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

// The sensor rate every checked frame of the range reads with, when they
// all give the same one.
std::optional<float> OneSensorRate(const Source& source) {
  std::optional<float> rate;
  for (const SourceFrame& frame : source.frames) {
    if (!frame.read) continue;
    if (!frame.sensorRate || (rate && *rate != *frame.sensorRate)) return std::nullopt;
    rate = frame.sensorRate;
  }
  return rate;
}

// The clip's motion data as its file's tables hold them. They read when the
// tables say plainly what each kind holds, every sample they locate is
// stored as a motion sample, and, for any samples at all, every frame of the
// range gives a positive sensor rate to place them by.
void FindSourceMotion(const std::string& path, Source& out) {
  std::optional<kestrix::test::MovieFile> file;
  try {
    file = kestrix::fuzz::LoadMovie(path);
  } catch (const std::exception&) {
    return;
  }
  bool any = false;
  out.motionRead = true;
  for (std::uint32_t kind = 0; kind < kMotionKinds; ++kind) {
    out.motion[kind] = kestrix::fuzz::LoadStoredMotion(*file, kind);
    const std::optional<StoredMotion>& motion = out.motion[kind];
    out.motionRead = out.motionRead && motion && !motion->UnreadableIn(0, motion->samples);
    any = any || (motion && motion->samples != 0);
  }
  if (!any) return;
  bool rated = false;
  for (const SourceFrame& frame : out.frames) {
    if (!frame.read) continue;
    if (!frame.sensorRate || !(*frame.sensorRate > 0.0f) || !std::isfinite(*frame.sensorRate)) {
      out.motionRead = false;
    }
    rated = rated || frame.sensorRate.has_value();
  }
  out.motionRead = out.motionRead && rated;
}

// The sample frames of the range: from its first frame's position to its
// end's, or to the end of the audio when it runs to the clip's last frame;
// only sample frames that the tables locate inside the file (those the clip
// announces when the tables do not say).
void FindSourceAudio(kestrix::KtrxMovieReader& reader, IKestrixClip* clip, const std::string& path, TrimRange range,
                     std::uint64_t clipFrames, Source& out) {
  if (!reader.HasAudio()) {
    const kestrix::fuzz::StoredSound sound = kestrix::fuzz::LoadStoredSound(path, 0);
    if (sound.located && sound.located->frames != 0) {
      Violation("the source announces no audio; its tables locate %" PRIu64 " sample frames inside the file",
                sound.located->frames);
    }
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
  FindSourceMotion(path, out);
  kestrix::fuzz::CheckClipMotion(*clip, out.motion, "the source's");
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
  const std::uint64_t frames = std::min<std::uint64_t>(trimmed.FrameCount(), source.frames.size());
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
  if (!source.timecodeWritable) return;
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

// A frame the source shows with the sample it shows for the frame before it
// (a dropped frame) is dropped in the trim too: the sample is written once
// for its span. A frame the source shows with another sample than the frame
// before, and the range's first, are a sample of their own. Frames without a
// sample, and those after them, are left to the bitstream check.
void CheckTrimmedSamples(kestrix::KtrxMovieReader& trimmed, const std::string& path, TrimRange range,
                         const Source& source) {
  for (const SourceFrame& frame : source.frames) {
    if (!frame.read) return;
  }
  const std::uint64_t frames = std::min<std::uint64_t>(trimmed.FrameCount(), source.frames.size());
  std::uint64_t samples = 0, mismatches = 0;
  bool everyFrameShown = true;
  for (std::uint64_t k = 0; k < source.frames.size(); ++k) {
    const SourceFrame& frame = source.frames[k];
    everyFrameShown = everyFrameShown && frame.shown.has_value();
    if (!frame.shown || (k > 0 && !source.frames[k - 1].shown)) continue;
    const bool dropped = k > 0 && frame.shown == source.frames[k - 1].shown;
    if (!dropped) ++samples;
    if (k < frames && ReadsAsDropped(trimmed, k) != dropped && mismatches++ == 0) {
      const char* shows = dropped ? "the sample of the frame before it"
                          : k == 0  ? "a sample, as the range's first frame"
                                    : "another sample than the frame before it";
      Violation("the trimmed clip's frame %" PRIu64 " reads %s, where the source shows frame %" PRIu64 " with %s",
                k, dropped ? "as a sample of its own" : "as dropped", range.first + k, shows);
    }
  }
  if (mismatches > 1) Violation("... and %" PRIu64 " more frames of the trimmed clip", mismatches - 1);
  if (!everyFrameShown || source.frames.size() != range.count) return;
  try {
    const kestrix::test::MovieFile file = kestrix::fuzz::LoadMovie(path);
    const std::uint64_t written = kestrix::test::CountedSamples(file, kestrix::test::TrackWithHandler(file, "vide"));
    if (written != samples) {
      Violation("the trimmed clip's video track holds %" PRIu64 " samples; its source shows %" PRIu64
                " over the range, each once for its span",
                written, samples);
    }
  } catch (const std::exception& e) {
    Violation("the trimmed clip's video track cannot be walked: %s", e.what());
  }
}

// The samples of [first, end) frames on a motion track of `rate` samples a
// second, frames timed by the sensor rate: from the one nearest the range's
// start to the one after its end, at least one.
std::pair<std::uint64_t, std::uint64_t> MotionSpanOfFrames(std::uint64_t samples, std::uint32_t rate,
                                                           float sensorRate, std::uint64_t first, std::uint64_t end) {
  const auto index = [](float value, std::uint64_t limit) -> std::uint64_t {
    if (!(value > 0.0f)) return 0;
    if (value >= 18446744073709551616.0f) return limit;
    return std::min(static_cast<std::uint64_t>(value), limit);
  };
  const float rateF = static_cast<float>(rate);
  const std::uint64_t i0 = index(std::round(static_cast<float>(first) / sensorRate * rateF), samples - 1);
  const std::uint64_t i1 = index(std::ceil(static_cast<float>(end) / sensorRate * rateF), samples);
  return {i0, i1 > i0 ? i1 - i0 : 1};
}

// The trimmed clip holds, per motion kind, the source's stored samples of the
// range (a run of them when its frames give different sensor rates), at the
// source's rate, and a clip without samples of a kind no track of it; its
// motion interfaces announce and read what its own tables hold.
void CheckTrimmedMotion(IKestrixClip& clip, const std::string& path, TrimRange range, const Source& source) {
  std::optional<StoredMotion> held[kMotionKinds];
  try {
    const kestrix::test::MovieFile file = kestrix::fuzz::LoadMovie(path);
    for (std::uint32_t kind = 0; kind < kMotionKinds; ++kind) held[kind] = kestrix::fuzz::LoadStoredMotion(file, kind);
  } catch (const std::exception& e) {
    Violation("the trimmed clip's file cannot be walked: %s", e.what());
    return;
  }
  const std::optional<float> sensorRate = OneSensorRate(source);
  for (std::uint32_t kind = 0; kind < kMotionKinds; ++kind) {
    const char* name = kMotionKindNames[kind];
    if (!held[kind]) {
      Violation("the trimmed clip's %s track is not one its tables describe plainly", name);
      continue;
    }
    const std::optional<StoredMotion>& from = source.motion[kind];
    if (!from) continue;
    const StoredMotion& got = *held[kind];
    if (from->samples == 0) {
      if (got.samples != 0) {
        Violation("the trimmed clip holds %" PRIu64 " %s samples; its source none", got.samples, name);
      }
      continue;
    }
    if (got.samples != 0 && got.timeScale != from->timeScale) {
      Violation("the trimmed clip's %s track counts %u samples a second; its source's %u", name, got.timeScale,
                from->timeScale);
    }
    if (const std::optional<std::uint64_t> bad = got.UnreadableIn(0, got.samples)) {
      Violation("the trimmed clip's %s sample %" PRIu64 " is stored as no motion sample", name, *bad);
    }
    const auto runAt = [&](std::uint64_t first) {
      return first + got.samples <= from->samples &&
             std::equal(got.bits.begin(), got.bits.end(),
                        from->bits.begin() + static_cast<std::ptrdiff_t>(first * 3));
    };
    if (sensorRate && *sensorRate > 0.0f && std::isfinite(*sensorRate)) {
      const auto [first, count] =
          MotionSpanOfFrames(from->samples, from->timeScale, *sensorRate, range.first, range.first + range.count);
      if (got.samples != count || !runAt(first)) {
        Violation("the trimmed clip holds %" PRIu64 " %s samples, not the %" PRIu64 " the source stores from %" PRIu64
                  " for its frames %" PRIu64 "-%" PRIu64 " at a sensor rate of %g",
                  got.samples, name, count, first, range.first, range.first + range.count - 1,
                  static_cast<double>(*sensorRate));
      }
      continue;
    }
    bool found = false;
    for (std::uint64_t first = 0; !found && got.samples != 0 && first + got.samples <= from->samples; ++first) {
      found = runAt(first);
    }
    if (!found) {
      Violation("the trimmed clip's %" PRIu64 " %s samples are no run of the %" PRIu64 " its source stores",
                got.samples, name, from->samples);
    }
  }
  kestrix::fuzz::CheckClipMotion(clip, held, "the trimmed clip's");
}

void CheckTrimmedAudio(IKestrixClip* clip, const SourceAudio& expected) {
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
    if (const std::optional<std::string> fault = kestrix::test::ChunkLayoutFault(kestrix::fuzz::LoadMovie(path))) {
      Violation("the trimmed clip's %s", fault->c_str());
    }
  } catch (const std::exception& e) {
    Violation("the trimmed clip's sample tables cannot be walked: %s", e.what());
  }
  CheckTrimmedFrames(reader, range, source);
  CheckTrimmedSamples(reader, path, range, source);
  IKestrixClip* clip = OpenClip(path);
  if (clip == nullptr) {
    Violation("the trim succeeded but its clip does not open as a clip object");
    return;
  }
  if (source.audio) CheckTrimmedAudio(clip, *source.audio);
  CheckTrimmedMotion(*clip, path, range, source);
  clip->Release();
}

// A range that reads in the source is trimmed.
void CheckTrimOfAReadableRange(TrimRange range, const Source& source, std::optional<HRESULT> result) {
  if (!source.clipRead || !source.framesRead || !source.audioRead || !source.motionRead || source.unwritable) return;
  Violation("the trim of %" PRIu64 " frames from %" PRIu64 " %s (0x%08x), though the clip's picture size and "
            "metadata, every frame of the range, its %" PRIu64 " audio sample frames and the clip's motion data read",
            range.count, range.first, result ? "failed" : "did not start", static_cast<unsigned>(result.value_or(0)),
            source.audio->count);
}

std::uintmax_t FileSize(const std::string& path) {
  std::error_code error;
  return std::filesystem::file_size(path, error);
}

bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

void CheckNoFileLeft(const std::string& output, HRESULT result) {
  if (Exists(output)) {
    Violation("a trim that failed (0x%08x) left a file of %ju bytes at its output path", static_cast<unsigned>(result),
              FileSize(output));
  }
}

// A trim, with what happens beside it, and what the host heard.
struct TrimRun {
  IKestrixJob* job = nullptr;  // the host's reference, until the run ends
  bool submitted = false;
  std::optional<TrimEvent> event;
  bool failureInjected = false;  // the failing call was reached
  // Set by the failure seam's actions, on whichever thread they run.
  std::shared_ptr<std::atomic<bool>> aborted = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> hostFilePlaced = std::make_shared<std::atomic<bool>>(false);
  // Whether a file was at the output name when TrimComplete came.
  std::shared_ptr<std::atomic<bool>> fileAtCompletion = std::make_shared<std::atomic<bool>>(false);
  kestrix::test::TrimRecorder::Trace trace;  // once the job has gone
};

std::string HostFilePath() { return TempPath("host-file.ktrx"); }

// The host renames a file of its own onto the output name inside the first
// removal a trim makes: what a host thread may do between the trim's check
// that the name is still its file and the unlink.
void ArmHostRename(const std::string& output, const std::shared_ptr<std::atomic<bool>>& placed) {
  kestrix::platform::InjectAction(FileOp::Remove, 1, [output, placed] {
    placed->store(std::rename(HostFilePath().c_str(), output.c_str()) == 0);
  });
}

// Creates and submits the trim of `range`, with `event` in one of its file
// operations when one is given. The failure seam counts from the submission.
TrimRun StartTrim(IKestrixClip* clip, const std::string& output, TrimRange range,
                  const std::optional<TrimEvent>& event) {
  TrimRun run;
  run.event = event;
  BSTR target = Bstr(output);
  const HRESULT created = clip->CreateJobTrim(target, range.first, range.count, nullptr, nullptr, &run.job);
  SysFreeString(target);
  if (FAILED(created)) {
    run.job = nullptr;
    return run;
  }
  TheHost().recorder->OnComplete([output, seen = run.fileAtCompletion](IKestrixJob*, HRESULT) {
    seen->store(Exists(output));
  });
  const bool hostRenames = PendingCheckOn(kestrix::fuzz::pending::kFailedTrimLeavesNoFile);
  if (hostRenames) kestrix::test::WriteFileBytes(HostFilePath(), kHostFileBytes);
  if (event && event->kind == TrimEvent::Kind::Abort) {
    IKestrixJob* job = run.job;
    kestrix::platform::InjectAction(event->op, event->nth,
                                    [job, output, hostRenames, aborted = run.aborted, placed = run.hostFilePlaced] {
                                      job->Abort();
                                      aborted->store(true);
                                      if (hostRenames) ArmHostRename(output, placed);
                                    });
  } else if (event) {
    // The seam holds one event: a failing trim goes without the host's rename.
    kestrix::platform::InjectFailure(event->op, event->nth, EIO);
  } else if (hostRenames) {
    ArmHostRename(output, run.hostFilePlaced);
  }
  run.submitted = SUCCEEDED(run.job->Submit());
  if (!run.submitted) kestrix::platform::ClearInjectedFailures();
  return run;
}

// Until the trim completes or the host has aborted it. The seam is disarmed
// before the host lets the job or the clip go (the abort holds the job, and a
// failure must hit the trim alone), but for the host's rename once the trim
// is aborted: an aborted trim removes its file when its job goes.
void WaitForTrim(TrimRun& run) {
  if (!run.submitted) return;
  kestrix::test::TrimRecorder& recorder = *TheHost().recorder;
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  for (;;) {
    if (recorder.WaitComplete(run.job, std::chrono::milliseconds(1)) || run.aborted->load()) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // tools/fuzz-regressions.sh tells a deadline by this line.
      std::fprintf(stderr, "trim did not complete within the deadline\n");
      std::abort();
    }
  }
  if (run.event && run.event->kind == TrimEvent::Kind::Failure) {
    run.failureInjected = kestrix::platform::InjectedOpCount(run.event->op) >= run.event->nth;
  }
  if (!run.aborted->load()) kestrix::platform::ClearInjectedFailures();
}

// Once every job of the codec has gone.
void EndTrim(TrimRun& run) {
  kestrix::platform::ClearInjectedFailures();
  if (run.job == nullptr) return;
  TheHost().recorder->OnComplete({});
  run.trace = TheHost().recorder->TraceOf(run.job);
  TheHost().recorder->Forget(run.job);
}

std::string EventText(const TrimEvent& event) {
  return std::string(event.kind == TrimEvent::Kind::Abort ? "aborted" : "failing") + " inside " +
         FileOpName(event.op) + " call " + std::to_string(event.nth);
}

// A host's file put at the output name stays there as it was.
void CheckHostFileKept(const std::string& output) {
  if (!Exists(output)) {
    Violation("the host's file, renamed onto the output name while the trim removed its own, is gone");
  } else if (kestrix::fuzz::ReadWholeFile(output) != kHostFileBytes) {
    Violation("the host's file, renamed onto the output name while the trim removed its own, now holds %ju other "
              "bytes",
              FileSize(output));
  }
}

void CheckTrimRun(const TrimRun& run, const std::string& output, TrimRange range, const Source& source) {
  if (!run.submitted) {
    CheckTrimOfAReadableRange(range, source, std::nullopt);
    CheckNoFileLeft(output, E_FAIL);
    return;
  }
  const kestrix::test::TrimRecorder::Trace& trace = run.trace;
  const bool aborted = run.aborted->load();
  if (trace.completions > 1) Violation("the trim reported its completion %d times", trace.completions);
  if (run.hostFilePlaced->load()) {
    CheckHostFileKept(output);
    return;
  }
  if (trace.completed && trace.result == S_OK) {
    if (!run.fileAtCompletion->load()) {
      Violation("the trim reported its success before its file was at its output path");
    }
    CheckTrimmedClip(output, range, source);
  } else if (trace.completed) {
    if (!aborted && !run.failureInjected) CheckTrimOfAReadableRange(range, source, trace.result);
    // A host may try again under the same name as soon as it hears.
    if (run.fileAtCompletion->load()) {
      Violation("a trim that failed (0x%08x)%s still had its file at its output path when it reported so",
                static_cast<unsigned>(trace.result), run.event ? (", " + EventText(*run.event) + ",").c_str() : "");
    } else if (Exists(output)) {
      Violation("a trim that failed (0x%08x)%s left a file of %ju bytes at its output path",
                static_cast<unsigned>(trace.result), run.event ? (", " + EventText(*run.event) + ",").c_str() : "",
                FileSize(output));
    }
  } else if (Exists(output)) {
    Violation("a trim %s reported nothing, but left a file of %ju bytes at its output path",
              EventText(*run.event).c_str(), FileSize(output));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (kestrix::fuzz::SeedsWanted()) WriteSeeds();
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                          unsigned int seed) {
  return kestrix::fuzz::MutateTrimInput(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = TempPath("input.ktrx");
  const std::string output = TempPath("output.ktrx");
  std::filesystem::remove(output);
  std::filesystem::remove(HostFilePath());
  const TrimInput records = kestrix::fuzz::ParseTrimInput(data, size);
  kestrix::fuzz::WriteClipInput(input, data + records.clipOffset, size - records.clipOffset);

  IKestrixClip* clip = OpenClip(input);
  if (clip == nullptr) return 0;
  std::uint64_t frames = 0;
  std::optional<TrimRange> range;
  TrimRun run;
  Source source;
  if (SUCCEEDED(clip->GetFrameCount(&frames)) && frames != 0) {
    range = RangeOf(records, frames);
    source = ReadSource(clip, input, *range, frames);
    run = StartTrim(clip, output, *range, records.event);
    WaitForTrim(run);
  }
  if (run.job != nullptr) run.job->Release();
  clip->Release();
  if (TheHost().codec.codec->FlushJobs() != S_OK) std::abort();
  EndTrim(run);
  if (range) CheckTrimRun(run, output, *range, source);
  kestrix::fuzz::AbortOnViolations();
  return 0;
}
