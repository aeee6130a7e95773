// A clip whose movie has no time scale, which places no edit list, and whose
// video has none: its audio, motion data and timecode are read by sample
// number, so they stay whole, their own edit lists unused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "movie/ktrx_movie_reader.h"
#include "movie/qtmovie/movie_layout.h"
#include "support/atom_builder.h"
#include "support/damaged_clips.h"
#include "ktrx_reader_test_util.h"

namespace kestrix::test {
namespace {

// The two damages are chained: the video's edit list is renamed first, and the result is wrapped
// in a new MovieFile for MovieTimeScale(0) to work on.
MovieDamage NoMovieTimeScaleAndAnUneditedVideo() {
  return [](const MovieFile& movie) {
    return MovieTimeScale(0)(MovieFile(EditsRenamed("mdia/minf/vmhd", "free")(movie)));
  };
}

TEST(ClipReaderWithoutMovieTimeScale, KeepsItsAudioMotionAndTimecode) {
  const SyntheticAudio sound{24, 2, 48000};
  SyntheticClip clip;
  clip.FrameCount(6).Audio(sound).Timecode({.first_frame = 86400}).Gyroscope(50).Accelerometer(25);
  TempDirectory dir;
  const std::string path = dir.File("clip.ktrx");
  WriteDamagedClip(clip, NoMovieTimeScaleAndAnUneditedVideo(), path);

  // Every track but the video's has an edit list.
  const MovieFile file = MovieFile::Load(path);
  // These checks prove that the damage took hold. Without them the reads below could pass on an
  // ordinary clip and show nothing.
  ASSERT_EQ(file.PayloadU32(file.Get("moov/mvhd"), HVNQTMovie::mvhd::kTimeScale), 0u);
  const std::string video = TrackHolding(file, "mdia/minf/vmhd");
  const size_t tracks = file.Get("moov").CountChildren(HVNQTMovie::FourCC("trak"));
  ASSERT_EQ(tracks, 5u);
  for (size_t track = 0; track < tracks; ++track) {
    const std::string trak = "moov/trak[" + std::to_string(track) + "]";
    // The comparison runs both ways: the video track must have lost its edit list, and each of the
    // other four must still have one that the reader could wrongly apply.
    EXPECT_EQ(file.Find(trak + "/edts/elst") != nullptr, trak != video) << trak;
  }

  auto reader = OpenClip(path);
  EXPECT_EQ(reader->VideoSampleCount(), 6u);

  ASSERT_TRUE(reader->HasAudio());
  ASSERT_EQ(reader->AudioSampleCount(), clip.AudioSampleFrames());
  // Two channels of 24 bits make 2 * 24 / 8 = 6 bytes per sample frame.
  const std::uint64_t frameBytes = sound.channels * sound.bits / 8;
  std::vector<std::uint8_t> audio(clip.AudioSampleFrames() * frameBytes);
  // A read may give fewer than the 4096 sample frames asked for, so the position moves by what
  // came back. The assertion on count also ends the loop if a read gives nothing.
  for (std::uint64_t next = 0; next < clip.AudioSampleFrames();) {
    std::uint32_t count = 0;
    reader->ReadAudioSamples(next, 4096, nullptr, nullptr, &count, audio.data() + next * frameBytes,
                             audio.size() - next * frameBytes);
    ASSERT_GT(count, 0u) << "from sample frame " << next;
    next += count;
  }
  EXPECT_TRUE(audio == SyntheticClip::AudioBytes(sound, 0, clip.AudioSampleFrames()));

  for (const std::uint32_t kind : {0u, 1u}) {
    SCOPED_TRACE(testing::Message() << "motion kind " << kind);
    const std::uint64_t samples = clip.MotionSampleCount(kind);
    ASSERT_GT(samples, 0u);
    ASSERT_EQ(reader->GetMotionSampleCount(kind), samples);
    std::vector<float> values(samples * 3);
    std::uint32_t read = 0;
    reader->ReadMotionSamples(kind, 0, samples, &read, values.data(), values.size());
    ASSERT_EQ(read, samples);
    for (std::uint64_t i = 0; i < samples; ++i) {
      // Samples hold three floats each, so this is the third value of sample i: for sample 4,
      // values[14].
      ASSERT_EQ(values[i * 3 + 2], SyntheticClip::MotionSample(kind, i, 2)) << "sample " << i;
    }
  }

  std::uint32_t base = 0, fps = 0;
  std::uint8_t drop = 9;
  ASSERT_TRUE(reader->QueryTimecodeInfo(&base, &fps, &drop));
  EXPECT_EQ(base, 86400u);
  EXPECT_EQ(fps, 24u);
  std::string text;
  ASSERT_TRUE(reader->GetTimecodeForFrame(5, text));
  // At 24 frames per second the base of 86400 frames is 3600 seconds, so frame 5 is five frames
  // past one hour.
  EXPECT_EQ(text, "01:00:00:05");
}

}  // namespace
}  // namespace kestrix::test
