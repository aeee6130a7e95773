// Audio, motion and timecode queries of the clip reader.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "movie/ktrx_movie_reader.h"
#include "movie/ktrx_reader_messages.h"
#include "movie/qtmovie/movie_layout.h"
#include "support/atom_builder.h"
#include "support/qt_reader_movie_builder.h"
#include "ktrx_reader_test_util.h"

namespace kestrix::test {
namespace {

namespace Message = ClipReaderMessage;

// Builds the sample in the low bytes, then moves its top bit to bit 31 and back so that the sign
// fills the upper bits. Three bytes FF FF FF give 0x00FFFFFF, shifted left by 8 to 0xFFFFFF00 and
// back to -1. The width must be 1 to 4, as a width of 0 would shift by 32.
std::int32_t LoadLittleEndian(const std::uint8_t* bytes, std::uint32_t width) {
  std::uint32_t value = 0;
  for (std::uint32_t b = 0; b < width; ++b) value |= std::uint32_t(bytes[b]) << (8 * b);
  const std::uint32_t shift = 32 - 8 * width;
  return std::int32_t(value << shift) >> shift;
}

// ---- audio ----

class AudioFormats : public ::testing::TestWithParam<SyntheticAudio> {};

// Walks the whole track in requests of up to 4096 sample frames, moving on by the count that came
// back. A read may therefore return fewer than asked without failing the test, but a gap, a repeat
// or a swapped channel shows up in the comparison with the generator.
TEST_P(AudioFormats, EverySampleArrivesOnceInOrder) {
  const SyntheticAudio audio = GetParam();
  SyntheticClip clip;
  clip.FrameCount(30).Audio(audio);
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  ASSERT_TRUE(reader->HasAudio());
  EXPECT_EQ(reader->AudioFormat().channelCount, audio.channels);
  EXPECT_EQ(reader->AudioFormat().bitsPerSample, audio.bits);
  EXPECT_EQ(reader->AudioFormat().sampleRate, audio.sample_rate);
  EXPECT_TRUE(reader->AudioFormat().littleEndian);
  EXPECT_EQ(reader->AudioSampleCount(), clip.AudioSampleFrames());

  // Multiplying before dividing keeps this exact: 2 channels of 24 bits are 48 bits, or 6 bytes
  // per sample frame.
  const std::uint32_t frameBytes = audio.channels * audio.bits / 8;
  std::vector<std::uint8_t> buffer(4096 * frameBytes);
  std::uint64_t next = 0;
  while (true) {
    std::uint64_t offset = 0, bytes = 0;
    std::uint32_t count = 0;
    // A location-only query answers the same as the read that follows.
    reader->ReadAudioSamples(next, 4096, &offset, &bytes, &count, nullptr, 0);
    std::uint64_t readOffset = 0, readBytes = 0;
    std::uint32_t readCount = 0;
    reader->ReadAudioSamples(next, 4096, &readOffset, &readBytes, &readCount, buffer.data(), buffer.size());
    ASSERT_EQ(readCount, count);
    ASSERT_EQ(readOffset, offset);
    ASSERT_EQ(readBytes, std::uint64_t{count} * frameBytes);
    // The end is tested after both calls, so the location query and the read must also agree once
    // at the position just past the last sample.
    if (next >= clip.AudioSampleFrames()) break;
    // An empty answer before the end would leave next where it is and repeat the loop forever.
    ASSERT_GT(count, 0u);
    for (std::uint32_t i = 0; i < count; ++i) {
      for (std::uint32_t c = 0; c < audio.channels; ++c) {
        // Channels are interleaved within a sample frame. In 24-bit stereo, sample frame 2 of
        // channel 1 starts at byte 2 * 6 + 3 = 15.
        ASSERT_EQ(LoadLittleEndian(buffer.data() + i * frameBytes + c * audio.bits / 8, audio.bits / 8),
                  SyntheticClip::AudioSample(audio.bits, next + i, c))
            << "sample " << next + i << " channel " << c;
      }
    }
    next += count;
  }
  EXPECT_EQ(next, clip.AudioSampleFrames());
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioFormats,
                         ::testing::Values(SyntheticAudio{16, 1, 48000}, SyntheticAudio{16, 2, 48000},
                                           SyntheticAudio{24, 2, 48000}, SyntheticAudio{24, 6, 96000},
                                           SyntheticAudio{32, 4, 48000}),
                         [](const auto& info) {
                           // The suffix, such as 24bit2ch48000, must be unique within the suite
                           // and hold nothing but letters, digits and underscores, or GoogleTest
                           // rejects it.
                           return std::to_string(info.param.bits) + "bit" + std::to_string(info.param.channels) +
                                  "ch" + std::to_string(info.param.sample_rate);
                         });

TEST(ClipReaderAudio, AClipWithoutAudioReportsNothing) {
  SyntheticClip clip;
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  // The outputs start at 7 so that the zeros checked below can come from nowhere but the call.
  // Missing audio is an empty answer here and not an exception, even with a destination given.
  std::uint64_t offset = 7, bytes = 7;
  std::uint32_t count = 7;
  std::uint8_t buffer[64];
  reader->ReadAudioSamples(0, 16, &offset, &bytes, &count, buffer, sizeof buffer);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(reader->AudioSampleCount(), 0u);
}

TEST(ClipReaderAudio, ADestinationTooSmallForTheSamplesFoundIsRefused) {
  SyntheticClip clip;
  clip.Audio({16, 2, 48000});
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  std::uint8_t buffer[16];
  // Sixteen sample frames of two 16-bit channels need 64 bytes and the buffer has 16. The four
  // asked for below need exactly 16 and pass. The outputs that are not wanted may be null in both
  // calls.
  EXPECT_THROW(reader->ReadAudioSamples(0, 16, nullptr, nullptr, nullptr, buffer, sizeof buffer),
               std::invalid_argument);
  std::uint32_t count = 0;
  reader->ReadAudioSamples(0, 4, nullptr, nullptr, &count, buffer, sizeof buffer);
  EXPECT_EQ(count, 4u);
}

// ---- motion ----

TEST(ClipReaderMotion, GyroscopeAndAccelerometerSamplesReadBackAsWritten) {
  SyntheticClip clip;
  clip.FrameCount(240).Gyroscope(200).Accelerometer(1000);  // ten seconds
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  const std::uint32_t rates[2] = {200, 1000};
  for (std::uint32_t kind : {0u, 1u}) {
    SCOPED_TRACE(kind);
    // The total is taken from the generator and not from the reader, so the loops below cannot
    // shrink to fit a reader that loses samples.
    const std::uint64_t total = clip.MotionSampleCount(kind);
    ASSERT_EQ(reader->GetMotionSampleCount(kind), total);
    EXPECT_EQ(reader->GetMotionSampleSize(kind), 3u);
    EXPECT_EQ(reader->GetMotionTimeScale(kind), rates[kind]);
    // In pieces that straddle batches and chunks, and whole.
    for (std::uint64_t piece : {std::uint64_t{37}, total}) {
      std::vector<float> floats(piece * 3);
      // The last piece usually runs past the end, and the read is expected to shorten it to what
      // is left. The buffer has room for a full piece of three floats per sample, so its size
      // never gets in the way.
      for (std::uint64_t first = 0; first < total; first += piece) {
        std::uint32_t read = 0;
        reader->ReadMotionSamples(kind, first, piece, &read, floats.data(), floats.size());
        ASSERT_EQ(read, std::min(piece, total - first));
        for (std::uint64_t i = 0; i < read; ++i) {
          for (std::uint32_t axis = 0; axis < 3; ++axis) {
            ASSERT_EQ(floats[i * 3 + axis], SyntheticClip::MotionSample(kind, first + i, axis))
                << "sample " << first + i << " axis " << axis;
          }
        }
      }
    }
  }
}

// Contrasts two kinds of bad request: a range, size or kind that cannot be served reports zero
// samples and leaves the destination alone, while a missing destination throws.
TEST(ClipReaderMotion, OutOfRangeRequestsReadNothing) {
  SyntheticClip clip;
  clip.FrameCount(48).Gyroscope(100);
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  const std::uint32_t total = reader->GetMotionSampleCount(kMotionGyroscope);
  ASSERT_GT(total, 10u);
  // The buffer is filled with -1 and compared with a copy after each case, so even a partial write
  // before the refusal is noticed.
  std::vector<float> floats(30, -1.0f);
  const std::vector<float> untouched = floats;
  // The size counts floats and not bytes or samples, so ten samples need 30.
  struct Case {
    std::uint32_t kind;
    std::uint64_t first, count, size;
  };
  // The room needed follows from the samples that exist, not from the number asked for. Five
  // samples before the end, a request for ten needs 5 * 3 = 15 floats, which is why 14 is one too
  // few.
  const Case cases[] = {
      {kMotionGyroscope, total, 10, 30},      // first sample at the count
      {kMotionGyroscope, total - 5, 10, 14},  // 5 left, 15 floats needed
      {kMotionGyroscope, 0, 10, 29},          // one float short
      {kMotionGyroscope, 0, 0, 30},           // nothing asked
      {kMotionAccelerometer, 0, 10, 30},      // no such track
      {7, 0, 10, 30},                         // no such kind
  };
  for (const Case& c : cases) {
    std::uint32_t read = 99;
    reader->ReadMotionSamples(c.kind, c.first, c.count, &read, floats.data(), c.size);
    EXPECT_EQ(read, 0u) << c.kind << " " << c.first << " " << c.count << " " << c.size;
    EXPECT_EQ(floats, untouched);
  }
  EXPECT_EQ(reader->GetMotionSampleCount(kMotionAccelerometer), 0u);
  EXPECT_EQ(reader->GetMotionSampleSize(kMotionAccelerometer), 0u);
  EXPECT_EQ(reader->GetMotionTimeScale(kMotionAccelerometer), 0u);
  try {
    // One sample exists and three floats are enough for it, so the null destination is the one
    // thing wrong with this request. The message is compared too, since other failures share the
    // exception type.
    reader->ReadMotionSamples(kMotionGyroscope, 0, 1, nullptr, nullptr, 3);
    ADD_FAILURE() << "read into no destination";
  } catch (const std::invalid_argument& failure) {
    EXPECT_STREQ(failure.what(), Message::kNoMotionDestination);
  }
}

// A byte-built clip with one motion track of the given sample sizes and scale.
std::string MotionClip(const TempDirectory& dir, std::uint32_t sampleSize, std::uint32_t timeScale) {
  TestMovie movie;
  TestTrack video = VideoTrack(4, 5000);
  video.sampleEntry = VideoEntry("ktrx", 256, 128, Concat({U32Atom("bver", 1), U32Atom("bfdn", 1001)}));
  TestTrack motion = MotionTrack("mogy", std::string(HVNQTMovie::MotionDataTrack::kKeyNames[0]), 300);
  // Every one of the 300 samples gets the requested size, whatever the track builder chose, so a
  // caller can store sizes that the reader must turn down.
  motion.sampleSizes.assign(300, sampleSize);
  motion.timeScale = timeScale;
  movie.tracks = {video, motion};
  const std::string camera = SyntheticClip::kDefaultCameraType;
  // These three items carry the same camera type, generation 5 and gain 1.0 as the synthetic
  // clips, stored in big-endian order. They let the clip open, so that a test reaches the motion
  // track.
  movie.metadata = {{"camera_type", 1, {camera.begin(), camera.end()}},
                    {"viewing_hvngen", 76, {0, 5}},
                    {"analog_gain", 23, {0x3F, 0x80, 0, 0}}};
  const std::string path = dir.File("motion.ktrx");
  WriteFileBytes(path, BuildMovie(movie).bytes);
  return path;
}

// The clip still opens and still counts 300 samples. The stored size is refused when the samples
// are read, so a caller must expect the exception from the read and not from the open.
TEST(ClipReaderMotion, StoredSamplesOfAnotherSizeAreRefused) {
  for (std::uint32_t size : {16u, 24u, 2000u}) {
    SCOPED_TRACE(size);
    TempDirectory dir;
    auto reader = OpenClip(MotionClip(dir, size, 1000));
    ASSERT_EQ(reader->GetMotionSampleCount(kMotionGyroscope), 300u);
    std::vector<float> floats(300 * 3);
    std::uint32_t read = 0;
    EXPECT_THROW(reader->ReadMotionSamples(kMotionGyroscope, 0, 300, &read, floats.data(), floats.size()),
                 std::invalid_argument);
  }
}

// At this scale one second of 20-byte samples would take about 86 GB, so a buffer sized by the
// time scale could not be allocated. Such a failure throws another type than the one caught below
// and would fail the test.
TEST(ClipReaderMotion, AHugeTimeScaleDoesNotSizeTheReadBuffer) {
  TempDirectory dir;
  auto reader = OpenClip(MotionClip(dir, 20, 0xFFFFFFF0u));
  // The builder's samples carry no motion header; the read gets that far.
  std::vector<float> floats(300 * 3);
  try {
    reader->ReadMotionSamples(kMotionGyroscope, 0, 300, nullptr, floats.data(), floats.size());
    ADD_FAILURE() << "pattern bytes passed for motion samples";
  } catch (const std::invalid_argument& failure) {
    EXPECT_STREQ(failure.what(), Message::kMotionSampleSize);
  }
}

// ---- timecode ----

TEST(ClipReaderTimecode, TimecodeAtTheStartAndAfterAMulticardShift) {
  // The format frame rate is in 16.16 fixed point, so 48 is written as 48 << 16. A value of 0
  // means that the clip is built without that item.
  struct Case {
    const char* name;
    std::uint32_t cards;
    std::uint32_t formatFrameRate;
    std::uint64_t frame;
    const char* text;
  };
  // Frames are counted from the clip's start and added to its base. With two cards, 49 frames at
  // 48 fps are one second and one frame. The clips have four frames per card, so the later cases
  // also show that a frame past the end still gets a timecode.
  const Case cases[] = {
      {"first frame", 1, 0, 0, "01:00:00:00"},
      {"one second in", 1, 0, 24, "01:00:01:00"},
      {"last frame of the hour", 1, 0, 24 * 3600 - 1, "01:59:59:23"},
      {"two cards at 48", 2, 48u << 16, 0, "01:00:00:00"},
      {"two cards, frame 49", 2, 48u << 16, 49, "01:00:01:01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticClip clip;
    clip.Cards(c.cards).FrameCount(4).Timecode({.first_frame = 86400});
    if (c.formatFrameRate) clip.Metadata(KtrxMetadataKey::FormatFrameRate, c.formatFrameRate);
    WrittenClip written(clip);
    auto reader = OpenClip(written.path);
    std::string text;
    ASSERT_TRUE(reader->GetTimecodeForFrame(c.frame, text));
    EXPECT_EQ(text, c.text);
    std::uint32_t base = 0, fps = 0;
    std::uint8_t drop = 9;
    ASSERT_TRUE(reader->QueryTimecodeInfo(&base, &fps, &drop));
    EXPECT_EQ(fps, 24 * c.cards);
    // The stored first frame counts at 24 fps, so it must grow with the rate for the start to stay
    // the same: 172800 / 48 and 86400 / 24 are both 3600 seconds.
    EXPECT_EQ(base, 86400u * c.cards);
    EXPECT_EQ(drop, 0);
  }
}

// A one-file clip at 48000/1001 keeps a timecode track that counts at its
// video's rate or at its format frame rate, and no other.
TEST(ClipReaderTimecode, AOneFileClipKeepsATimecodeCountingAtItsFrameRateOrItsFormatFrameRate) {
  // The rate is a 16.16 fixed-point number with the fraction cut off, here 1571292. The shift is
  // done in 64 bits because 48000 << 16 in the next line is past the range of a signed 32-bit int.
  const std::uint32_t rate23976 = std::uint32_t((std::uint64_t{24000} << 16) / 1001);
  const std::uint32_t rate47952 = std::uint32_t((std::uint64_t{48000} << 16) / 1001);
  // The last column tells which rate is counting: frame 30 is 00:30 at 48 fps but 01:06 at 24 fps,
  // since 30 = 24 + 6. In the third case the timecode matches the video's rate alone, in the
  // second the format frame rate alone, and either is enough.
  struct Case {
    const char* name;
    std::uint32_t timecodeRate;
    std::uint32_t formatFrameRate;
    const char* frame30;  // none: the clip has no timecode
  } cases[] = {
      {"at the video's rate", 48, rate47952, "10:00:00:30"},
      {"at the format frame rate", 24, rate23976, "10:00:01:06"},
      {"at the format frame rate, which the video's rate is not", 48, rate23976, "10:00:00:30"},
      {"at neither", 24, rate47952, nullptr},
      {"at neither, a format frame rate of another width", 24, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticClip clip;
    // The first frame is scaled by the rate under test, so every clip starts at 10:00:00:00 and
    // the expected texts differ by the counting alone.
    clip.FrameRate(48000, 1001).FrameCount(40).Timecode(
        {.first_frame = 10 * 3600 * c.timecodeRate, .frames_per_second = c.timecodeRate});
    if (c.formatFrameRate != 0) {
      clip.Metadata(KtrxMetadataKey::FormatFrameRate, c.formatFrameRate);
    } else {
      // Three bytes cannot be a 32-bit rate. The clip must still open, but this item cannot vouch
      // for a timecode that differs from the video's rate.
      clip.Metadata(KtrxMetadataKey::FormatFrameRate, std::vector<std::uint8_t>{0, 0x17, 0xFA});
    }
    WrittenClip written(clip);
    auto reader = OpenClip(written.path);
    std::uint32_t base = 0, fps = 0;
    std::uint8_t drop = 0;
    ASSERT_EQ(reader->QueryTimecodeInfo(&base, &fps, &drop), c.frame30 != nullptr);
    if (c.frame30 == nullptr) continue;
    EXPECT_EQ(fps, c.timecodeRate);
    std::string text;
    ASSERT_TRUE(reader->GetTimecodeForFrame(30, text));
    EXPECT_EQ(text, c.frame30);
  }
}

// The two queries differ on purpose: the info query returns false and leaves the caller's values
// as they were, while the text query still succeeds by counting from zero at the video's rate.
TEST(ClipReaderTimecode, WithoutTimecodeTheQueryAnswersFalseAndTextCountsFromZero) {
  SyntheticClip clip;
  clip.FrameRate(30000, 1001);
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  std::uint32_t base = 5, fps = 5;
  std::uint8_t drop = 5;
  EXPECT_FALSE(reader->QueryTimecodeInfo(&base, &fps, &drop));
  EXPECT_EQ(base, 5u);
  EXPECT_EQ(fps, 5u);
  std::string text;
  ASSERT_TRUE(reader->GetTimecodeForFrame(1800, text));
  EXPECT_EQ(text, "00:01:00;02");  // 30 fps drop-frame counting skips ;00 and ;01
}

}  // namespace
}  // namespace kestrix::test
