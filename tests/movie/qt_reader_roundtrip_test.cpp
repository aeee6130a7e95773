// Movies written by the container writer, read back by the reader: every
// track kind, every sound layout, chunks of many samples, late first samples,
// composition offsets and the movie metadata.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"
#include "movie/qtmovie/qt_movie_reader.h"
#include "movie/qtmovie/qt_movie_writer.h"
#include "support/heap_allocators.h"
#include "support/qt_reader_walk.h"
#include "support/temp_directory.h"

namespace {

using namespace HVNQTMovie;
using kestrix::test::HeapHeaderAllocator;
using kestrix::test::TempDirectory;

// Gives repeatable bytes for a seed, so tests compare against a fresh pattern instead of a stored
// copy. Since i * 7 repeats every 256 bytes, i >> 8 is added to tell the blocks apart: with seed
// 1, byte 0 is 131 and byte 256 is 132. Data read from a slightly wrong offset therefore does not
// match.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed * 131 + i * 7 + (i >> 8));
  return bytes;
}

// Fixture for one file that is first written and then read. The order is StartWriter, AddTrack,
// the samples or metadata, then FinishAndRead; nothing can be written after that.
class QtReaderRoundTrip : public ::testing::Test {
 protected:
  QTMovieWriter& StartWriter(uint32_t timeScale = 24000) {
    writer_ = std::make_unique<QTMovieWriter>(allocator_, 4, 4096, 4096);
    writer_->Open(path_, timeScale, kOpenNoFtyp);
    return *writer_;
  }
  // Keeps the buffer alive until the writer has finished with it.
  const std::vector<uint8_t>& Keep(std::vector<uint8_t> bytes) {
    // Each vector sits behind its own pointer, so the returned reference stays valid when kept_
    // grows and moves its elements.
    kept_.push_back(std::make_unique<std::vector<uint8_t>>(std::move(bytes)));
    return *kept_.back();
  }
  QTMovieReader& FinishAndRead() {
    // Finish has to come before the reader opens the path, since the reader needs the complete
    // file.
    writer_->Finish();
    reader_ = std::make_unique<QTMovieReader>();
    reader_->Open(path_);
    return *reader_;
  }

  TempDirectory dir_;
  // Initialised from dir_, so it must stay declared below it.
  std::string path_ = dir_.File("roundtrip.ktrx");
  HeapHeaderAllocator allocator_;
  // Holds a writer built on allocator_, so it is declared after it and destroyed before it.
  std::unique_ptr<QTMovieWriter> writer_;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> kept_;
  std::unique_ptr<QTMovieReader> reader_;
};

