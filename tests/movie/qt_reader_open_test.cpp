// Opening movie files: which tracks are kept, what their sample descriptions
// say, extension atoms, header versions and the metadata items.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"
#include "movie/qtmovie/qt_movie_reader.h"
#include "support/qt_reader_movie_builder.h"
#include "support/temp_directory.h"

namespace {

using namespace kestrix::test;
using HVNQTMovie::FourCC;
using HVNQTMovie::QTMovieReader;
using HVNQTMovie::QTTrackType;

// Fixture for movies built in memory: each test describes a TestMovie or raw bytes, and Open puts
// them on disk so that the reader works on a real file.
class QtReaderOpen : public ::testing::Test {
 protected:
  // Every call writes a new file, clip1, clip2 and so on, and replaces the reader. A reference
  // from an earlier call dangles after the next one, so loops must fetch it again on each pass.
  QTMovieReader& Open(const ByteVector& bytes) {
    const std::string path = dir_.File("clip" + std::to_string(++files_) + ".ktrx");
    WriteFileBytes(path, bytes);
    reader_ = std::make_unique<QTMovieReader>();
    reader_->Open(path);
    return *reader_;
  }
  QTMovieReader& Open(const TestMovie& movie) { return Open(BuildMovie(movie).bytes); }

  TempDirectory dir_;
  int files_ = 0;
  // Declared after dir_, so it is destroyed first and the reader is gone before the directory
  // object.
  std::unique_ptr<QTMovieReader> reader_;
};

TEST_F(QtReaderOpen, KeepsEveryTrackKindInOrder) {
  TestMovie movie;
  movie.tracks = {VideoTrack(5, 1000), AudioTrack(SoundEntryV1("sowt", 2, 16, 48000, 4), 48000, 4000, 1000, 4),
                  TimecodeTrack(24000, 1001),
                  MotionTrack("mogy", std::string(HVNQTMovie::MotionDataTrack::kKeyNames[0]), 10)};
  // An odd little number, so that the trackWidth check below can only pass if the value came from
  // this track's header.
  movie.tracks[2].tkhdWidth = 7;
  QTMovieReader& reader = Open(movie);

  ASSERT_EQ(reader.TrackCount(), 4u);
  EXPECT_EQ(reader.GetTrackType(0), QTTrackType::Video);
  EXPECT_EQ(reader.GetTrackType(1), QTTrackType::Audio);
  EXPECT_EQ(reader.GetTrackType(2), QTTrackType::Timecode);
  EXPECT_EQ(reader.GetTrackType(3), QTTrackType::TimedMetadata);
  EXPECT_EQ(reader.GetSampleCount(0), 5u);
  EXPECT_EQ(reader.GetSampleCount(1), 4000u);
  EXPECT_EQ(reader.GetMediaTimeScale(1), 48000u);
  // Five frames of 1001 units each, 5005 in the movie's scale of 24000.
  EXPECT_EQ(reader.Track(0).trackDuration, 5u * 1001);
  EXPECT_EQ(reader.GetMovieHeader().timeScale, 24000u);
  EXPECT_EQ(reader.GetMovieHeader().nextTrackId, 5u);

  HVNQTMovie::VideoFormat video;
  ASSERT_TRUE(reader.GetVideoFormat(0, video));
  EXPECT_EQ(video.format, FourCC("kxr1"));
  EXPECT_EQ(video.width, 1920u);
  EXPECT_EQ(video.height, 1080u);
  // A track of another kind and an index past the last track both give false, not an exception.
  EXPECT_FALSE(reader.GetVideoFormat(1, video));
  EXPECT_FALSE(reader.GetVideoFormat(9, video));

  const auto& timecode = *reader.Track(2).timecode;
  // 24000 / 1001 is about 23.98 frames a second, which is counted as 24 whole frames.
  EXPECT_EQ(timecode.numberOfFrames, 24);
  EXPECT_EQ(timecode.frameDuration, 1001u);
  EXPECT_EQ(timecode.timeScale, 24000u);
  EXPECT_EQ(timecode.trackWidth, 7u);
  EXPECT_EQ(timecode.mediaTimeScale, 24000u);

  const auto& keys = reader.Track(3).timedMetadata->keys;
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].localKeyId, FourCC("mogy"));
  EXPECT_EQ(keys[0].keyNamespace, FourCC("fiel"));
  EXPECT_EQ(keys[0].datatypeNamespace, 1u);
  EXPECT_EQ(keys[0].datatypeText, HVNQTMovie::MotionDataTrack::kKeyNames[0]);
  // The track stores the key name twice, as the key's value and as its data type, and both copies
  // must come back.
  EXPECT_EQ(keys[0].keyValue, keys[0].datatypeText);
}

