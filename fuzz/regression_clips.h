#pragma once
// Clips whose reads or trims went wrong once, as inputs of the clip and trim
// targets, with the trims that showed it: multi-card clips with a dropped
// frame and a timecode counted at another rate, edits and timing fields that
// leave frames to earlier samples, sample tables that locate fewer sample
// frames or motion samples than they count, or that disagree on a frame's
// size, a motion sample stored in another size, audio that runs past the
// video, a clip without a timecode track trimmed from a later frame, a movie
// without a time scale whose video has no edit list, and
// trims aborted, or whose file operations fail, at the start, in the middle
// and in the finish.
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/clip_input.h"
#include "fuzz/pending_checks.h"
#include "platform/failure_injection.h"
#include "movie/metadata_keys.h"
#include "movie/qtmovie/movie_layout.h"
#include "support/atom_builder.h"
#include "support/damaged_clips.h"
#include "support/reader_corpus.h"
#include "support/synthetic_clip.h"

namespace kestrix::fuzz {

struct TrimRange {
  uint64_t first = 0;
  uint64_t count = 0;
};

// What happens inside call `nth` (from 1) of a kind of file operation,
// counted from a trim's submission: the host aborts the trim, or the call
// fails (EIO) as on a failing disk.
struct TrimEvent {
  enum class Kind : uint8_t { Abort, Failure };
  Kind kind = Kind::Abort;
  platform::FileOp op = platform::FileOp::Any;
  uint32_t nth = 0;
};

struct RegressionClip {
  std::string name;
  std::vector<uint8_t> input;
  std::vector<TrimRange> trims;
  // Each happens in a trim of the first of `trims`.
  std::vector<TrimEvent> events = {};
  // The pending check (fuzz/pending_checks.h) without which the seed is not
  // written; empty for every seed of a rule the library keeps.
  std::string_view pending = {};
};

namespace regression {

using test::MovieDamage;
using test::MovieFile;

// A u32 field of an atom of the video track (track 0) or of the movie.
inline MovieDamage Field(const std::string& path, uint64_t payloadOffset, uint32_t value) {
  return [=](const MovieFile& movie) { return test::SetPayloadU32(movie, path, payloadOffset, value); };
}

inline MovieDamage AudioTable(const std::string& table, uint64_t payloadOffset, uint32_t value) {
  return [=](const MovieFile& movie) {
    return test::SetPayloadU32(movie, test::TrackHolding(movie, "mdia/minf/smhd") + "/mdia/minf/stbl/" + table,
                               payloadOffset, value);
  };
}

// 2 × 6 frames at 24000/1001 whose format frame rate is one card's, with the
// first card's third frame (clip frame 4) dropped and a timecode from 10 hours.
inline test::SyntheticClip TwoCardClip() {
  test::SyntheticClip clip;
  clip.FrameRate(24000, 1001).FrameCount(12).Cards(2).DropFrames({4}).Timecode({.first_frame = 864000})
      .Metadata(KtrxMetadataKey::FormatFrameRate, uint32_t((24000ull * 65536 + 500) / 1001));
  return clip;
}

// A seed name from a row name: spaces and signs as hyphens.
inline std::string SeedName(std::string prefix, std::string_view row) {
  for (const char c : row) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain) {
      prefix += c;
    } else if (prefix.back() != '-') {
      prefix += '-';
    }
  }
  while (prefix.back() == '-') prefix.pop_back();
  return prefix;
}

inline std::set<uint64_t> AllFramesFrom(uint64_t first, uint64_t end) {
  std::set<uint64_t> frames;
  for (uint64_t frame = first; frame < end; ++frame) frames.insert(frame);
  return frames;
}

// Three frames of one time unit each, whose video track header then says
// the track lasts 2^32 - 1 units.
inline test::SyntheticClip LongVideoTrackClip() {
  test::SyntheticClip clip;
  clip.FrameRate(24, 1).FrameCount(3);
  return clip;
}

inline MovieDamage LongVideoTrack() { return Field("moov/trak[0]/tkhd", HVNQTMovie::tkhd::kDuration, 0xFFFFFFFFu); }

// Each damage in turn, each over what the one before made.
inline MovieDamage Damages(std::vector<MovieDamage> damages) {
  return [damages = std::move(damages)](const MovieFile& movie) {
    std::vector<uint8_t> bytes = movie.Bytes();
    for (const MovieDamage& damage : damages) bytes = damage(MovieFile(bytes));
    return bytes;
  };
}

// The accelerometer track's "edts" renamed "mdia": the track holds two
// "mdia" atoms, the first with only an edit list in it.
inline MovieDamage AccelerometerEditsNamedMdia() {
  return test::EditsRenamed("mdia/minf/stbl/stsd/mebx/keys/moac", "mdia");
}

