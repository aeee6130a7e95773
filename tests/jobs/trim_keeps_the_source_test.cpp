// A trimmed clip shows, frame by frame, what its source shows for the same
// frames: the same sample bytes and the same timecode, whichever sample of
// the source shows a frame and whatever rate the source's timecode counts at.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jobs/trim_test_support.h"
#include "movie/qtmovie/movie_layout.h"
#include "support/atom_builder.h"
#include "support/damaged_clips.h"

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

}  // namespace
}  // namespace kestrix::test