TEST_F(QtReaderRoundTrip, VideoFramesOfVariedSizeReadBackByteForByte) {
  QTMovieWriter& writer = StartWriter();
  QTTrackDescription video;
  video.InitVideo(FourCC("ktrx"), 4096, 2160, 24000);
  // The atom payload is passed as raw bytes. On a little-endian machine this constant lies in
  // memory as 0, 0, 0, 1.
  const uint32_t bver = 0x01000000;  // big-endian 1
  video.AddExtensionAtom(atom::kBver, &bver, 4);
  const uint32_t id = writer.AddTrack(video);
  constexpr uint32_t kFrames = 40;
  std::vector<size_t> sizes;
  for (uint32_t i = 0; i < kFrames; ++i) {
    // Sizes jump about between 256 and 5255: 256, 1233, 2210 and so on, with frame 5 at 5141. Some
    // frames fit in one 4096-byte block and others need two.
    sizes.push_back(256 + (i * 977) % 5000);
    const auto& frame = Keep(Pattern(sizes.back(), i));
    const QTSamplePart part{frame.data(), frame.size()};
    // Decode and presentation time are the same here; the composition test further down makes them
    // differ.
    writer.WriteSampleParts(id, &part, 1, int64_t{i} * 1001, int64_t{i} * 1001, 1001, 0, i);
  }
  QTMovieReader& reader = FinishAndRead();

  ASSERT_EQ(reader.TrackCount(), 1u);
  EXPECT_EQ(reader.GetSampleCount(0), kFrames);
  EXPECT_EQ(reader.GetMediaTimeScale(0), 24000u);
  EXPECT_EQ(reader.GetLargestSampleSize(0), *std::max_element(sizes.begin(), sizes.end()));
  VideoFormat format;
  ASSERT_TRUE(reader.GetVideoFormat(0, format));
  EXPECT_EQ(format.format, FourCC("ktrx"));
  EXPECT_EQ(format.width, 4096u);
  EXPECT_EQ(format.height, 2160u);
  uint8_t value[4];
  uint64_t size = sizeof value;
  ASSERT_TRUE(reader.FindExtensionAtom(0, atom::kBver, size, value));
  EXPECT_EQ(LoadU32BE(value), 1u);

  // Larger than the biggest possible frame, 5255 bytes, so no lookup lacks room.
  std::vector<uint8_t> buffer(8192);
  for (uint32_t pass = 0; pass < 2; ++pass) {
    for (uint32_t k = 0; k < kFrames; ++k) {
      // 17 and 40 share no factor, so the second pass visits each frame once, in the order 0, 17,
      // 34, 11, 28 and so on. Lookups must be right whether they go forward or back from the
      // previous one.
      const uint32_t i = pass == 0 ? k : (k * 17) % kFrames;  // in order, then jumping
      const SampleLookup found = reader.LookupSample(0, uint64_t{i} * 1001, 1, {buffer.data(), buffer.size(), true});
      // Sample numbers start at 1, so frame i is sample i + 1.
      ASSERT_EQ(found.sampleIndex, i + 1);
      EXPECT_EQ(found.presentationTime, uint64_t{i} * 1001);
      EXPECT_EQ(found.duration, 1001u);
      EXPECT_EQ(found.fileOffset % 4096, 0u) << "every frame is its own aligned chunk";
      // Must stop the test on a mismatch, because the next line copies sizes[i] bytes out of the
      // buffer.
      ASSERT_EQ(found.byteSize, sizes[i]);
      EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + sizes[i]), Pattern(sizes[i], i));
    }
  }
}

struct SoundCase {
  const char* name;
  bool littleEndian;
  uint32_t bits;
  uint32_t channels;
  uint32_t rate;
  uint32_t format;  // as the reader reports it
  // Version of the sound description in the file. Version 1 stores the rate as 16.16 fixed point,
  // which ends below 65536, so 96 kHz needs version 2; six channels get version 2 as well.
  uint8_t version;
};

