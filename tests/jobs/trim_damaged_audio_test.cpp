// Trims of clips whose audio tables are damaged one field at a time: a trim
// that succeeds holds every audio sample frame the clip's reads give for its
// frames, and its file is well formed.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs/trim_test_support.h"
#include "jobs/trim_timing.h"
#include "movie/qtmovie/movie_layout.h"
#include "support/atom_builder.h"
#include "support/chunk_extents.h"
#include "support/damaged_clips.h"

namespace kestrix::test {
namespace {

// Every sample frame of [first, end) as the reader gives it, read until it gives no more.
std::vector<uint8_t> ReadAudio(KtrxMovieReader& reader, uint64_t first, uint64_t end) {
  std::vector<uint8_t> pcm;
  const uint64_t frameBytes = uint64_t{reader.AudioFormat().channelCount} * reader.AudioFormat().bitsPerSample / 8;
  for (uint64_t next = first; next < end;) {
    std::vector<uint8_t> chunk((end - next) * frameBytes);
    uint64_t bytes = 0;
    uint32_t frames = 0;
    reader.ReadAudioSamples(next, static_cast<uint32_t>(end - next), nullptr, &bytes, &frames, chunk.data(),
                            chunk.size());
    if (frames == 0) break;
    pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + static_cast<long>(bytes));
    next += frames;
  }
  return pcm;
}

void ExpectNoChunkOverlapsAnother(const std::string& path) {
  const std::optional<std::string> fault = ChunkLayoutFault(MovieFile::Load(path));
  EXPECT_FALSE(fault) << fault.value_or("");
}

TEST(TrimDamagedAudio, ATrimKeepsEveryAudioSampleFrameTheReadsGiveForItsFrames) {
  const struct {
    uint64_t first, count;
  } ranges[] = {{0, 4}, {1, 3}};
  for (const NamedDamage& row : AudioExtentDamages()) {
    SCOPED_TRACE(row.name);
    TrimHost host;
    const std::string path = host.dir.File("clip.ktrx");
    WriteDamagedClip(SmallAudioClip(), row.damage, path);
    api::ComRef<IKestrixClip> clip = host.OpenPath(path);
    ASSERT_TRUE(clip);
    auto source = OpenOutput(path);
    const uint64_t rate16 = ClipFrameRate16(source->VideoTimeScale(), source->FrameDuration(), 1);
    for (const auto& range : ranges) {
      SCOPED_TRACE(testing::Message() << "frames " << range.first << " to " << range.first + range.count - 1);
      const std::string output = host.dir.File("out-" + std::to_string(range.first) + ".ktrx");
      ASSERT_EQ(host.Trim(clip.Get(), output, range.first, range.count).result, S_OK);

      const uint64_t s0 = AudioSampleOfFrame(8000, range.first, rate16);
      const uint64_t s1 = AudioSampleOfFrame(8000, range.first + range.count, rate16);
      const std::vector<uint8_t> expected = ReadAudio(*source, s0, s1);
      ASSERT_EQ(expected.size(), (s1 - s0) * 6);
      auto trimmed = OpenOutput(output);
      ASSERT_TRUE(trimmed->HasAudio());
      EXPECT_EQ(trimmed->AudioSampleCount(), s1 - s0);
      EXPECT_EQ(ReadAudio(*trimmed, 0, s1 - s0), expected);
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
