// A trimmed clip shows, frame by frame, what its source shows for the same
// frames: the same sample bytes and the same timecode, whichever sample of
// the source shows a frame and whatever rate the source's timecode counts at;
// each sample once for all the frames it shows, however many they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "jobs/trim_test_support.h"
#include "movie/qtmovie/movie_layout.h"
#include "support/atom_builder.h"
#include "support/damaged_clips.h"
#include "support/located_audio.h"
#include "support/located_samples.h"

namespace kestrix::test {
namespace {

using api::ComRef;

// 16.16 fixed point.
constexpr uint32_t kRate23976 = uint32_t((uint64_t{24000} * 65536 + 500) / 1001);
constexpr uint32_t kRate47952 = uint32_t((uint64_t{48000} * 65536 + 500) / 1001);

// 12 frames over two files at 24000/1001 each, so 47.952 frames a second;
// the first card's third frame (clip frame 4) is dropped.
SyntheticClip TwoCardClipWithoutTimecode(uint32_t formatFrameRate16, uint64_t frames = 12) {
  SyntheticClip clip;
  clip.FrameRate(24000, 1001)
      .FrameCount(frames)
      .Cards(2)
      .DropFrames({4})
      .Metadata(KtrxMetadataKey::FormatFrameRate, formatFrameRate16);
  return clip;
}

// The same, with the first card's timecode track starting at 10:00:00:00 counted at 24.
SyntheticClip TwoCardClip(uint32_t formatFrameRate16, uint64_t frames = 12) {
  SyntheticClip clip = TwoCardClipWithoutTimecode(formatFrameRate16, frames);
  clip.Timecode({.first_frame = 10 * 3600 * 24});
  return clip;
}

// What a reader shows for a frame: the bitstream of the sample it reads and
// two of that sample's per-frame values.
struct ShownFrame {
  std::vector<uint8_t> bitstream;
  uint32_t asShotKelvin = 0;
  float exposure = 0.0f;
};

ShownFrame Show(KtrxMovieReader& reader, uint64_t frame) {
  std::vector<uint8_t> buffer(reader.GetMaxFrameSize());
  PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
  uint64_t size = 0;
  reader.ReadFrame(frame, &record, buffer.data(), buffer.size(), &size, nullptr, nullptr, kReadFrameAcceptDropped);
  buffer.resize(size);
  return {buffer, record.asShotKelvin, record.exposure};
}

// Whether the reader reports the frame dropped: no sample starts at it.
bool Dropped(KtrxMovieReader& reader, uint64_t frame) {
  try {
    reader.ReadFrame(frame, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0);
    return false;
  } catch (const std::out_of_range&) {
    return true;
  }
}

// Whether a trimmed frame (frame `first` + k of the source) is to read as
// dropped: where the source shows no sample for it, or the one it shows for
// the frame before it in the range. (A one-file clip reports such a frame
// dropped itself; a multi-card clip's next frame is another card's.)
bool DroppedInTheTrim(KtrxMovieReader& source, uint64_t first, uint64_t k) {
  const auto shown = source.SampleShowing(first + k);
  return !shown || (k > 0 && source.SampleShowing(first + k - 1) == shown);
}

// The frames of the list (of the trimmed clip, from `first` of the source)
// whose picture differs from the source's, or that are dropped where they
// should not be or not dropped where they should.
std::vector<uint64_t> FramesShownOtherwise(KtrxMovieReader& source, KtrxMovieReader& trimmed, uint64_t first,
                                           const std::vector<uint64_t>& frames) {
  std::vector<uint64_t> differing;
  for (const uint64_t frame : frames) {
    const ShownFrame want = Show(source, first + frame);
    const ShownFrame got = Show(trimmed, frame);
    if (got.bitstream != want.bitstream || got.asShotKelvin != want.asShotKelvin || got.exposure != want.exposure ||
        Dropped(trimmed, frame) != DroppedInTheTrim(source, first, frame)) {
      differing.push_back(frame);
    }
  }
  return differing;
}

std::vector<uint64_t> EveryFrame(uint64_t count) {
  std::vector<uint64_t> frames(count);
  for (uint64_t frame = 0; frame < count; ++frame) frames[frame] = frame;
  return frames;
}

// The video samples the clip's own tables hold.
uint64_t VideoSamplesInTables(const std::string& path) {
  const MovieFile file = MovieFile::Load(path);
  return CountedSamples(file, TrackWithHandler(file, "vide"));
}

TEST(TrimKeepsTheSource, EveryTrimmedFrameShowsTheSourcesSampleForIt) {
  const MovieDamage editAtSecondFrame = VideoEditField(kEditMediaTime, 1001);
  SyntheticClip shortSampleClip;
  shortSampleClip.FrameCount(6);
  // The third sample lasts half a frame: frames 3 and 4 are shown by samples
  // that start half a frame before them.
  const MovieDamage shortSample = [](const MovieFile& movie) {
    return ReplaceAtom(movie, "moov/trak/mdia/minf/stbl/stts", TimeToSampleAtom({{2, 1001}, {1, 500}, {3, 1001}}));
  };
  SyntheticClip oneCard;
  oneCard.FrameCount(20).DropFrames({13, 14});
  SyntheticClip twoCardsWithoutDrop;
  twoCardsWithoutDrop.FrameCount(20).Cards(2);
  struct Case {
    const char* name;
    SyntheticClip clip;
    MovieDamage damage;
    uint64_t opensAs;
    uint64_t first, count;
  } cases[] = {
      {"two cards at 23.976, frame 4 alone", TwoCardClip(kRate23976), nullptr, 12, 4, 1},
      {"two cards at 23.976, every frame", TwoCardClip(kRate23976), nullptr, 12, 0, 12},
      {"two cards at 23.976, frames 3 to 6", TwoCardClip(kRate23976), nullptr, 12, 3, 4},
      {"two cards at 47.952, frame 4 alone", TwoCardClip(kRate47952), nullptr, 12, 4, 1},
      {"two cards at 47.952, every frame", TwoCardClip(kRate47952), nullptr, 12, 0, 12},
      {"two cards without a dropped frame", twoCardsWithoutDrop, nullptr, 20, 3, 12},
      {"video edit at media time 1001, every frame", SmallAudioClip(), editAtSecondFrame, 4, 0, 4},
      {"video edit at media time 1001, frame 3 alone", SmallAudioClip(), editAtSecondFrame, 4, 3, 1},
      {"a sample shorter than a frame", shortSampleClip, shortSample, 6, 0, 6},
      {"one card, two frames dropped", oneCard, nullptr, 20, 10, 8},
      {"one card, starting on a dropped frame", oneCard, nullptr, 20, 14, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrimHost host;
    const std::string path = host.dir.File("clip.ktrx");
    WriteDamagedClip(c.clip, c.damage, path);
    ComRef<IKestrixClip> clip = host.OpenPath(path);
    ASSERT_TRUE(clip);
    auto source = OpenOutput(path);
    ASSERT_EQ(source->FrameCount(), c.opensAs);

    const std::string output = host.dir.File("out.ktrx");
    const TrimRecorder::Trace trace = host.Trim(clip.Get(), output, c.first, c.count);
    ASSERT_TRUE(trace.completed);
    EXPECT_EQ(trace.result, S_OK);
    if (trace.result != S_OK) continue;
    auto out = OpenOutput(output);
    ASSERT_EQ(out->FrameCount(), c.count);
    std::vector<uint64_t> differing;
    for (uint64_t frame = 0; frame < c.count; ++frame) {
      const ShownFrame want = Show(*source, c.first + frame);
      const ShownFrame got = Show(*out, frame);
      if (got.bitstream != want.bitstream || got.asShotKelvin != want.asShotKelvin || got.exposure != want.exposure) {
        differing.push_back(frame);
      }
    }
    EXPECT_EQ(differing, std::vector<uint64_t>{}) << "trimmed frames that show another sample than the source's";
  }
}

TEST(TrimKeepsTheSource, EveryTrimmedFrameKeepsTheSourcesTimecode) {
  SyntheticClip oneCard;
  oneCard.FrameCount(40).Timecode({.first_frame = 10 * 3600 * 24});
  SyntheticClip dropFrame;
  // 00:00:59;10: the range runs over the minute, where 00:01:00;00 and ;01 are skipped.
  dropFrame.FrameRate(30000, 1001).FrameCount(40).Timecode({.first_frame = 1780, .drop_frame = true});
  // 24.4 frames a second: its timecode counts 24 to the second, the frames a
  // second rounded, not rounded up.
  SyntheticClip oddRate;
  oddRate.FrameRate(24400, 1000).FrameCount(40).Timecode({.first_frame = 864000, .frames_per_second = 24});
  // Without a timecode track a clip counts from 0 at its frames a second,
  // drop-frame at these rates.
  SyntheticClip untimed30;
  untimed30.FrameRate(30000, 1001).FrameCount(40);
  SyntheticClip untimed24;
  untimed24.FrameRate(24000, 1001).FrameCount(40);
  // A multi-card clip without a timecode track counts from its
  // ".multicard_timecode" (packed BCD), at its format frame rate.
  // A damaged clip whose count passes 4,294,967,295 within the range: the
  // timecode goes on modulo a day there.
  SyntheticClip topOfTheCount;
  topOfTheCount.FrameRate(24, 1).FrameCount(40).Timecode({.first_frame = 4294967290u});
  SyntheticClip multicardTimecode = TwoCardClipWithoutTimecode(kRate23976, 40);
  multicardTimecode.Metadata(KtrxMetadataKey::MulticardTimecode, uint32_t{0x10000000});  // 10:00:00:00
  struct Case {
    const char* name;
    SyntheticClip clip;
    uint64_t first, count;
    bool trackWritten = true;  // the trimmed clip reports a timecode of its own
  } cases[] = {
      {"one card", oneCard, 5, 30},
      {"one card at 24.4 frames a second", oddRate, 5, 30},
      {"two cards at 23.976, from frame 5", TwoCardClip(kRate23976), 5, 3},
      {"two cards at 23.976, over a second of the timecode", TwoCardClip(kRate23976, 40), 5, 30},
      {"two cards at 47.952, from frame 5", TwoCardClip(kRate47952), 5, 3},
      {"two cards at 47.952, over a second of the timecode", TwoCardClip(kRate47952, 60), 5, 50},
      {"drop frame at 30000/1001", dropFrame, 15, 20},
      {"from the top of the 32-bit count, past it", topOfTheCount, 3, 30},
      {"from the top of the 32-bit count, from past it", topOfTheCount, 10, 30},
      {"no timecode track at 30000/1001, from frame 0", untimed30, 0, 30, false},
      {"no timecode track at 30000/1001, from frame 5", untimed30, 5, 30},
      {"no timecode track at 24000/1001, from frame 0", untimed24, 0, 30, false},
      {"no timecode track at 24000/1001, from frame 5", untimed24, 5, 30},
      {"two cards with a multi-card timecode only, from frame 5", multicardTimecode, 5, 3},
      {"two cards with a multi-card timecode only, over a second", multicardTimecode, 5, 30},
      {"two cards at 23.976 without any timecode, from frame 0", TwoCardClipWithoutTimecode(kRate23976, 40), 0, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrimHost host;
    const std::string path = host.dir.File("clip.ktrx");
    c.clip.Write(path);
    ComRef<IKestrixClip> clip = host.OpenPath(path);
    ASSERT_TRUE(clip);
    auto source = OpenOutput(path);

    const std::string output = host.dir.File("out.ktrx");
    ASSERT_EQ(host.Trim(clip.Get(), output, c.first, c.count).result, S_OK);
    auto out = OpenOutput(output);
    EXPECT_EQ(out->QueryTimecodeInfo(nullptr, nullptr, nullptr), c.trackWritten) << "the trimmed clip's own timecode";
    uint64_t differing = 0;
    for (uint64_t frame = 0; frame < c.count; ++frame) {
      std::string want, got;
      ASSERT_TRUE(source->GetTimecodeForFrame(c.first + frame, want));
      ASSERT_TRUE(out->GetTimecodeForFrame(frame, got));
      if (got != want && differing++ == 0) ADD_FAILURE() << "trimmed frame " << frame << " reads " << got << ", the source " << want;
    }
    EXPECT_EQ(differing, 0u) << "of " << c.count << " trimmed frames";
  }
}

// A sample the source shows for thousands of frames (those after it
// dropped) is written once, lasting over every frame of the range it shows:
// each trimmed frame shows the source's picture, dropped where the source's
// is, and the audio of those frames comes whole.
TEST(TrimKeepsTheSource, ASampleIsWrittenOnceForAllTheFramesItShows) {
  const auto oneLongSample = [](uint64_t frames, uint64_t lastDropped) {
    std::set<uint64_t> dropped;
    for (uint64_t frame = 1; frame <= lastDropped; ++frame) dropped.insert(frame);
    SyntheticClip clip;
    clip.FrameCount(frames).DropFrames(dropped);
    return clip;
  };
  // 1,668,333 sample frames for the 5,000 frames.
  SyntheticClip withAudio = oneLongSample(5000, 4999);
  withAudio.Audio({.bits = 16, .channels = 1, .sample_rate = 8000});
  // Neither card has a sample for its first two frames; the first card's
  // third (clip frame 6) is dropped.
  SyntheticClip twoCards;
  twoCards.FrameCount(12).Cards(2).DropFrames({0, 1, 2, 3, 6});
  struct Case {
    const char* name;
    SyntheticClip clip;
    uint64_t first, count;
    uint64_t videoSamples;  // the runs of the range's frames that show one sample
  } cases[] = {
      {"one sample for 5,000 frames, all of them", oneLongSample(5000, 4999), 0, 5000, 1},
      {"4,500 frames from inside it", oneLongSample(5000, 4999), 500, 4500, 1},
      {"frames 4,000 to 4,200 of it", oneLongSample(5000, 4999), 4000, 200, 1},
      {"it, then two samples of a frame each", oneLongSample(5002, 4999), 0, 5002, 3},
      {"it, with audio", withAudio, 0, 5000, 1},
      {"it, with audio, to frame 4,500", withAudio, 0, 4500, 1},
      {"two cards, their first frames without a sample", twoCards, 0, 12, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrimHost host;
    const std::string path = host.dir.File("clip.ktrx");
    c.clip.Write(path);
    ComRef<IKestrixClip> clip = host.OpenPath(path);
    ASSERT_TRUE(clip);
    auto source = OpenOutput(path);

    const std::string output = host.dir.File("out.ktrx");
    const TrimRecorder::Trace trace = host.Trim(clip.Get(), output, c.first, c.count);
    ASSERT_TRUE(trace.completed);
    ASSERT_EQ(trace.result, S_OK);
    auto out = OpenOutput(output);
    ASSERT_EQ(out->FrameCount(), c.count);
    EXPECT_EQ(FramesShownOtherwise(*source, *out, c.first, EveryFrame(c.count)), std::vector<uint64_t>{})
        << "trimmed frames whose picture or dropped state differ from the source's";
    EXPECT_EQ(VideoSamplesInTables(output), c.videoSamples) << "video samples in the trimmed clip's tables";
    if (source->HasAudio()) {
      const LocatedAudio sourceAudio = LocateAudio(MovieFile::Load(path));
      const LocatedAudio trimmedAudio = LocateAudio(MovieFile::Load(output));
      const uint64_t rate16 = (uint64_t{source->VideoTimeScale()} * 65536 + source->FrameDuration() / 2) /
                              source->FrameDuration();
      const uint64_t rate = source->AudioFormat().sampleRate;
      const auto position = [&](uint64_t frame) { return (rate * frame * 65536 + 32768) / rate16; };
      const uint64_t s0 = position(c.first);
      const uint64_t s1 = c.first + c.count == source->FrameCount() ? sourceAudio.frames : position(c.first + c.count);
      ASSERT_EQ(trimmedAudio.frames, s1 - s0) << "audio sample frames of the range";
      EXPECT_TRUE(std::equal(trimmedAudio.bytes.begin(), trimmedAudio.bytes.end(),
                             sourceAudio.bytes.begin() + s0 * sourceAudio.frameBytes))
          << "the range's audio as the source holds it";
    }
  }
}

// A clip whose video track's duration reads 0xFFFFFFFF announces
// 4,294,967,295 frames with its 3 samples. Past its edit the source shows no
// sample for them, and the trim's last sample lasts to the end of the range;
// with its edit as long, the source shows its last sample for every frame
// after it, as dropped frames. Either way a trim of the whole clip writes
// the 3 samples, the last for all those frames, in a step for each run of
// frames: it completes within seconds, with a progress report after the
// metadata and after each run.
TEST(TrimKeepsTheSource, AClipAnnouncingBillionsOfFramesTrimsByItsSamples) {
  const MovieDamage trackDuration = VideoTrackDuration(0xFFFFFFFFu);
  const MovieDamage editDuration = VideoEditField(kEditSegmentDuration, 0xFFFFFFFFu);
  const MovieDamage both = [&](const MovieFile& movie) { return editDuration(MovieFile(trackDuration(movie))); };
  struct Case {
    const char* name;
    MovieDamage damage;
    bool showsTheLastSample;  // the source, for every frame after it
  } cases[] = {
      {"the video track's duration", trackDuration, false},
      {"the video track's duration and its edit's", both, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticClip written;
    written.FrameRate(24, 1).FrameCount(3).Audio({.bits = 16, .channels = 2, .sample_rate = 48000});
    TrimHost host;
    const std::string path = host.dir.File("clip.ktrx");
    WriteDamagedClip(written, c.damage, path);
    ComRef<IKestrixClip> clip = host.OpenPath(path);
    ASSERT_TRUE(clip);
    uint64_t frames = 0;
    ASSERT_EQ(clip->GetFrameCount(&frames), S_OK);
    ASSERT_EQ(frames, 0xFFFFFFFFu);
    auto source = OpenOutput(path);

    const std::string output = host.dir.File("out.ktrx");
    const auto started = std::chrono::steady_clock::now();
    ComRef<IKestrixJob> job = host.StartTrim(clip.Get(), output, 0, frames);
    ASSERT_TRUE(job);
    const bool completed = host.recorder->WaitComplete(job.Get(), std::chrono::seconds(8));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const TrimRecorder::Trace trace = host.recorder->TraceOf(job.Get());
    if (!completed) {
      job->Abort();
      ADD_FAILURE() << "no TrimComplete within " << seconds << " s, after " << trace.progress.size()
                    << " progress reports";
      continue;
    }
    ASSERT_EQ(trace.result, S_OK);
    const float n = static_cast<float>(frames);
    std::vector<float> progress = {0.0f, 0.0f, 1.0f / n, 2.0f / n};
    if (!c.showsTheLastSample) progress.push_back(3.0f / n);
    EXPECT_EQ(trace.progress, progress);

    auto out = OpenOutput(output);
    ASSERT_EQ(out->FrameCount(), frames);
    EXPECT_EQ(VideoSamplesInTables(output), 3u) << "video samples in the trimmed clip's tables";
    const std::vector<uint64_t> probes = {0, 1, 2, 3, 4, 4095, 4096, 4097, 1u << 20, 1u << 31, frames - 2, frames - 1};
    std::vector<uint64_t> differing;
    for (const uint64_t frame : probes) {
      // Past the edit the trim shows the last sample, as a dropped frame.
      const ShownFrame want = Show(*source, frame < 3 || c.showsTheLastSample ? frame : 2);
      const ShownFrame got = Show(*out, frame);
      if (got.bitstream != want.bitstream || got.asShotKelvin != want.asShotKelvin ||
          Dropped(*out, frame) != (frame >= 3) || Dropped(*source, frame) != (frame >= 3)) {
        differing.push_back(frame);
      }
    }
    EXPECT_EQ(differing, std::vector<uint64_t>{}) << "trimmed frames that show another picture or dropped state";
    EXPECT_EQ(out->AudioSampleCount(), source->AudioSampleCount()) << "the clip's audio, all of it";
  }
}

}  // namespace
}  // namespace kestrix::test