TEST_F(QtReaderRoundTrip, SoundOfEveryLayoutReadsBackInChunks) {
  const SoundCase cases[] = {
      {"16-bit little-endian stereo", true, 16, 2, 48000, FourCC("lpcm"), 1},
      {"16-bit big-endian mono", false, 16, 1, 44100, FourCC("lpcm"), 1},
      {"24-bit little-endian stereo", true, 24, 2, 48000, FourCC("lpcm"), 1},
      {"32-bit big-endian stereo", false, 32, 2, 48000, FourCC("lpcm"), 1},
      {"24-bit six channels", true, 24, 6, 48000, FourCC("lpcm"), 2},
      {"16-bit stereo at 96 kHz", true, 16, 2, 96000, FourCC("lpcm"), 2},
  };
  for (const SoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one path, so the file of the previous case is removed first.
    std::filesystem::remove(path_);
    // The buffers can go because the previous writer has already finished with them.
    kept_.clear();
    QTMovieWriter& writer = StartWriter(c.rate);
    QTTrackDescription sound;
    sound.InitSound(format::kLpcm, c.littleEndian, c.bits, c.channels, c.rate);
    const uint32_t id = writer.AddTrack(sound);
    // Bytes for one sample of all channels, for example 24 / 8 * 6 = 18.
    const uint32_t frameBytes = c.bits / 8 * c.channels;
    // Together 2700 samples. The shorter last packet shows that a chunk's real length is used and
    // not that of the first.
    const uint32_t packets[] = {1000, 1000, 700};
    for (uint32_t p = 0; p < 3; ++p) {
      const auto& packet = Keep(Pattern(size_t{packets[p]} * frameBytes, 50 + p));
      writer.WriteSampleBuffer(id, packet.data(), packet.size(), packets[p], 1, p);
    }
    QTMovieReader& reader = FinishAndRead();

    ASSERT_EQ(reader.TrackCount(), 1u);
    AudioFormat format;
    ASSERT_TRUE(reader.GetAudioFormat(0, format));
    EXPECT_EQ(format.channelCount, c.channels);
    EXPECT_EQ(format.sampleRate, c.rate);
    EXPECT_EQ(format.bitsPerSample, c.bits);
    EXPECT_EQ(format.littleEndian, c.littleEndian);
    EXPECT_EQ(format.format, c.format);
    EXPECT_EQ(reader.Track(0).audio->version, c.version);
    EXPECT_EQ(reader.GetSampleCount(0), 2700u);

    // As the clip reader reads audio: from a sample time, one chunk per call.
    std::vector<uint8_t> all;
    std::vector<uint8_t> buffer(1000 * frameBytes);
    uint64_t time = 0;
    for (int call = 0; call < 3; ++call) {
      // Asks for far more samples than there are; the lookup stops at the end of the chunk, so the
      // three calls return 1000, 1000 and 700.
      const SampleLookup found = reader.LookupSample(0, time, 0xffffffffu, {buffer.data(), buffer.size(), true});
      ASSERT_EQ(found.sampleCount, packets[call]);
      EXPECT_EQ(found.byteSize, uint64_t{packets[call]} * frameBytes);
      EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + found.byteSize),
                Pattern(found.byteSize, 50 + call));
      // Each sample lasts one unit, so the count is also the time step: 0, 1000, 2000.
      time += found.sampleCount;
    }
    // Starting inside a chunk gives the rest of it.
    const SampleLookup inside = reader.LookupSample(0, 1500, 0xffffffffu, {nullptr, 0, true});
    // Time 1500 is 500 samples into the second chunk, which leaves 500. The lookup got no buffer
    // and still reports counts and sizes.
    EXPECT_EQ(inside.sampleCount, 500u);
    EXPECT_EQ(inside.byteSize, 500u * frameBytes);
    // Lets go of the file before the next case removes and rewrites it.
    reader_.reset();
  }
}