// One sound sample entry and what the reader should report for it. The reported format names a
// family, not the stored code: signed integers become lpcm, unsigned ones "raw " and floats fl32,
// even at 64 bits.
struct AudioCase {
  const char* name;
  ByteVector entry;
  uint32_t channels, rate, bits;
  bool littleEndian;
  uint32_t format;
};

TEST_F(QtReaderOpen, NormalisesEverySoundDescription) {
  // In the v1 rows the entry says 16 bits, but the last number, bytes per frame, decides: 6 bytes
  // over 2 channels is 3 bytes, so 24 bits. Without an enda atom, or with enda zero, in24 and in32
  // are big-endian. The v2 rows take sign, float and byte order from the flags: 12 and 14 differ
  // only in the bit that makes the samples big-endian.
  const AudioCase cases[] = {
      {"v0 twos", SoundEntryV0("twos", 2, 16, 44100), 2, 44100, 16, false, FourCC("lpcm")},
      {"v0 sowt", SoundEntryV0("sowt", 1, 16, 48000), 1, 48000, 16, true, FourCC("lpcm")},
      {"v0 raw", SoundEntryV0("raw ", 1, 8, 8000), 1, 8000, 8, true, FourCC("raw ")},
      {"v1 sowt bits from bytes per frame", SoundEntryV1("sowt", 2, 16, 48000, 4), 2, 48000, 16, true,
       FourCC("lpcm")},
      {"v1 in24 without enda", SoundEntryV1("in24", 2, 16, 48000, 6), 2, 48000, 24, false, FourCC("lpcm")},
      {"v1 in24 little-endian", SoundEntryV1("in24", 2, 16, 48000, 6, WaveWithEnda(true)), 2, 48000, 24, true,
       FourCC("lpcm")},
      {"v1 in32 enda zero", SoundEntryV1("in32", 1, 16, 44100, 4, WaveWithEnda(false)), 1, 44100, 32, false,
       FourCC("lpcm")},
      {"v1 fl64", SoundEntryV1("fl64", 1, 16, 48000, 8, WaveWithEnda(true)), 1, 48000, 64, true, FourCC("fl32")},
      {"v2 lpcm signed little", SoundEntryV2("lpcm", 6, 24, 48000.0, 12, 18), 6, 48000, 24, true, FourCC("lpcm")},
      {"v2 lpcm signed big", SoundEntryV2("lpcm", 8, 16, 96000.0, 14, 16), 8, 96000, 16, false, FourCC("lpcm")},
      {"v2 lpcm float", SoundEntryV2("lpcm", 4, 32, 44100.0, 1, 16), 4, 44100, 32, true, FourCC("fl32")},
      {"v2 lpcm unsigned", SoundEntryV2("lpcm", 3, 8, 22050.0, 0, 3), 3, 22050, 8, true, FourCC("raw ")},
  };
  for (const AudioCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestMovie movie;
    movie.tracks = {AudioTrack(c.entry, c.rate, 100, 50, 4)};
    QTMovieReader& reader = Open(movie);
    HVNQTMovie::AudioFormat audio;
    ASSERT_TRUE(reader.GetAudioFormat(0, audio));
    EXPECT_EQ(audio.channelCount, c.channels);
    EXPECT_EQ(audio.sampleRate, c.rate);
    EXPECT_EQ(audio.bitsPerSample, c.bits);
    EXPECT_EQ(audio.littleEndian, c.littleEndian);
    EXPECT_EQ(audio.format, c.format);
  }
}