// A movie time scale of 0, which places no edit list, and a video track
// without one: the other tracks keep theirs.
inline MovieDamage NoMovieTimeScaleAndAnUneditedVideo() {
  return Damages({test::MovieTimeScale(0), test::EditsRenamed("mdia/minf/vmhd", "free")});
}

// A version 2 sound rate (a big-endian double) and the audio media's time
// scale both of `rate`.
inline MovieDamage SoundRateAndTimeScale(double rate) {
  uint64_t bits;
  std::memcpy(&bits, &rate, sizeof bits);
  namespace sound = HVNQTMovie::sound_entry;
  return Damages({test::SoundEntryField(sound::kV2SampleRate, static_cast<uint32_t>(bits >> 32)),
                  test::SoundEntryField(sound::kV2SampleRate + 4, static_cast<uint32_t>(bits)),
                  [rate](const MovieFile& movie) {
                    return test::SetPayloadU32(movie, test::TrackHolding(movie, "mdia/minf/smhd") + "/mdia/mdhd",
                                               HVNQTMovie::mdhd::kTimeScale, static_cast<uint32_t>(rate));
                  }});
}

}  // namespace regression

inline std::vector<RegressionClip> RegressionClips() {
  using namespace regression;
  using test::FourChannelAudioClip;
  using test::SmallAudioClip;
  namespace sound = HVNQTMovie::sound_entry;
  const std::string video = "moov/trak[0]";
  const TrimRange whole4{0, 4}, from1{1, 3};

  test::SyntheticClip smallTwoDropped = SmallAudioClip();
  smallTwoDropped.DropFrames({0, 2});
  test::SyntheticClip fourChannelDropFrame = FourChannelAudioClip();
  fourChannelDropFrame.FrameRate(30000, 1001);
  test::SyntheticClip eightHertz;
  eightHertz.FrameCount(4).Audio({16, 1, 8});
  test::SyntheticClip thirteenDropped;
  thirteenDropped.FrameCount(20).DropFrames({13});

  std::vector<RegressionClip> clips = {
      {"two-card-dropped-frame", ClipInputBytes(TwoCardClip()), {{4, 1}, {0, 12}, {5, 3}}},
      {"video-edit-media-time-1001", ClipInputBytes(SmallAudioClip(), Field(video + "/edts/elst", 12, 1001)),
       {whole4}},
      {"audio-stsc-333-to-1", ClipInputBytes(SmallAudioClip(), AudioTable("stsc", 12, 1)), {whole4}},
      {"audio-first-chunk-past-end", ClipInputBytes(SmallAudioClip(), AudioTable("co64", 8, 1)), {whole4}},
      {"audio-stts-count-2668", ClipInputBytes(SmallAudioClip(), AudioTable("stts", 8, 2668)), {whole4}},
      {"movie-duration-2002", ClipInputBytes(SmallAudioClip(), Field("moov/mvhd", HVNQTMovie::mvhd::kDuration, 2002)),
       {whole4}},
      {"v2-30fps-48k-4ch", ClipInputBytes(fourChannelDropFrame), {{6, 6}}},
      {"tkhd-8008", ClipInputBytes(SmallAudioClip(), Field(video + "/tkhd", HVNQTMovie::tkhd::kDuration, 8008)),
       {{0, 8}, {2, 6}, {4, 4}, {5, 3}}},
      {"tkhd-8008-0-and-2-dropped",
       ClipInputBytes(smallTwoDropped, Field(video + "/tkhd", HVNQTMovie::tkhd::kDuration, 8008)), {{0, 8}}},
      {"mdhd-time-scale-1000",
       ClipInputBytes(SmallAudioClip(), Field(video + "/mdia/mdhd", HVNQTMovie::mdhd::kTimeScale, 1000)),
       {whole4, {2, 2}}},
      {"video-elst-duration-2002", ClipInputBytes(SmallAudioClip(), Field(video + "/edts/elst", 8, 2002)),
       {whole4, from1, {2, 2}}},
      {"mvhd-time-scale-48000", ClipInputBytes(SmallAudioClip(), test::MovieTimeScale(48000)), {whole4, from1}},
      {"v2-1-byte-a-packet", ClipInputBytes(FourChannelAudioClip(), test::SoundEntryField(sound::kV2BytesPerPacket, 1)),
       {{0, 12}}},
      {"v2-24-bytes-a-packet",
       ClipInputBytes(FourChannelAudioClip(), test::SoundEntryField(sound::kV2BytesPerPacket, 24)), {{0, 12}}},
      {"v2-2-frames-a-packet",
       ClipInputBytes(FourChannelAudioClip(), test::SoundEntryField(sound::kV2FramesPerPacket, 2)), {{0, 12}}},
      {"v2-20-bits", ClipInputBytes(FourChannelAudioClip(), test::SoundEntryField(sound::kV2BitsPerChannel, 20)),
       {{0, 12}}},
      {"v1-5-bytes-a-frame", ClipInputBytes(SmallAudioClip(), test::SoundEntryField(sound::kBytesPerFrame, 5)),
       {whole4}},
      {"8-hz-audio", ClipInputBytes(eightHertz), {{0, 1}}},
      {"frame-13-dropped", ClipInputBytes(thirteenDropped), {{13, 1}}},
  };
  for (const test::NamedDamage& damage : test::AudioExtentDamages()) {
    clips.push_back({SeedName("audio-extent-", damage.name), ClipInputBytes(SmallAudioClip(), damage.damage),
                     {whole4, from1}});
  }
  for (const test::MotionDamage& damage : test::MotionDamages()) {
    clips.push_back({SeedName("motion-", damage.name), ClipInputBytes(damage.clip, damage.damage),
                     {whole4, from1, {3, 1}}});
  }
  clips.push_back({"motion-gyroscope-sample-0-stored-size-7",
                   ClipInputBytes(SmallAudioClip(), test::FirstMotionSampleStoredSize(0, 7)), {whole4}});
  clips.push_back({"audio-past-the-video", ClipInputBytes(test::SmallAudioClipWithSoundPastTheVideo()),
                   {whole4, from1, {3, 1}}});
  test::SyntheticClip untracked;
  untracked.FrameCount(4);
  clips.push_back({"no-timecode-track", ClipInputBytes(untracked), {from1, {3, 1}}});
  // A track of two "mdia" atoms: the reader takes the last one's tables,
  // which the tables' own walk cannot tell, so no expectation comes of it.
  clips.push_back({"accelerometer-edts-named-mdia", ClipInputBytes(test::ReaderCorpusClips()[1].clip,
                                                                   AccelerometerEditsNamedMdia()),
                   {{0, 6}, {1, 5}}});
  // Audio, motion data and timecode are read by sample number: a movie time
  // scale of 0 leaves them readable.
  clips.push_back({"accelerometer-movie-time-scale-0", ClipInputBytes(test::ReaderCorpusClips()[1].clip,
                                                                      NoMovieTimeScaleAndAnUneditedVideo()),
                   {{0, 6}, {1, 5}}});
  // A rate of a million sample frames a second: a frame's share of the
  // audio is rounded up past what the tables hold.
  test::SyntheticClip fourChannels;
  fourChannels.FrameCount(2).Audio({24, 4, 48000});
  clips.push_back({"audio-4ch-rate-and-time-scale-1000000",
                   ClipInputBytes(fourChannels, SoundRateAndTimeScale(1000000.0)), {{0, 1}, {0, 2}}});

  // Trims aborted, or failing, in the file's creation (its create, and the
  // truncate that makes room for the header), in the middle (a frame's read,
  // the first write), in the finish (the header's writes, the last truncate)
  // and in the close after it: a trim of this clip makes one create, 9 reads,
  // 5 writes, 2 truncates and one close. Whatever the calls a trim makes,
  // each seed holds the rules of an aborted or failed trim.
  using platform::FileOp;
  using Kind = TrimEvent::Kind;
  std::vector<TrimEvent> events;
  for (const Kind kind : {Kind::Abort, Kind::Failure}) {
    for (const auto& [op, nth] : std::vector<std::pair<FileOp, uint32_t>>{
             {FileOp::Create, 1}, {FileOp::Truncate, 1}, {FileOp::Read, 5}, {FileOp::Write, 1},
             {FileOp::Write, 4}, {FileOp::Write, 5}, {FileOp::Truncate, 2}, {FileOp::Close, 1}}) {
      if (kind == Kind::Abort || op != FileOp::Close) events.push_back({kind, op, nth});
    }
  }
  clips.push_back({"interrupted", ClipInputBytes(SmallAudioClip()), {whole4}, events});

  // Pending rules. A trim whose last close fails leaves no file; one sample
  // shown for 5,000 frames trims as one sample; a clip of three samples whose
  // video track lasts 2^32 - 1 frames trims whole (a recorded count of 0)
  // within the trim deadline.
  clips.push_back({"interrupted", ClipInputBytes(SmallAudioClip()), {whole4}, {{Kind::Failure, FileOp::Close, 1}},
                   pending::kFailedTrimLeavesNoFile});
  test::SyntheticClip longSample;
  longSample.FrameCount(5000).DropFrames(AllFramesFrom(1, 5000));
  clips.push_back({"one-sample-for-5000-frames", ClipInputBytes(longSample), {{0, 5000}, {1, 4999}}, {},
                   pending::kTrimLongSpans});
  clips.push_back({"video-lasting-4294967295-frames", ClipInputBytes(LongVideoTrackClip(), LongVideoTrack()),
                   {{0, 0}}, {}, pending::kTrimLongSpans});
  return clips;
}

}  // namespace kestrix::fuzz