TEST_F(QtReaderRoundTrip, TimecodeAndMotionTracksBesideVideo) {
  QTMovieWriter& writer = StartWriter();
  QTTrackDescription video;
  video.InitVideo(FourCC("ktrx"), 64, 32, 24000);
  const uint32_t videoId = writer.AddTrack(video);
  QTTrackDescription timecode;
  // The final true comes back as bit 0 of the description's flags.
  timecode.InitTimecode(0, 24000, 1001, true);
  const uint32_t timecodeId = writer.AddTrack(timecode);
  QTTrackDescription motion;
  const std::string name(MotionDataTrack::kKeyNames[0]);
  motion.InitTimedMetadata({{MotionDataTrack::kLocalKeyIds[0], MotionDataTrack::kKeyNamespace, name,
                             MotionDataTrack::kDataTypeNamespaceByName, name}},
                           1000);
  const uint32_t motionId = writer.AddTrack(motion);

  const auto& frame = Keep(Pattern(600, 1));
  writer.WriteTimedSample(videoId, frame.data(), frame.size(), 0, 1001, 0, 1);
  std::vector<uint8_t> number(4);
  // 86400 is 0x00015180, four different bytes, so a wrong byte order would show.
  StoreU32BE(number.data(), 86400);
  const auto& tc = Keep(number);
  writer.WriteTimedSample(timecodeId, tc.data(), tc.size(), 0, 1, 0, 2);
  constexpr uint32_t kMotionSamples = 50;
  for (uint32_t i = 0; i < kMotionSamples; ++i) {
    // A stored sample is 20 bytes: its own size, the key id, then three floats, all big-endian.
    std::vector<uint8_t> sample(MotionDataTrack::kStoredSampleSize);
    StoreU32BE(&sample[0], MotionDataTrack::kStoredSampleSize);
    StoreU32BE(&sample[4], MotionDataTrack::kLocalKeyIds[0]);
    // Steps of a quarter are exact in binary, so the values can be compared for equality. Sample
    // index 7 holds 7.0, 7.25 and 7.5.
    for (uint32_t f = 0; f < 3; ++f) StoreF32BE(&sample[8 + 4 * f], float(i) + 0.25f * float(f));
    const auto& kept = Keep(sample);
    writer.WriteTimedSample(motionId, kept.data(), kept.size(), i, 1, 0, 100 + i);
  }
  QTMovieReader& reader = FinishAndRead();

  ASSERT_EQ(reader.TrackCount(), 3u);
  EXPECT_EQ(reader.GetTrackType(1), QTTrackType::Timecode);
  const TimecodeSampleDescription& description = *reader.Track(1).timecode;
  EXPECT_EQ(description.numberOfFrames, 24);
  EXPECT_EQ(description.flags & 1, 1u);
  EXPECT_EQ(description.frameDuration, 1001u);
  uint8_t value[4];
  // Reads one sample of track 1, starting at sample 1: tracks count from 0, samples from 1.
  ASSERT_EQ(reader.ReadSampleData(1, 1, 1, value, sizeof value).byteSize, 4u);
  EXPECT_EQ(LoadU32BE(value), 86400u);

  EXPECT_EQ(reader.GetTrackType(2), QTTrackType::TimedMetadata);
  const TimedMetadataKeyList& keys = *reader.Track(2).timedMetadata;
  ASSERT_EQ(keys.keys.size(), 1u);
  EXPECT_EQ(keys.keys[0].localKeyId, MotionDataTrack::kLocalKeyIds[0]);
  EXPECT_EQ(keys.keys[0].datatypeNamespace, 1u);
  EXPECT_EQ(keys.keys[0].datatypeText, name);
  EXPECT_EQ(reader.GetSampleCount(2), kMotionSamples);
  EXPECT_EQ(reader.GetMediaTimeScale(2), 1000u);

  // As motion is read: aligned reads from sample 1 until every sample came.
  std::vector<uint8_t> buffer(kMotionSamples * 20 + 2 * reader.GetSectorSize());
  // The buffer has two sectors more than the 1000 bytes of samples, because an aligned read may
  // begin before the first wanted byte and end after the last.
  uint32_t next = 1;
  while (next <= kMotionSamples) {
    const AlignedSampleRange range = reader.ReadSamplesAligned(2, next, kMotionSamples - next + 1, buffer.data(), buffer.size());
    // Also keeps the loop from running forever, since next moves on only by the samples returned.
    ASSERT_GT(range.sampleCount, 0u);
    for (uint32_t s = 0; s < range.sampleCount; ++s) {
      // The read starts on an aligned position, so the first wanted sample lies lead bytes into
      // the buffer.
      const uint8_t* sample = buffer.data() + range.lead + s * 20;
      EXPECT_EQ(LoadU32BE(sample + 4), MotionDataTrack::kLocalKeyIds[0]);
      // Checks the third float. Sample number next + s was written with i one lower, and 0.25 * 2
      // adds the 0.5.
      EXPECT_EQ(LoadF32BE(sample + 8 + 4 * 2), float(next + s - 1) + 0.5f);
    }
    next += range.sampleCount;
  }
  EXPECT_EQ(kestrix::test::WalkMovie(reader, 100).refusals, 0u);
}

TEST_F(QtReaderRoundTrip, LateFirstSampleLeavesAnEmptyEditBeforeTheMedia) {
  // The movie scale is coarser than the media scale: one movie unit is 24000 / 600 = 40 media
  // units. Edit lengths are stored in movie units.
  QTMovieWriter& writer = StartWriter(600);
  QTTrackDescription video;
  video.InitVideo(FourCC("ktrx"), 64, 32, 24000);
  const uint32_t id = writer.AddTrack(video);
  for (uint32_t i = 0; i < 4; ++i) {
    const auto& frame = Keep(Pattern(100, i));
    // The first sample starts at 24000, one second in, which is 600 movie units of empty edit.
    writer.WriteTimedSample(id, frame.data(), frame.size(), 24000 + int64_t{i} * 1000, 1000, 0, i);
  }
  QTMovieReader& reader = FinishAndRead();
  ASSERT_EQ(reader.TrackCount(), 1u);
  const SampleLookup gap = reader.LookupSample(0, 100, 1);
  // Index -1 means that no sample is shown at this time. The duration is that of the whole gap, in
  // media units, although the lookup was at 100.
  EXPECT_EQ(gap.sampleIndex, -1);
  EXPECT_EQ(gap.duration, 24000u);
  for (uint32_t i = 0; i < 4; ++i) {
    const SampleLookup found = reader.LookupSample(0, 24000 + uint64_t{i} * 1000, 1);
    EXPECT_EQ(found.sampleIndex, i + 1);
    EXPECT_EQ(found.presentationTime, 24000u + i * 1000);
  }
  // The media ends at 28000, and 40 more is one whole movie unit beyond it.
  EXPECT_EQ(reader.LookupSample(0, 24000 + 4000 + 40, 1).sampleIndex, -1) << "past the last edit";
}