TEST_F(QtReaderOpen, SoundRateThatNoIntegerHoldsDropsTheTrack) {
  // NaN is listed because it fails every ordered comparison, so a check for "too small or too
  // large" would let it through. 4294967296 is 2^32, one more than a uint32_t can hold. Converting
  // any of these to an integer type that cannot hold them is undefined in C++.
  for (double rate : {std::nan(""), -1.0, 1e300, 4294967296.0, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(rate);
    TestMovie movie;
    // The video track shows that only the sound track is dropped and that the open itself still
    // succeeds.
    movie.tracks = {VideoTrack(2, 100), AudioTrack(SoundEntryV2("lpcm", 6, 24, rate, 12, 18), 48000, 10, 10, 18)};
    QTMovieReader& reader = Open(movie);
    ASSERT_EQ(reader.TrackCount(), 1u);
    EXPECT_EQ(reader.GetTrackType(0), QTTrackType::Video);
  }
}

TEST_F(QtReaderOpen, FindsExtensionAtomsBehindTheSampleEntry) {
  TestMovie movie;
  movie.tracks = {VideoTrack(1, 100, 1001)};
  QTMovieReader& reader = Open(movie);
  uint8_t value[8] = {};
  // Size works both ways: it goes in as the room in value, here 8, and comes back as the payload
  // size, 4.
  uint64_t size = sizeof value;
  ASSERT_TRUE(reader.FindExtensionAtom(0, FourCC("bfdn"), size, value));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(HVNQTMovie::LoadU32BE(value), 1001u);
  size = 3;  // payload larger than the room given
  EXPECT_FALSE(reader.FindExtensionAtom(0, FourCC("bver"), size, value));
  // Restored to the full room, so the two refusals below come from the unknown atom and the
  // missing track, not from a small buffer.
  size = sizeof value;
  EXPECT_FALSE(reader.FindExtensionAtom(0, FourCC("none"), size, value));
  EXPECT_FALSE(reader.FindExtensionAtom(5, FourCC("bver"), size, value));
}

TEST_F(QtReaderOpen, ReadsVersionOneHeadersAsVersionOne) {
  TestMovie movie;
  // Version 1 headers hold 64-bit times, which moves the later fields: in mvhd the time scale sits
  // at byte 20 of the payload instead of 12. Read as version 0, the wrong bytes would be taken.
  movie.headerVersion = 1;
  movie.timeScale = 600;
  movie.tracks = {VideoTrack(3, 100)};
  movie.tracks[0].headerVersion = 1;
  // Differs from the movie's 600, so mixing up the two scales would show.
  movie.tracks[0].timeScale = 90000;
  movie.tracks[0].trackDuration = 0x12345;
  QTMovieReader& reader = Open(movie);
  EXPECT_EQ(reader.GetMovieHeader().timeScale, 600u);
  EXPECT_EQ(reader.GetMovieHeader().duration, 0x12345u);
  EXPECT_EQ(reader.GetMovieHeader().nextTrackId, 2u);
  ASSERT_EQ(reader.TrackCount(), 1u);
  EXPECT_EQ(reader.GetMediaTimeScale(0), 90000u);
  EXPECT_EQ(reader.Track(0).trackDuration, 0x12345u);
}

TEST_F(QtReaderOpen, IteratesMetadataItemsWithTheirKeyNames) {
  TestMovie movie;
  movie.tracks = {VideoTrack(1, 100)};
  // The last item has an empty value. It must still be listed, with size 0, and must not end the
  // walk.
  movie.metadata = {{"camera_type", 1, {'K', 'X', '1'}},
                    {"viewing_hvngen", 76, {0, 3}},
                    {"analog_gain", 23, {0x3f, 0x80, 0, 0}},
                    {"a_rather_long_key_name", 1, {}}};
  QTMovieReader& reader = Open(movie);
  auto items = reader.BeginMetadataItems();
  std::vector<std::string> names;
  std::vector<uint64_t> sizes;
  std::vector<uint32_t> types;
  for (; !items.IsEnd(); items.Next()) {
    char name[64];
    const size_t length = items.GetName(name, sizeof name);
    // The returned length counts the closing zero: "camera_type" has 11 characters and gives 12.
    EXPECT_EQ(length, std::strlen(name) + 1);
    names.push_back(name);
    sizes.push_back(items.ValueSize());
    types.push_back(items.DataType());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"camera_type", "viewing_hvngen", "analog_gain", "a_rather_long_key_name"}));
  EXPECT_EQ(sizes, (std::vector<uint64_t>{3, 2, 4, 0}));
  EXPECT_EQ(types, (std::vector<uint32_t>{1, 76, 23, 1}));

  auto first = reader.BeginMetadataItems();
  char value[3];
  // ValuePosition is a position in the file, so the value is fetched with ReadAt and not through
  // the iterator.
  ASSERT_EQ(reader.ReadAt(first.ValuePosition(), value, 3), 3u);
  EXPECT_EQ(std::string(value, 3), "KX1");
  char small[4];
  // A name that does not fit is cut and still closed: 4 bytes hold "cam" and the zero, 1 byte
  // holds just the zero. With no room at all the result is 0.
  EXPECT_EQ(first.GetName(small, sizeof small), 4u);
  EXPECT_STREQ(small, "cam");
  EXPECT_EQ(first.GetName(small, 1), 1u);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(first.GetName(small, 0), 0u);
}

