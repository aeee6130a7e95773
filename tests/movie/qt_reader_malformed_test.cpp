// Hostile and damaged movie files: every refusal ends in a clean exception or
// a dropped track, never in a read outside the file's structures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "movie/qtmovie/movie_layout.h"
#include "movie/qtmovie/qt_movie_reader.h"
#include "movie/qtmovie/qt_reader_messages.h"
#include "support/qt_reader_movie_builder.h"
#include "support/qt_reader_walk.h"
#include "support/temp_directory.h"

namespace {

using namespace kestrix::test;
using HVNQTMovie::QTMovieReader;
using HVNQTMovie::QTTrackType;
namespace message = HVNQTMovie::ReaderMessage;

// Position of the size field of the n-th atom of that type at or after from.
size_t FindAtom(const ByteVector& bytes, const char (&type)[5], size_t from = 0, int nth = 0) {
  for (size_t i = std::max<size_t>(from, 4); i + 4 <= bytes.size(); ++i) {
    if (std::memcmp(&bytes[i], type, 4) == 0 && nth-- == 0) return i - 4;
  }
  throw std::logic_error(std::string("no atom ") + type);
}

void PutU32(ByteVector& bytes, size_t at, uint32_t v) {
  bytes[at] = uint8_t(v >> 24);
  bytes[at + 1] = uint8_t(v >> 16);
  bytes[at + 2] = uint8_t(v >> 8);
  bytes[at + 3] = uint8_t(v);
}

TestMovie VideoAndAudio() {
  TestMovie movie;
  movie.tracks = {VideoTrack(6, 200), AudioTrack(SoundEntryV1("sowt", 2, 16, 48000, 4), 48000, 3000, 1000, 4)};
  movie.tracks[1].samplesPerChunk = {1000, 500};  // two "stsc" runs
  return movie;
}

class QtReaderMalformed : public ::testing::Test {
 protected:
  std::string Write(const ByteVector& bytes) {
    const std::string path = dir_.File("clip" + std::to_string(++files_) + ".ktrx");
    WriteFile(path, bytes);
    return path;
  }
  TempDirectory dir_;
  int files_ = 0;
};

struct PatchCase {
  const char* name;
  std::function<void(ByteVector&, size_t moov)> patch;
  std::vector<QTTrackType> tracksLeft;
};

// Patches in the audio track (the second "trak") leave the video track alone.
size_t AudioTrak(const ByteVector& b, size_t moov) { return FindAtom(b, "trak", moov, 1); }

TEST_F(QtReaderMalformed, DropsTracksWhoseTablesWouldDivideByZeroOrOverrun) {
  const BuiltMovie built = BuildMovie(VideoAndAudio());
  const std::vector<QTTrackType> videoOnly = {QTTrackType::Video};
  const std::vector<QTTrackType> both = {QTTrackType::Video, QTTrackType::Audio};
  const PatchCase cases[] = {
      {"untouched", [](ByteVector&, size_t) {}, both},
      {"stts delta 0", [](ByteVector& b, size_t m) { PutU32(b, FindAtom(b, "stts", AudioTrak(b, m)) + 20, 0); },
       videoOnly},
      {"stts count past its payload",
       [](ByteVector& b, size_t m) { PutU32(b, FindAtom(b, "stts", AudioTrak(b, m)) + 12, 2); }, videoOnly},
      {"stts total beyond 32-bit sample numbers",
       [](ByteVector& b, size_t m) { PutU32(b, FindAtom(b, "stts", AudioTrak(b, m)) + 16, 0xffffffffu); },
       videoOnly},
      {"stts empty", [](ByteVector& b, size_t m) { PutU32(b, FindAtom(b, "stts", AudioTrak(b, m)) + 12, 0); },
       videoOnly},
      {"stsc samples per chunk 0",
       [](ByteVector& b, size_t m) { PutU32(b, FindAtom(b, "stsc", AudioTrak(b, m)) + 20, 0); }, videoOnly},
      {"stsc first chunk 0", [](ByteVector& b, size_t m) { PutU32(b, FindAtom(b, "stsc", AudioTrak(b, m)) + 16, 0); },
       videoOnly},
      {"stsc first chunks not increasing",
       [](ByteVector& b, size_t m) { PutU32(b, FindAtom(b, "stsc", AudioTrak(b, m)) + 28, 1); }, videoOnly},
      {"stsc count past its payload",
       [](ByteVector& b, size_t m) { PutU32(b, FindAtom(b, "stsc", AudioTrak(b, m)) + 12, 1000); }, videoOnly},
      {"co64 count past its payload",
       [](ByteVector& b, size_t m) { PutU32(b, FindAtom(b, "co64", AudioTrak(b, m)) + 12, 0x20000000); }, videoOnly},
      {"no chunk offsets", [](ByteVector& b, size_t m) { std::memcpy(&b[FindAtom(b, "co64", AudioTrak(b, m)) + 4], "xxxx", 4); },
       videoOnly},
      {"stsz table count past its payload",
       [](ByteVector& b, size_t m) {
         const size_t stsz = FindAtom(b, "stsz", AudioTrak(b, m));
         PutU32(b, stsz + 12, 0);  // no constant size: a table of 3000 entries is claimed
       },
       videoOnly},
      {"mdhd time scale 0", [](ByteVector& b, size_t m) { PutU32(b, FindAtom(b, "mdhd", AudioTrak(b, m)) + 20, 0); },
       videoOnly},
      {"mdhd version 2", [](ByteVector& b, size_t m) { b[FindAtom(b, "mdhd", AudioTrak(b, m)) + 8] = 2; }, videoOnly},
      {"tkhd version 2", [](ByteVector& b, size_t m) { b[FindAtom(b, "tkhd", AudioTrak(b, m)) + 8] = 2; }, videoOnly},
      {"two sample entries", [](ByteVector& b, size_t m) { PutU32(b, FindAtom(b, "stsd", AudioTrak(b, m)) + 12, 2); },
       videoOnly},
      {"sound description version 3",
       [](ByteVector& b, size_t m) { b[FindAtom(b, "stsd", AudioTrak(b, m)) + 16 + 17] = 3; }, videoOnly},
      {"unknown handler", [](ByteVector& b, size_t m) { std::memcpy(&b[FindAtom(b, "hdlr", AudioTrak(b, m)) + 16], "abcd", 4); },
       videoOnly},
      {"sample entry cut short by its stsd",
       [](ByteVector& b, size_t m) {
         const size_t stsd = FindAtom(b, "stsd", AudioTrak(b, m));
         PutU32(b, stsd, 8 + 8 + 20);  // the next atom starts inside the entry
       },
       videoOnly},
      {"trak running past moov", [](ByteVector& b, size_t m) { PutU32(b, AudioTrak(b, m), 0x7fffffff); }, videoOnly},
      {"trak of size 4", [](ByteVector& b, size_t m) { PutU32(b, AudioTrak(b, m), 4); }, videoOnly},
      {"trak of size 0", [](ByteVector& b, size_t m) { PutU32(b, AudioTrak(b, m), 0); }, videoOnly},
  };
  for (const PatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVector bytes = built.bytes;
    c.patch(bytes, built.moovOffset);
    QTMovieReader reader;
    ASSERT_NO_THROW(reader.Open(Write(bytes)));
    std::vector<QTTrackType> types;
    for (size_t t = 0; t < reader.TrackCount(); ++t) types.push_back(reader.GetTrackType(t));
    EXPECT_EQ(types, c.tracksLeft);
    WalkMovie(reader, 5000);
  }
}

TEST_F(QtReaderMalformed, EditListsNeedAMovieTimeScaleAndValidMediaTimes) {
  TestMovie movie = VideoAndAudio();
  movie.tracks[1].edits = {{600, 0}};
  BuiltMovie built = BuildMovie(movie);
  {
    ByteVector bytes = built.bytes;
    PutU32(bytes, FindAtom(bytes, "mvhd", built.moovOffset) + 20, 0);
    QTMovieReader reader;
    reader.Open(Write(bytes));
    ASSERT_EQ(reader.TrackCount(), 1u);  // the edited track cannot be placed
    EXPECT_EQ(reader.GetTrackType(0), QTTrackType::Video);
  }
  {
    ByteVector bytes = built.bytes;
    PutU32(bytes, FindAtom(bytes, "elst", built.moovOffset) + 20, uint32_t(-2));
    QTMovieReader reader;
    reader.Open(Write(bytes));
    EXPECT_EQ(reader.TrackCount(), 1u);
  }
}

TEST_F(QtReaderMalformed, MovieLevelFaultsFailTheOpenWithTheirTexts) {
  TestMovie movie = VideoAndAudio();
  movie.metadata = {{"camera_type", 1, {'K'}}};
  const BuiltMovie built = BuildMovie(movie);
  struct Case {
    const char* name;
    std::function<ByteVector(ByteVector)> patch;
    const char* text;
  } cases[] = {
      {"second mvhd",
       [&](ByteVector b) {
         const size_t mvhd = FindAtom(b, "mvhd", built.moovOffset);
         std::memcpy(&b[FindAtom(b, "trak", built.moovOffset) + 4], "mvhd", 4);
         (void)mvhd;
         return b;
       },
       message::kSecondMvhd},
      {"no mvhd",
       [&](ByteVector b) {
         std::memcpy(&b[FindAtom(b, "mvhd", built.moovOffset) + 4], "mvhX", 4);
         return b;
       },
       message::kNoMvhd},
      {"mvhd version 2",
       [&](ByteVector b) {
         b[FindAtom(b, "mvhd", built.moovOffset) + 8] = 2;
         return b;
       },
       message::kAtomVersion},
      {"mvhd too short",
       [&](ByteVector b) {
         // Shrink mvhd to 40 bytes and cover the rest with a "free" atom.
         const size_t mvhd = FindAtom(b, "mvhd", built.moovOffset);
         PutU32(b, mvhd, 40);
         PutU32(b, mvhd + 40, 108 - 40);
         std::memcpy(&b[mvhd + 44], "free", 4);
         return b;
       },
       message::kMvhdRead},
      {"no keys",
       [&](ByteVector b) {
         std::memcpy(&b[FindAtom(b, "keys", built.moovOffset) + 4], "xxxx", 4);
         return b;
       },
       message::kMissingKeys},
      {"no ilst",
       [&](ByteVector b) {
         std::memcpy(&b[FindAtom(b, "ilst", built.moovOffset) + 4], "xxxx", 4);
         return b;
       },
       message::kMissingIlst},
      {"key count past its payload",
       [&](ByteVector b) {
         PutU32(b, FindAtom(b, "keys", built.moovOffset) + 12, 1000);
         return b;
       },
       message::kIncompleteAtom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTMovieReader reader;
    try {
      reader.Open(Write(c.patch(built.bytes)));
      ADD_FAILURE() << "opened";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

TEST_F(QtReaderMalformed, TopLevelSizesThatEndTheWalkGiveNoTracks) {
  const BuiltMovie built = BuildMovie(VideoAndAudio());
  ByteWriter wrapping;
  wrapping.U32(1).Code("free").U64(~uint64_t{0} - 7);
  ByteWriter tiny;
  tiny.U32(5).Code("free");
  const ByteVector cases[] = {
      Concat({ByteVector(8, 0), built.bytes}),                        // size 0 first
      Concat({wrapping.Get(), built.bytes}),                           // 64-bit size that would wrap
      Concat({tiny.Get(), built.bytes}),                               // size below its header
      ByteVector(built.bytes.begin(), built.bytes.begin() + built.moovOffset + 100),  // moov cut short
      ByteVector{0, 0, 0},                                             // shorter than a header
      ByteVector{},
  };
  for (const ByteVector& bytes : cases) {
    QTMovieReader reader;
    ASSERT_NO_THROW(reader.Open(Write(bytes)));
    EXPECT_EQ(reader.TrackCount(), 0u);
  }
}

TEST_F(QtReaderMalformed, TimedMetadataKeysOutsideTheirLimitsDropTheTrack) {
  const std::string longName(257, 'k');
  const MebxKey keys[] = {
      {"mogy", "name", "mdta"},            // key namespace other than "fiel" or "mdat"
      {"mogy", longName},                  // key value over 256 bytes
      {"mogy", "name", "fiel", 0, 99},     // unsupported well-known type
      {"mogy", "name", "fiel", 7},         // unknown datatype namespace
  };
  for (const MebxKey& key : keys) {
    TestMovie movie;
    movie.tracks = {VideoTrack(2, 100), MotionTrack("mogy", "x", 3)};
    movie.tracks[1].sampleEntry = MebxEntry({key});
    QTMovieReader reader;
    reader.Open(Write(BuildMovie(movie).bytes));
    EXPECT_EQ(reader.TrackCount(), 1u);
  }
  TestMovie accepted;
  accepted.tracks = {MotionTrack("moac", "acc", 3)};
  accepted.tracks[0].sampleEntry = MebxEntry({{"moac", "acc", "mdat", 0, 23}});
  QTMovieReader reader;
  reader.Open(Write(BuildMovie(accepted).bytes));
  ASSERT_EQ(reader.TrackCount(), 1u);
  EXPECT_EQ(reader.Track(0).timedMetadata->keys.at(0).wellKnownType, 23u);
}

TEST_F(QtReaderMalformed, MetadataItemsThatBreakTheirBoundsAreRefused) {
  TestMovie movie;
  movie.tracks = {VideoTrack(1, 100)};
  movie.metadata = {{"first", 77, {0, 0, 0, 1}}, {"second", 1, {'a', 'b'}}};
  const BuiltMovie built = BuildMovie(movie);
  const size_t ilst = FindAtom(built.bytes, "ilst", built.moovOffset);
  const size_t keys = FindAtom(built.bytes, "keys", built.moovOffset);
  const size_t item = ilst + 8;
  struct Case {
    const char* name;
    std::function<void(ByteVector&)> patch;
    const char* text;
  } cases[] = {
      {"key index 0", [&](ByteVector& b) { PutU32(b, item + 4, 0); }, message::kMetadataKeyIndex},
      {"key index past the keys", [&](ByteVector& b) { PutU32(b, item + 4, 3); }, message::kMetadataKeyIndex},
      {"item shorter than its header", [&](ByteVector& b) { PutU32(b, item, 20); }, message::kIncompleteAtom},
      {"item past the ilst", [&](ByteVector& b) { PutU32(b, item, 4000); }, message::kIncompleteAtom},
      {"data atom shorter than its header", [&](ByteVector& b) { PutU32(b, item + 8, 12); }, message::kIncompleteAtom},
      {"u32 value of another width",
       [&](ByteVector& b) { PutU32(b, item + 16, 76); },  // type u16, four bytes stored
       message::kMetadataValueSize},
      {"key entry shorter than its header", [&](ByteVector& b) { PutU32(b, keys + 16, 4); }, message::kIncompleteAtom},
      {"key entry past the keys", [&](ByteVector& b) { PutU32(b, keys + 16, 500); }, message::kIncompleteAtom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVector bytes = built.bytes;
    c.patch(bytes);
    QTMovieReader reader;
    reader.Open(Write(bytes));
    try {
      for (auto items = reader.BeginMetadataItems(); !items.IsEnd(); items.Next()) {
        char name[32];
        items.GetName(name, sizeof name);
      }
      ADD_FAILURE() << "walked";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

// Every truncation of a clip with all track kinds, and every byte of its movie
// header set to 0x00 and 0xFF in turn: the open and a full walk end cleanly.
TEST_F(QtReaderMalformed, TruncatedAndCorruptedClipsNeverMisbehave) {
  TestMovie movie;
  movie.tracks = {VideoTrack(12, 150), AudioTrack(SoundEntryV1("in24", 2, 16, 48000, 6, WaveWithEnda(true)), 48000, 200, 64, 6),
                  TimecodeTrack(24000, 1001),
                  MotionTrack("mogy", std::string(HVNQTMovie::MotionDataTrack::kKeyNames[0]), 30)};
  movie.tracks[0].compositionOffsets.assign(12, 0);
  movie.tracks[0].compositionOffsets[2] = 2002;
  movie.tracks[0].syncSamples = {1, 7};
  movie.tracks[0].edits = {{100, -1}, {400, 0}};
  movie.metadata = {{"camera_type", 1, {'K', 'X'}}, {"analog_gain", 23, {0, 0, 0, 0}}};
  const BuiltMovie built = BuildMovie(movie);
  const std::string path = dir_.File("damaged.ktrx");

  auto openAndWalk = [&](const ByteVector& bytes) {
    WriteFile(path, bytes);
    QTMovieReader reader;
    try {
      reader.Open(path);
    } catch (const std::exception&) {
      return;
    }
    WalkMovie(reader, 300);
  };

  for (size_t length = 0; length <= built.bytes.size(); length += (length < built.moovOffset ? 509 : 1)) {
    openAndWalk(ByteVector(built.bytes.begin(), built.bytes.begin() + length));
  }
  for (size_t at = built.moovOffset; at < built.bytes.size(); ++at) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
      ByteVector bytes = built.bytes;
      bytes[at] = value;
      openAndWalk(bytes);
    }
  }
  // The undamaged clip reads completely.
  WriteFile(path, built.bytes);
  QTMovieReader reader;
  reader.Open(path);
  ASSERT_EQ(reader.TrackCount(), 4u);
  const WalkCounts counts = WalkMovie(reader, 300);
  EXPECT_EQ(counts.refusals, 0u);
  EXPECT_EQ(counts.metadataItems, 2u);
}

}  // namespace