TEST_F(QtReaderRoundTrip, CompositionOffsetsAndSyncSamplesOrderThePresentation) {
  QTMovieWriter& writer = StartWriter();
  QTTrackDescription video;
  video.InitVideo(FourCC("ktrx"), 64, 32, 24000);
  video.composition_offsets = true;
  const uint32_t id = writer.AddTrack(video);
  // Decode order I P B B, twice; shown I B B P (the B frames have negative offsets).
  const int64_t shown[] = {0, 3000, 1000, 2000, 4000, 7000, 5000, 6000};
  for (uint32_t i = 0; i < 8; ++i) {
    const auto& frame = Keep(Pattern(50, i));
    const QTSamplePart part{frame.data(), frame.size()};
    // Decode time rises evenly while shown[i] jumps, giving offsets of 0, 2000, -1000, -1000 in
    // each group of four. Samples 1 and 5 are marked as sync samples.
    writer.WriteSampleParts(id, &part, 1, int64_t{i} * 1000, shown[i], 1000, i % 4 == 0 ? 1 : 0, i);
  }
  QTMovieReader& reader = FinishAndRead();
  ASSERT_EQ(reader.TrackCount(), 1u);
  ASSERT_TRUE(reader.Track(0).compositionOffsets.Present());
  // A file without this table means that every sample is a sync sample, so it has to be there when
  // only some are.
  ASSERT_TRUE(reader.Track(0).syncSamples.Present());
  for (uint32_t i = 0; i < 8; ++i) {
    const uint64_t time = uint64_t(shown[i]);
    const SampleLookup found = reader.LookupSample(0, time, 1);
    // Lookup goes by presentation time but answers with the number in decode order: time 1000
    // belongs to i = 2, sample 3.
    EXPECT_EQ(found.sampleIndex, i + 1) << "time " << time;
    EXPECT_EQ(found.presentationTime, time);
  }
}

TEST_F(QtReaderRoundTrip, MetadataItemsKeepTheirKeysTypesAndValues) {
  QTMovieWriter& writer = StartWriter();
  QTTrackDescription video;
  video.InitVideo(FourCC("ktrx"), 64, 32, 24000);
  writer.AddTrack(video);
  const char camera[] = "KX-One";
  // The length is given separately and leaves out the closing zero.
  writer.SetMetadataItem("camera_type", data_type::kUtf8, camera, 6);
  const uint8_t generation[2] = {0, 2};
  writer.SetMetadataItem("viewing_hvngen", data_type::kU16BE, generation, 2);
  const char replaced[] = "KX-Two";
  // Setting a key again replaces its value and keeps its place, so camera_type is listed once and
  // still comes first.
  writer.SetMetadataItem("camera_type", data_type::kUtf8, replaced, 6);
  QTMovieReader& reader = FinishAndRead();

  std::vector<std::string> names;
  std::vector<std::string> values;
  for (auto items = reader.BeginMetadataItems(); !items.IsEnd(); items.Next()) {
    char name[64];
    items.GetName(name, sizeof name);
    names.push_back(name);
    std::string value(items.ValueSize(), '\0');
    ASSERT_EQ(reader.ReadAt(items.ValuePosition(), value.data(), value.size()), value.size());
    values.push_back(value);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"camera_type", "viewing_hvngen"}));
  // The length 2 is needed because the value starts with a zero byte, which would otherwise end
  // the string at once.
  EXPECT_EQ(values, (std::vector<std::string>{"KX-Two", std::string("\0\2", 2)}));
}

}  // namespace