TEST_F(QtReaderOpen, MovieWithoutMetadataHasNoItems) {
  TestMovie movie;
  movie.tracks = {VideoTrack(1, 100)};
  // The iterator starts at its end, so callers can loop without first asking whether there is
  // metadata.
  EXPECT_TRUE(Open(movie).BeginMetadataItems().IsEnd());
}

TEST_F(QtReaderOpen, TakesTheSectorSizeFromTheFilesFileSystem) {
  TestMovie movie;
  movie.tracks = {VideoTrack(1, 100)};
  QTMovieReader& reader = Open(movie);
  EXPECT_EQ(reader.GetSectorSize(), reader.GetFile().SectorSize());
  // Builds the movie a second time just for its size, which relies on BuildMovie giving the same
  // length for the same input.
  EXPECT_EQ(reader.GetFileSize(), static_cast<int64_t>(BuildMovie(movie).bytes.size()));
}

TEST_F(QtReaderOpen, SkipsTopLevelAtomsOfEitherSizeFormBeforeTheMovie) {
  TestMovie movie;
  movie.tracks = {VideoTrack(2, 100)};
  const BuiltMovie built = BuildMovie(movie);
  // Takes the moov atom, which runs to the end of the built file. Its chunk offsets no longer fit
  // once it is moved, so this test reads no samples.
  const ByteVector moov(built.bytes.begin() + built.moovOffset, built.bytes.end());
  AtomBuilder ftyp;
  ftyp.Code("qt  ").U32(0x20050300).Code("qt  ").U32(0);
  // LargeAtom uses the long form, where the 64-bit size follows the type, while ftyp uses the
  // short one. A reader that knew just the short form would not reach moov.
  const ByteVector file = Concat({Atom("ftyp", ftyp.Take()), LargeAtom("mdat", ByteVector(5000, 0)), moov});
  QTMovieReader& reader = Open(file);
  ASSERT_EQ(reader.TrackCount(), 1u);
  EXPECT_EQ(reader.MoviePosition(), file.size() - moov.size());
}

TEST_F(QtReaderOpen, MissingFileThrowsSystemError) {
  // Uses its own reader because the fixture's Open would create the file first.
  QTMovieReader reader;
  EXPECT_THROW(reader.Open(dir_.File("absent.ktrx")), std::system_error);
}

}  // namespace
