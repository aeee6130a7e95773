// Trims of clips whose audio tables are damaged one field at a time: a trim
// that succeeds holds every audio sample frame the clip announces for its
// frames, announces all of them, and its file is well formed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs/damaged_trim_source.h"
#include "jobs/trim_test_support.h"
#include "movie/qtmovie/movie_layout.h"
#include "support/atom_builder.h"
#include "support/chunk_extents.h"
#include "support/clip_audio_reads.h"
#include "support/damaged_clips.h"
#include "support/located_audio.h"

namespace kestrix::test {
namespace {

void ExpectNoChunkOverlapsAnother(const std::string& path) {
  const std::optional<std::string> fault = ChunkLayoutFault(MovieFile::Load(path));
  EXPECT_FALSE(fault) << fault.value_or("");
}

// The first audio sample frame of a frame, as the clip's rates split its
// audio: the frame's start in seconds (with the frame rate in 16.16 fixed
// point) times the sample rate.
uint64_t FirstSampleFrameOf(const SyntheticClip& clip, uint32_t sampleRate, uint64_t frame) {
  const uint64_t frameRate16 = ((uint64_t{clip.TimeScale()} << 16) + clip.FrameDuration() / 2) / clip.FrameDuration();
  return ((uint64_t{sampleRate} * frame << 16) + 32768) / frameRate16;
}

api::ComRef<IKestrixClipAudio> AudioOf(IKestrixClip* clip) {
  IKestrixClipAudio* audio = nullptr;
  EXPECT_EQ(clip->QueryInterface(IID_IKestrixClipAudio, reinterpret_cast<void**>(&audio)), S_OK);
  return api::ComRef<IKestrixClipAudio>::Adopt(audio);
}

// A trim copies the announced audio sample frames of its frames, and only
// those; the trimmed clip announces every sample frame it holds, so a range
// that runs to the source's end announces the source's audio from its first
// frame on. Source and trim are measured by their tables alone.
TEST(TrimDamagedAudio, ATrimCopiesTheAnnouncedAudioOfItsFramesAndAnnouncesAllItHolds) {
  for (const AudioDamage& row : AudioDamages()) {
    SCOPED_TRACE(row.name);
    TrimHost host;
    const DamagedTrimSource damaged(host, row);
    const api::ComRef<IKestrixClip>& clip = damaged.clip;
    ASSERT_TRUE(clip);
    const LocatedAudio source = LocateAudio(MovieFile::Load(damaged.path));
    uint32_t rate = 0, channels = 0, bits = 0;
    {
      api::ComRef<IKestrixClipAudio> audio = AudioOf(clip.Get());
      ASSERT_EQ(audio->GetAudioSampleRate(&rate), S_OK);
      ASSERT_EQ(audio->GetAudioChannelCount(&channels), S_OK);
      ASSERT_EQ(audio->GetAudioBitDepth(&bits), S_OK);
    }
    const uint64_t frameBytes = uint64_t{channels} * bits / 8;
    const uint64_t frames = row.clip.FrameCountTotal();
    struct Range {
      uint64_t first, count;
    };
    std::vector<Range> ranges = {{0, frames}, {1, frames - 1}};
    // The back half, which starts between two audio sample frames at
    // 30000/1001, or on a dropped frame shown by the sample before it. A
    // range the source shows no picture for is TrimJobTest's: it fails.
    if (ShowsAnySample(*OpenOutput(damaged.path), frames / 2, frames - frames / 2)) {
      ranges.push_back({frames / 2, frames - frames / 2});
    }
    for (const Range& range : ranges) {
      SCOPED_TRACE(testing::Message() << "frames " << range.first << " to " << range.first + range.count - 1);
      const std::string output = host.dir.File("out-" + std::to_string(range.first) + ".ktrx");
      const HRESULT result = host.Trim(clip.Get(), output, range.first, range.count).result;
      EXPECT_EQ(result, S_OK);
      if (result != S_OK) continue;

      const uint64_t s0 = FirstSampleFrameOf(row.clip, rate, range.first);
      const uint64_t end = range.first + range.count;
      const uint64_t s1 = end == frames ? source.frames : std::min(FirstSampleFrameOf(row.clip, rate, end), source.frames);
      const uint64_t copied = s1 > s0 ? s1 - s0 : 0;
      const auto begin = source.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(s0, s1) * frameBytes);
      const std::vector<uint8_t> expected(begin, begin + static_cast<std::ptrdiff_t>(copied * frameBytes));

      const LocatedAudio trimmed =
          copied == 0 ? LocatedAudio{} : LocateAudio(MovieFile::Load(output));
      EXPECT_EQ(trimmed.frames, copied) << "sample frames the trimmed clip holds";
      EXPECT_TRUE(trimmed.bytes == expected) << "the source's sample frames, byte for byte";
      api::ComRef<IKestrixClip> reopened = host.OpenPath(output);
      ASSERT_TRUE(reopened);
      api::ComRef<IKestrixClipAudio> audio = AudioOf(reopened.Get());
      uint64_t announced = 0;
      ASSERT_EQ(audio->GetAudioSampleCount(&announced), S_OK);
      EXPECT_EQ(announced, copied) << "the trimmed clip announces what it holds";
      const ClipAudioRead read = ReadClipAudioInCalls(*audio.Get(), 0, announced, 4096, frameBytes);
      EXPECT_EQ(read.result, S_OK);
      EXPECT_TRUE(read.bytes == expected) << "the trimmed clip reads back as the source";
      if (copied == 0) {
        EXPECT_THROW(TrackHolding(MovieFile::Load(output), "mdia/minf/smhd"), std::runtime_error) << "no audio track";
      }
      ExpectNoChunkOverlapsAnother(output);
    }
  }
}

// The entry's packet size disagrees with its channels and bits: the clip has
// no audio a trim could copy, and the trimmed file is well formed without it.
TEST(TrimDamagedAudio, ASoundEntryWithoutOneFrameSizeTrimsIntoAWellFormedFileWithoutAudio) {
  TrimHost host;
  const std::string path = host.dir.File("clip.ktrx");
  WriteDamagedClip(FourChannelAudioClip(), SoundEntryField(HVNQTMovie::sound_entry::kV2BytesPerPacket, 1), path);
  api::ComRef<IKestrixClip> clip = host.OpenPath(path);
  ASSERT_TRUE(clip);
  const std::string output = host.dir.File("out.ktrx");
  ASSERT_EQ(host.Trim(clip.Get(), output, 0, 12).result, S_OK);
  auto trimmed = OpenOutput(output);
  EXPECT_EQ(trimmed->FrameCount(), 12u);
  EXPECT_FALSE(trimmed->HasAudio());
  ExpectNoChunkOverlapsAnother(output);
}

// A frame whose audio is no sample frame at all (8 Hz audio, one frame at
// 24 fps) gives no audio track: none with empty tables is written.
TEST(TrimDamagedAudio, ARangeWithoutAudioSampleFramesWritesNoAudioTrack) {
  TrimHost host;
  const std::string path = host.dir.File("clip.ktrx");
  SyntheticClip source;
  source.FrameRate(24000, 1001).FrameCount(48).Audio({.bits = 16, .channels = 1, .sample_rate = 8});
  source.Write(path);
  api::ComRef<IKestrixClip> clip = host.OpenPath(path);
  ASSERT_TRUE(clip);
  const std::string output = host.dir.File("out.ktrx");
  ASSERT_EQ(host.Trim(clip.Get(), output, 1, 1).result, S_OK);
  const MovieFile movie = MovieFile::Load(output);
  EXPECT_THROW(TrackHolding(movie, "mdia/minf/smhd"), std::runtime_error);
  EXPECT_EQ(OpenOutput(output)->FrameCount(), 1u);
}

}  // namespace
}  // namespace kestrix::test
