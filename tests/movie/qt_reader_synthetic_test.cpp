// Synthetic clips of every shape the clip builder makes, read back through
// the container reader: frames (also with dropped frames), audio of each
// layout, timecode and both motion kinds.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"
#include "movie/qtmovie/qt_movie_reader.h"
#include "support/synthetic_clip.h"
#include "support/temp_directory.h"

namespace {

using namespace HVNQTMovie;
using kestrix::test::SyntheticAudio;
using kestrix::test::SyntheticClip;
using kestrix::test::SyntheticTimecode;

// Writes one generated clip per shape to a temporary directory, opens it with QTMovieReader and
// compares what comes back with the values SyntheticClip computes. The test body configures and
// writes the clip, then hands reader and clip to a checker for frames, audio or motion, which
// looks its track up by type and walks it from start to end. The clip serves as both writer and
// source of expected values, so its settings must not change once it is written. Clip positions
// count from 0, the reader's sample indexes from 1. A failed ASSERT in a checker leaves just that
// checker, and the test body goes on.
int64_t FindTrack(const QTMovieReader& reader, QTTrackType type, size_t nth = 0) {
  for (size_t t = 0; t < reader.TrackCount(); ++t) {
    // The count drops only on a track of the right type, because && skips nth-- for the others.
    // With nth 1 the first match lowers it to 0 and the second is returned.
    if (reader.GetTrackType(t) == type && nth-- == 0) return static_cast<int64_t>(t);
  }
  return -1;
}

// Joins the bytes low to high, then shifts the sign bit up to bit 31 and back down to extend it.
// The 16-bit bytes FE FF give raw 0xFFFE, then 0xFFFE0000, then -2. bytes must be 1 to 4, as 0
// would shift by 32.
int32_t LittleEndianSample(const uint8_t* p, uint32_t bytes) {
  uint32_t raw = 0;
  for (uint32_t i = 0; i < bytes; ++i) raw |= uint32_t(p[i]) << (8 * i);
  return int32_t(raw << (32 - 8 * bytes)) >> (32 - 8 * bytes);
}

// Asks for the sample at the start time of each frame, dropped ones included, while lastSample
// tracks how many samples have really been stored so far. Dropped frames take up time but no
// sample index.
void ExpectFrames(QTMovieReader& reader, const SyntheticClip& clip) {
  const int64_t video = FindTrack(reader, QTTrackType::Video);
  ASSERT_GE(video, 0);
  const uint32_t d = clip.FrameDuration();
  std::vector<uint8_t> buffer(1 << 16);
  int64_t lastSample = 0;
  for (uint64_t frame = 0; frame < clip.FrameCountTotal(); ++frame) {
    SCOPED_TRACE(frame);
    const SampleLookup found = reader.LookupSample(video, frame * d, 1, {buffer.data(), buffer.size(), true});
    if (clip.DroppedFrames().count(frame)) {
      // The previous sample lasts over the dropped frame.
      EXPECT_EQ(found.sampleIndex, lastSample);
      EXPECT_LT(found.presentationTime, frame * d);
      continue;
    }
    ASSERT_EQ(found.sampleIndex, lastSample + 1);
    lastSample = found.sampleIndex;
    EXPECT_EQ(found.presentationTime, frame * d);
    // A stored frame lasts until the next stored one. With frames 3 and 4 dropped, frame 2 gets
    // span 3 and must last 3 * d, and frame 5 is the sample right after it.
    uint64_t span = 1;
    while (clip.DroppedFrames().count(frame + span)) ++span;
    // The last sample may be stretched to the movie's end.
    if (frame + span < clip.FrameCountTotal()) {
      EXPECT_EQ(found.duration, span * d);
    }
    const std::vector<uint8_t> bitstream = clip.FrameBitstream(frame);
    // A stored sample is a metadata block followed by the bitstream. The size has to match before
    // the comparison below, which takes its length from the bitstream. The block opens with its
    // own big-endian size and then its type.
    ASSERT_EQ(found.byteSize, kPerFrameMetadataBlockSize + bitstream.size());
    EXPECT_EQ(LoadU32BE(buffer.data()), kPerFrameMetadataBlockSize);
    EXPECT_EQ(LoadU32BE(buffer.data() + 4), atom::kHvnf);
    EXPECT_TRUE(std::equal(bitstream.begin(), bitstream.end(), buffer.begin() + kPerFrameMetadataBlockSize));
  }
}

void ExpectAudio(QTMovieReader& reader, const SyntheticClip& clip, const SyntheticAudio& audio) {
  const int64_t track = FindTrack(reader, QTTrackType::Audio);
  ASSERT_GE(track, 0);
  AudioFormat format;
  ASSERT_TRUE(reader.GetAudioFormat(track, format));
  EXPECT_EQ(format.channelCount, audio.channels);
  EXPECT_EQ(format.bitsPerSample, audio.bits);
  EXPECT_EQ(format.sampleRate, audio.sample_rate);
  EXPECT_TRUE(format.littleEndian);
  // The time scale equals the sample rate, so one time unit is one sample frame and the loop below
  // can pass a sample position as a time.
  EXPECT_EQ(reader.GetMediaTimeScale(track), audio.sample_rate);
  ASSERT_EQ(reader.GetSampleCount(track), clip.AudioSampleFrames());
  const uint32_t bytes = audio.bits / 8;
  std::vector<uint8_t> buffer(1 << 20);
  uint64_t next = 0;
  while (next < clip.AudioSampleFrames()) {
    // The count is left practically unlimited, so the reader decides how many samples a lookup
    // returns, and the loop resumes after them.
    const SampleLookup found = reader.LookupSample(track, next, 0xffffffffu, {buffer.data(), buffer.size(), true});
    ASSERT_EQ(found.sampleIndex, int64_t(next + 1));
    // An empty answer would leave next where it is and the loop would not end.
    ASSERT_GT(found.sampleCount, 0u);
    ASSERT_EQ(found.byteSize, uint64_t{found.sampleCount} * bytes * audio.channels);
    for (uint32_t s = 0; s < found.sampleCount; ++s) {
      for (uint32_t c = 0; c < audio.channels; ++c) {
        // Channels are interleaved. With six 24-bit channels, sample 1 of channel 2 starts at byte
        // (1 * 6 + 2) * 3 = 24.
        const uint8_t* p = buffer.data() + (size_t{s} * audio.channels + c) * bytes;
        ASSERT_EQ(LittleEndianSample(p, bytes), SyntheticClip::AudioSample(audio.bits, next + s, c))
            << "sample " << next + s << " channel " << c;
      }
    }
    next += found.sampleCount;
  }
}

void ExpectMotion(QTMovieReader& reader, const SyntheticClip& clip, uint32_t kind) {
  int64_t track = -1;
  // Both motion kinds share one track type, so the candidates are told apart by their first key.
  // The search ends at a match, or at the ASSERT once FindTrack runs out of tracks and returns -1.
  for (size_t nth = 0; track < 0; ++nth) {
    const int64_t candidate = FindTrack(reader, QTTrackType::TimedMetadata, nth);
    ASSERT_GE(candidate, 0) << "no motion track of kind " << kind;
    const auto& keys = reader.Track(candidate).timedMetadata->keys;
    if (!keys.empty() && keys[0].localKeyId == MotionDataTrack::kLocalKeyIds[kind]) track = candidate;
  }
  const auto& key = reader.Track(track).timedMetadata->keys[0];
  EXPECT_EQ(key.datatypeNamespace, 1u);
  EXPECT_EQ(key.datatypeText, MotionDataTrack::kKeyNames[kind]);
  const uint64_t count = clip.MotionSampleCount(kind);
  ASSERT_EQ(reader.GetSampleCount(track), count);
  // Two sectors more than the samples need, as an aligned read may bring in bytes before and after
  // them.
  std::vector<uint8_t> buffer(count * MotionDataTrack::kStoredSampleSize + 2 * reader.GetSectorSize());
  uint64_t next = 1;
  while (next <= count) {
    const AlignedSampleRange range = reader.ReadSamplesAligned(track, next, count - next + 1, buffer.data(), buffer.size());
    ASSERT_GT(range.sampleCount, 0u);
    for (uint32_t s = 0; s < range.sampleCount; ++s) {
      // The wanted samples start lead bytes into the buffer. Each record holds its size, its key
      // id and three big-endian floats at bytes 8, 12 and 16.
      const uint8_t* sample = buffer.data() + range.lead + size_t{s} * MotionDataTrack::kStoredSampleSize;
      EXPECT_EQ(LoadU32BE(sample), MotionDataTrack::kStoredSampleSize);
      EXPECT_EQ(LoadU32BE(sample + 4), MotionDataTrack::kLocalKeyIds[kind]);
      for (uint32_t axis = 0; axis < 3; ++axis) {
        ASSERT_EQ(LoadF32BE(sample + 8 + 4 * axis), SyntheticClip::MotionSample(kind, next - 1 + s, axis));
      }
    }
    next += range.sampleCount;
  }
}

TEST(QtReaderSyntheticClip, EveryShapeReadsBackThroughTheReader) {
  // An empty audio or timecode means the clip is written without that track, and more applies any
  // further settings last.
  struct Shape {
    const char* name;
    std::optional<SyntheticAudio> audio;
    std::optional<SyntheticTimecode> timecode;
    std::function<void(SyntheticClip&)> more;
  };
  const auto nothing = [](SyntheticClip&) {};
  const Shape shapes[] = {
      {"video only", {}, {}, nothing},
      {"16-bit stereo and timecode", SyntheticAudio{16, 2, 48000}, SyntheticTimecode{86400, false}, nothing},
      {"24-bit stereo, drop-frame timecode", SyntheticAudio{24, 2, 48000}, SyntheticTimecode{1000, true}, nothing},
      {"32-bit stereo", SyntheticAudio{32, 2, 48000}, {}, nothing},
      {"24-bit six channels", SyntheticAudio{24, 6, 48000}, {}, nothing},
      {"motion of both kinds", {}, {}, [](SyntheticClip& c) { c.Gyroscope(200).Accelerometer(100); }},
      {"dropped frames", SyntheticAudio{16, 2, 48000}, {}, [](SyntheticClip& c) { c.DropFrames({3, 4, 10, 23}); }},
      {"25 fps, longer", SyntheticAudio{16, 1, 44100}, {}, [](SyntheticClip& c) { c.FrameRate(25, 1).FrameCount(60); }},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    // Declared before the reader, so it is destroyed after it. A new directory per shape lets
    // every clip use the same file name.
    kestrix::test::TempDirectory dir;
    SyntheticClip clip;
    if (shape.audio) clip.Audio(*shape.audio);
    if (shape.timecode) clip.Timecode(*shape.timecode);
    shape.more(clip);
    const std::string path = dir.File("clip.ktrx");
    clip.Write(path);
    QTMovieReader reader;
    reader.Open(path);

    ExpectFrames(reader, clip);
    if (shape.audio) {
      ExpectAudio(reader, clip, *shape.audio);
    } else {
      EXPECT_LT(FindTrack(reader, QTTrackType::Audio), 0);
    }
    const int64_t timecodeTrack = FindTrack(reader, QTTrackType::Timecode);
    // Checks both directions: a timecode track must exist when the shape asks for one and be
    // absent otherwise.
    ASSERT_EQ(timecodeTrack >= 0, shape.timecode.has_value());
    if (shape.timecode) {
      uint8_t value[4];
      ASSERT_EQ(reader.ReadSampleData(timecodeTrack, 1, 1, value, sizeof value).byteSize, 4u);
      EXPECT_EQ(LoadU32BE(value), shape.timecode->first_frame);
      const TimecodeSampleDescription& description = *reader.Track(timecodeTrack).timecode;
      EXPECT_EQ(description.numberOfFrames, 24);
      // Bit 0 of the flags marks drop-frame counting.
      EXPECT_EQ((description.flags & 1) != 0, shape.timecode->drop_frame);
    }
    for (uint32_t kind = 0; kind < 2; ++kind) {
      // A kind without samples is skipped, since ExpectMotion fails when it finds no track.
      if (clip.MotionSampleCount(kind) != 0) ExpectMotion(reader, clip, kind);
    }
  }
}

}  // namespace
