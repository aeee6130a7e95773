// A clip whose audio tables are damaged one field at a time: what the clip
// announces of its audio is what its tables locate inside its file, and what
// its reads deliver, or it announces none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "clip_test_support.h"
#include "movie/qtmovie/movie_layout.h"
#include "support/clip_audio_reads.h"
#include "support/damaged_clips.h"
#include "support/located_audio.h"

namespace kestrix::api::test {
namespace {

using kestrix::test::AudioDamage;
using kestrix::test::AudioDamages;
using kestrix::test::ClipAudioRead;
using kestrix::test::FourChannelAudioClip;
using kestrix::test::LocateAudio;
using kestrix::test::LocatedAudio;
using kestrix::test::MovieDamage;
using kestrix::test::MovieFile;
using kestrix::test::ReadClipAudio;
using kestrix::test::ReadClipAudioInCalls;
using kestrix::test::SmallAudioClip;
using kestrix::test::SoundEntryField;
using kestrix::test::SyntheticAudio;

struct DamagedClip {
  TempDirectory dir;
  FakeClipCodec codec;
  std::string path;
  ComRef<IKestrixClip> clip;
  ComRef<IKestrixClipAudio> audio;

  DamagedClip(const SyntheticClip& synthetic, const MovieDamage& damage) : path(dir.File("clip.ktrx")) {
    kestrix::test::WriteDamagedClip(synthetic, damage, path);
    clip = OpenTestClip(codec, path);
    if (!clip) return;
    IKestrixClipAudio* out = nullptr;
    EXPECT_EQ(clip->QueryInterface(IID_IKestrixClipAudio, reinterpret_cast<void**>(&out)), S_OK);
    audio = ComRef<IKestrixClipAudio>::Adopt(out);
  }
};

// Reads `count` sample frames from `first`: exactly those the clip holds.
void ExpectSampleFrames(IKestrixClipAudio& audio, const SyntheticAudio& format, std::uint64_t first,
                        std::uint64_t count) {
  SCOPED_TRACE(testing::Message() << count << " sample frames from " << first);
  const std::vector<std::uint8_t> expected = SyntheticClip::AudioBytes(format, first, count);
  std::vector<std::uint8_t> pcm(expected.size() + 64, 0xEE);
  std::uint64_t samples = 0, bytes = 0;
  ASSERT_EQ(audio.GetAudioSamples(first, pcm.data(), pcm.size(), count, &samples, &bytes), S_OK);
  ASSERT_EQ(samples, count);
  ASSERT_EQ(bytes, expected.size());
  pcm.resize(bytes);
  EXPECT_EQ(pcm, expected);
}

std::vector<std::uint8_t> FramesOf(const LocatedAudio& located, std::uint64_t first, std::uint64_t count) {
  const auto begin = located.bytes.begin() + static_cast<std::ptrdiff_t>(first * located.frameBytes);
  return {begin, begin + static_cast<std::ptrdiff_t>(count * located.frameBytes)};
}

// A clip announces the audio sample frames its tables locate inside its
// file, and no more; every one of them reads, in calls of any size, and a
// read that runs past the last gives those that exist. The sample frames are
// numbered from the track's first, whatever its edit list says.
TEST(ClipAudioDamage, AClipAnnouncesTheAudioItsTablesLocateAndEveryAnnouncedSampleFrameReads) {
  for (const AudioDamage& row : AudioDamages()) {
    SCOPED_TRACE(row.name);
    DamagedClip damaged(row.clip, row.damage);
    ASSERT_TRUE(damaged.audio);
    const LocatedAudio located = LocateAudio(MovieFile::Load(damaged.path));
    std::uint32_t channels = 0, bits = 0;
    ASSERT_EQ(damaged.audio->GetAudioChannelCount(&channels), S_OK);
    ASSERT_EQ(damaged.audio->GetAudioBitDepth(&bits), S_OK);
    const std::uint64_t frameBytes = std::uint64_t{channels} * bits / 8;
    if (row.keepsAll) {
      const SyntheticAudio format{.bits = bits, .channels = channels, .sample_rate = 0};
      ASSERT_EQ(located.frames, row.clip.AudioSampleFrames());
      ASSERT_EQ(located.bytes, SyntheticClip::AudioBytes(format, 0, located.frames));
    }

    std::uint64_t count = 0;
    ASSERT_EQ(damaged.audio->GetAudioSampleCount(&count), S_OK);
    EXPECT_EQ(count, located.frames);
    count = std::min(count, located.frames);

    const ClipAudioRead inCalls = ReadClipAudioInCalls(*damaged.audio.Get(), 0, count, 4096, frameBytes);
    EXPECT_EQ(inCalls.result, S_OK);
    EXPECT_EQ(inCalls.frames, count) << "in calls of up to 4,096";
    EXPECT_TRUE(inCalls.bytes == FramesOf(located, 0, count)) << "in calls of up to 4,096";

    const struct {
      std::uint64_t first, asked;
    } reads[] = {{0, 4}, {count / 2, 4}, {0, count}, {0, count + 100}, {count > 0 ? count - 1 : 0, 4}, {count, 4}};
    for (const auto& read : reads) {
      SCOPED_TRACE(testing::Message() << read.asked << " sample frames asked from " << read.first);
      const std::uint64_t exist = read.first < count ? std::min(read.asked, count - read.first) : 0;
      const ClipAudioRead got = ReadClipAudio(*damaged.audio.Get(), read.first, read.asked, frameBytes);
      EXPECT_EQ(got.result, S_OK);
      EXPECT_EQ(got.frames, exist);
      EXPECT_TRUE(got.bytes == FramesOf(located, read.first, exist));
    }
  }
}

// One size for a sample frame: channels × bits per sample / 8, the format the
// clip announces. A sound entry whose own frame size disagrees cannot be
// trusted for either, and the clip opens without audio.
TEST(ClipAudioDamage, ASoundEntryWhoseFrameSizesDisagreeGivesNoAudio) {
  namespace entry = HVNQTMovie::sound_entry;
  const struct {
    const char* name;
    SyntheticClip clip;
    MovieDamage damage;
    bool audible;
  } rows[] = {
      {"version 2 undamaged", FourChannelAudioClip(), nullptr, true},
      {"version 2, 1 byte a packet", FourChannelAudioClip(), SoundEntryField(entry::kV2BytesPerPacket, 1), false},
      {"version 2, 24 bytes a packet", FourChannelAudioClip(), SoundEntryField(entry::kV2BytesPerPacket, 24), false},
      {"version 2, 2 frames a packet", FourChannelAudioClip(), SoundEntryField(entry::kV2FramesPerPacket, 2), false},
      {"version 2, 20 bits", FourChannelAudioClip(), SoundEntryField(entry::kV2BitsPerChannel, 20), false},
      {"version 1 undamaged", SmallAudioClip(), nullptr, true},
      {"version 1, 5 bytes a frame (20 bits)", SmallAudioClip(), SoundEntryField(entry::kBytesPerFrame, 5), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DamagedClip damaged(row.clip, row.damage);
    ASSERT_TRUE(damaged.audio);
    std::uint64_t count = 0;
    std::uint32_t channels = 0, bits = 0;
    ASSERT_EQ(damaged.audio->GetAudioSampleCount(&count), S_OK);
    ASSERT_EQ(damaged.audio->GetAudioChannelCount(&channels), S_OK);
    ASSERT_EQ(damaged.audio->GetAudioBitDepth(&bits), S_OK);
    if (!row.audible) {
      EXPECT_EQ(count + channels + bits, 0u);
      continue;
    }
    ASSERT_GT(count, 8u);
    const SyntheticAudio format{.bits = bits, .channels = channels, .sample_rate = 0};
    ExpectSampleFrames(*damaged.audio.Get(), format, 0, 4);
    ExpectSampleFrames(*damaged.audio.Get(), format, count - 4, 4);
  }
}

}  // namespace
}  // namespace kestrix::api::test
