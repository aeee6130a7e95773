// Hostile and damaged movie files: every refusal ends in a clean exception or
// a dropped track, never in a read outside the file's structures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "movie/qtmovie/movie_layout.h"
#include "movie/qtmovie/qt_movie_reader.h"
#include "movie/qtmovie/qt_reader_messages.h"
#include "movie/qtmovie/qt_movie_writer.h"
#include "support/atom_builder.h"
#include "support/atom_walker.h"
#include "support/heap_allocators.h"
#include "support/memory_file.h"
#include "support/qt_reader_movie_builder.h"
#include "support/qt_reader_walk.h"
#include "support/synthetic_clip.h"
#include "support/temp_directory.h"

namespace {

using namespace kestrix::test;
using HVNQTMovie::QTMovieReader;
using HVNQTMovie::QTTrackType;
using kestrix::test::HeapHeaderAllocator;
using kestrix::test::MovieFile;
using kestrix::test::SyntheticClip;
namespace message = HVNQTMovie::ReaderMessage;

// Position of the size field of the n-th atom of that type at or after from.
size_t FindAtom(const ByteVector& bytes, const char (&type)[5], size_t from = 0, int nth = 0) {
  // The loop index stands on the type code, not on the size field, so starting no lower than 4
  // keeps i - 4 from wrapping. The count nth goes down only on a match, because && skips it
  // otherwise: nth 1 passes over the first match and returns the second. This is a plain byte
  // search that knows nothing of nesting, hence the from argument.
  for (size_t i = std::max<size_t>(from, 4); i + 4 <= bytes.size(); ++i) {
    if (std::memcmp(&bytes[i], type, 4) == 0 && nth-- == 0) return i - 4;
  }
  // A plain logic_error is not an invalid_argument, so the handlers below that expect a refusal
  // let it through. A patch naming an atom the movie lacks therefore fails the test instead of
  // passing as a refusal.
  throw std::logic_error(std::string("no atom ") + type);
}

// Stores big-endian, the byte order of atom fields, over four existing bytes. The length of the
// file does not change, so positions found earlier and the stored chunk offsets still hold.
void PutU32(ByteVector& bytes, size_t at, uint32_t v) {
  bytes[at] = uint8_t(v >> 24);
  bytes[at + 1] = uint8_t(v >> 16);
  bytes[at + 2] = uint8_t(v >> 8);
  bytes[at + 3] = uint8_t(v);
}

// The base movie of several tests: video first and audio second, an order that AudioTrak and the
// expected track lists depend on.
TestMovie VideoAndAudio() {
  TestMovie movie;
  movie.tracks = {VideoTrack(6, 200), AudioTrack(SoundEntryV1("sowt", 2, 16, 48000, 4), 48000, 3000, 1000, 4)};
  // The second run matters to the patch at offset 28 of the "stsc", which overwrites the first
  // chunk of that run.
  movie.tracks[1].samplesPerChunk = {1000, 500};  // two "stsc" runs
  return movie;
}

// Gives each test its own directory and numbers the files written there.
class QtReaderMalformed : public ::testing::Test {
 protected:
  // The counter goes up before use, giving clip1, clip2 and so on, so a loop over cases never
  // writes over the file of an earlier one.
  std::string Write(const ByteVector& bytes) {
    const std::string path = dir_.File("clip" + std::to_string(++files_) + ".ktrx");
    WriteFileBytes(path, bytes);
    return path;
  }
  TempDirectory dir_;
  int files_ = 0;
};

// One in-place edit of a built movie, and the types of the tracks that must still be there after
// the open, in file order.
struct PatchCase {
  const char* name;
  std::function<void(ByteVector&, size_t moov)> patch;
  std::vector<QTTrackType> tracksLeft;
};

// Patches in the audio track (the second "trak") leave the video track alone.
size_t AudioTrak(const ByteVector& b, size_t moov) { return FindAtom(b, "trak", moov, 1); }

// Damage confined to one track must cost that track only: the open succeeds and the video stays
// readable.
TEST_F(QtReaderMalformed, DropsTracksWhoseTablesWouldDivideByZeroOrOverrun) {
  const BuiltMovie built = BuildMovie(VideoAndAudio());
  const std::vector<QTTrackType> videoOnly = {QTTrackType::Video};
  const std::vector<QTTrackType> both = {QTTrackType::Video, QTTrackType::Audio};
  // Patch offsets count from the atom's size field: 8 bytes of header, 4 of version and flags, the
  // entry count at 12 and the first entry at 16. In "stts" that puts the sample count at 16 and
  // the delta at 20. The "co64" count 0x20000000 times 8 bytes an entry is 2^32, which becomes 0
  // in 32-bit arithmetic, so a check done in that width would let it pass.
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
         // Offset 12 holds the constant sample size and the count follows at 16. With the size at
         // 0 the 3000 samples need 3000 * 4 = 12000 bytes of table, which the atom does not have.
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
         // That is 8 bytes of atom header, 8 of version and count, and 20 of the entry. The part
         // common to sample entries takes 16, so the cut falls among the sound fields.
         PutU32(b, stsd, 8 + 8 + 20);  // the next atom starts inside the entry
       },
       videoOnly},
      {"trak running past moov", [](ByteVector& b, size_t m) { PutU32(b, AudioTrak(b, m), 0x7fffffff); }, videoOnly},
      {"trak of size 4", [](ByteVector& b, size_t m) { PutU32(b, AudioTrak(b, m), 4); }, videoOnly},
      {"trak of size 0", [](ByteVector& b, size_t m) { PutU32(b, AudioTrak(b, m), 0); }, videoOnly},
  };
  for (const PatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that patches do not add up.
    ByteVector bytes = built.bytes;
    c.patch(bytes, built.moovOffset);
    QTMovieReader reader;
    // A fault inside a track must not surface as an exception from Open; it may show only in the
    // list of tracks.
    ASSERT_NO_THROW(reader.Open(Write(bytes)));
    std::vector<QTTrackType> types;
    for (size_t t = 0; t < reader.TrackCount(); ++t) types.push_back(reader.GetTrackType(t));
    // Comparing the types in order, not just their number, shows that the damaged track is the one
    // that went.
    EXPECT_EQ(types, c.tracksLeft);
    // Walking what is left shows that dropping a track did not spoil the reader's state for the
    // others.
    WalkMovie(reader, 5000);
  }
}

// Without a movie time scale no edit list can be placed. A video track is
// shown through its edit list, so an edited one is dropped; audio, timecode
// and timed metadata are read by sample number and stay, their edit lists
// unused: a lookup by media time finds the sample at that time.
TEST_F(QtReaderMalformed, WithoutAMovieTimeScaleOnlyAnEditedVideoTrackIsDropped) {
  struct Case {
    const char* name;
    bool videoEdited;
    std::vector<QTTrackType> tracksLeft;
  } cases[] = {
      {"video unedited", false,
       {QTTrackType::Video, QTTrackType::Audio, QTTrackType::Timecode, QTTrackType::TimedMetadata}},
      {"video edited", true, {QTTrackType::Audio, QTTrackType::Timecode, QTTrackType::TimedMetadata}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMovie movie = VideoAndAudio();
    // Edit durations are counted in the movie time scale, so at 0 they cannot be converted to
    // time.
    movie.timeScale = 0;
    movie.tracks.push_back(TimecodeTrack(24000, 1001));
    movie.tracks.push_back(MotionTrack("moac", "accelerometer", 250));
    // Each edit would start its track's media at 100 if it were placed.
    for (TestTrack& track : movie.tracks) {
      // The tracks other than video are edited in both cases; only the video edit varies, so it
      // alone can explain the difference in the lists.
      if (track.handler != "vide" || c.videoEdited) track.edits = {{600, 100}};
    }
    QTMovieReader reader;
    reader.Open(Write(BuildMovie(movie).bytes));
    std::vector<QTTrackType> types;
    for (size_t t = 0; t < reader.TrackCount(); ++t) types.push_back(reader.GetTrackType(t));
    ASSERT_EQ(types, c.tracksLeft);
    // Track indexes close up when a track is dropped: audio is 1 behind the video track and 0
    // without it, with timecode and metadata right after it.
    const size_t audio = c.videoEdited ? 0 : 1;
    EXPECT_EQ(reader.GetSampleCount(audio), 3000u);
    EXPECT_EQ(reader.GetSampleCount(audio + 1), 1u);
    EXPECT_EQ(reader.GetSampleCount(audio + 2), 250u);
    // Sample numbers start at 1, so media time 0 is sample 1 and, in the metadata track, time 40
    // is sample 41. Had the edit been applied, time 0 would have led to media time 100 instead.
    EXPECT_EQ(reader.LookupSample(audio, 0, 1).sampleIndex, 1);
    EXPECT_EQ(reader.LookupSample(audio + 2, 40, 1).sampleIndex, 41);
    WalkMovie(reader, 5000);
  }
}

TEST_F(QtReaderMalformed, EditListsNeedValidMediaTimes) {
  TestMovie movie = VideoAndAudio();
  // The video track is given no edits, so the first "elst" after the start of the movie belongs to
  // the audio track.
  movie.tracks[1].edits = {{600, 0}};
  const BuiltMovie built = BuildMovie(movie);
  ByteVector bytes = built.bytes;
  // Offset 16 holds the duration of the first edit and 20 its media time. Among negative media
  // times only -1 has a meaning, an empty edit, so -2 makes the list invalid.
  PutU32(bytes, FindAtom(bytes, "elst", built.moovOffset) + 20, uint32_t(-2));
  QTMovieReader reader;
  reader.Open(Write(bytes));
  EXPECT_EQ(reader.TrackCount(), 1u);
}

// Faults in what all tracks share, the movie header and the metadata tables, cannot be settled by
// dropping a track, so Open itself throws.
TEST_F(QtReaderMalformed, MovieLevelFaultsFailTheOpenWithTheirTexts) {
  TestMovie movie = VideoAndAudio();
  // One item is enough to have the "keys" and "ilst" atoms that later cases rename or patch.
  movie.metadata = {{"camera_type", 1, {'K'}}};
  const BuiltMovie built = BuildMovie(movie);
  struct Case {
    const char* name;
    // Takes and returns the bytes by value, unlike the in-place patches above, because some cases
    // change the length of the file.
    std::function<ByteVector(ByteVector)> patch;
    const char* text;
  } cases[] = {
      {"second mvhd",
       [&](ByteVector b) {
         const size_t mvhd = FindAtom(b, "mvhd", built.moovOffset);
         // Renaming the first "trak" makes a second movie header without moving a byte or touching
         // a size.
         std::memcpy(&b[FindAtom(b, "trak", built.moovOffset) + 4], "mvhd", 4);
         (void)mvhd;
         return b;
       },
       message::kSecondMvhd},
      {"no mvhd",
       [&](ByteVector b) {
         // One changed letter hides the atom from the reader while its size still leads to the
         // next one.
         std::memcpy(&b[FindAtom(b, "mvhd", built.moovOffset) + 4], "mvhX", 4);
         return b;
       },
       message::kNoMvhd},
      {"mvhd version 2",
       [&](ByteVector b) {
         // The version is the first byte after the 8-byte atom header.
         b[FindAtom(b, "mvhd", built.moovOffset) + 8] = 2;
         return b;
       },
       message::kAtomVersion},
      {"mvhd too short",
       [&](ByteVector b) {
         // Shrink mvhd to 40 bytes and cover the rest with a "free" atom.
         const size_t mvhd = FindAtom(b, "mvhd", built.moovOffset);
         PutU32(b, mvhd, 40);
         // 40 + 68 gives the 108 bytes of the original atom, so the atoms after it stay where they
         // were and only the short header can be at fault.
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
         // The claimed 1000 keys would need at least 8 bytes each, 8000 in all, while the atom
         // holds a single short key.
         PutU32(b, FindAtom(b, "keys", built.moovOffset) + 12, 1000);
         return b;
       },
       message::kIncompleteAtom},
      {"file shorter than a header", [&](ByteVector) { return ByteVector{0, 0, 0}; }, message::kAtomHeader},
      {"header cut off after the media data",
       [&](ByteVector b) {
         b.resize(built.moovOffset);
         // Five bytes are left where a header needs eight: the size is complete but the type code
         // is not.
         return Concat({b, ByteVector{0, 0, 0, 8, 'f'}});
       },
       message::kAtomHeader},
      {"64-bit header cut off after the media data",
       [&](ByteVector b) {
         b.resize(built.moovOffset);
         // A size of 1 announces a 64-bit size after the type code. Only three of its eight bytes
         // are there, so the file has a full short header and still not a full header.
         return Concat({b, ByteVector{0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0}});
       },
       message::kAtomHeader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTMovieReader reader;
    try {
      reader.Open(Write(c.patch(built.bytes)));
      // ADD_FAILURE does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "opened";
    } catch (const std::invalid_argument& e) {
      // Comparing the text as well as the type keeps a refusal for some other reason from passing
      // for the expected one.
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

// In contrast to a header that is cut off, a complete header with an unusable size throws nothing:
// the walk over the top level stops there and the movie has no tracks.
TEST_F(QtReaderMalformed, TopLevelSizesThatEndTheWalkGiveNoTracks) {
  const BuiltMovie built = BuildMovie(VideoAndAudio());
  AtomBuilder wrapping;
  // ~0 - 7 is 2^64 - 8, or -8 when read as signed. Added to a position of 8 or more it wraps to 8
  // bytes before that position, so a walk trusting it would run backwards.
  wrapping.U32(1).Code("free").U64(~uint64_t{0} - 7);
  AtomBuilder tiny;
  // Stepping on by 5 would land inside this atom's own 8-byte header.
  tiny.U32(5).Code("free");
  // In the first three cases a whole movie follows the bad atom, so a count of 0 shows that the
  // walk did not pick up again behind it. The empty file has no header to be cut short and opens
  // too.
  const ByteVector cases[] = {
      Concat({ByteVector(8, 0), built.bytes}),                        // size 0 first
      Concat({wrapping.Take(), built.bytes}),                           // 64-bit size that would wrap
      Concat({tiny.Take(), built.bytes}),                               // size below its header
      ByteVector(built.bytes.begin(), built.bytes.begin() + built.moovOffset + 100),  // moov cut short
      ByteVector{},
  };
  for (const ByteVector& bytes : cases) {
    QTMovieReader reader;
    ASSERT_NO_THROW(reader.Open(Write(bytes)));
    EXPECT_EQ(reader.TrackCount(), 0u);
  }
}

TEST_F(QtReaderMalformed, TimedMetadataKeysOutsideTheirLimitsDropTheTrack) {
  // One byte over the limit of 256.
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
    // Only the sample entry is replaced; the video track stays intact, so a count of 1 means that
    // just the metadata track was dropped.
    movie.tracks[1].sampleEntry = MebxEntry({key});
    QTMovieReader reader;
    reader.Open(Write(BuildMovie(movie).bytes));
    EXPECT_EQ(reader.TrackCount(), 1u);
  }
  TestMovie accepted;
  accepted.tracks = {MotionTrack("moac", "acc", 3)};
  // The counterpart inside the limits: the "mdat" namespace with well-known type 23 is accepted,
  // which shows that replacing the entry is not in itself what drops a track.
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
  // Both positions are found in the undamaged bytes. They stay right in each copy because the
  // patches keep the length.
  const size_t ilst = FindAtom(built.bytes, "ilst", built.moovOffset);
  const size_t keys = FindAtom(built.bytes, "keys", built.moovOffset);
  // The first item follows the 8-byte "ilst" header. Its size is at 0, its key index at 4 where
  // other atoms have a type code, and its "data" atom at 8. That atom has a 16-byte header, so an
  // item needs 8 + 16 = 24 bytes and a size of 20 is too small.
  const size_t item = ilst + 8;
  struct Case {
    const char* name;
    std::function<void(ByteVector&)> patch;
    const char* text;
  } cases[] = {
      {"key index 0", [&](ByteVector& b) { PutU32(b, item + 4, 0); }, message::kMetadataKeyIndex},
      {"key index past the keys", [&](ByteVector& b) { PutU32(b, item + 4, 3); }, message::kMetadataKeyIndex},
      {"more keys than items", [&](ByteVector& b) { PutU32(b, keys + 12, 3); }, message::kIncompleteAtom},
      {"item shorter than its header", [&](ByteVector& b) { PutU32(b, item, 20); }, message::kIncompleteAtom},
      {"item past the ilst", [&](ByteVector& b) { PutU32(b, item, 4000); }, message::kIncompleteAtom},
      {"data atom shorter than its header", [&](ByteVector& b) { PutU32(b, item + 8, 12); }, message::kIncompleteAtom},
      {"key entry shorter than its header", [&](ByteVector& b) { PutU32(b, keys + 16, 4); }, message::kIncompleteAtom},
      {"key entry past the keys", [&](ByteVector& b) { PutU32(b, keys + 16, 500); }, message::kIncompleteAtom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVector bytes = built.bytes;
    c.patch(bytes);
    QTMovieReader reader;
    // Outside the try, because these faults must get past Open and be refused during the walk. A
    // key count of 3 is less plain than the 1000 above: three entries of at least 8 bytes take 24,
    // and the two real ones already take 13 + 14 = 27.
    reader.Open(Write(bytes));
    try {
      for (auto items = reader.BeginMetadataItems(); !items.IsEnd(); items.Next()) {
        char name[32];
        // Asking for the name brings in the key table, so damage to "keys" is met as well as
        // damage to the items.
        items.GetName(name, sizeof name);
      }
      ADD_FAILURE() << "walked";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

TEST_F(QtReaderMalformed, AFixedWidthValueOfAnotherSizeIsWalkedPastAndFlagged) {
  TestMovie movie;
  movie.tracks = {VideoTrack(1, 100)};
  // Four bytes are too many for a 16-bit value and none are too few for a float, while eight suit
  // the pair. Text has no fixed width, so its length cannot clash with its type.
  movie.metadata = {{"u16 in four", 76, {0, 0, 0, 1}}, {"float in none", 23, {}},
                    {"pair", 71, {0, 0, 0, 0, 0, 0, 0, 0}}, {"text", 1, {'a', 'b', 'c'}}};
  QTMovieReader reader;
  reader.Open(Write(BuildMovie(movie).bytes));
  std::vector<std::pair<std::string, bool>> seen;
  for (auto items = reader.BeginMetadataItems(); !items.IsEnd(); items.Next()) {
    char name[32];
    items.GetName(name, sizeof name);
    // The mismatch is reported as a flag and not thrown, so the walk goes on and the list below
    // must hold all four items in file order.
    seen.emplace_back(name, items.ValueFitsDataType());
  }
  const std::vector<std::pair<std::string, bool>> expected = {
      {"u16 in four", false}, {"float in none", false}, {"pair", true}, {"text", true}};
  EXPECT_EQ(seen, expected);
}

// Every truncation of a clip of `tracks` tracks and every byte of its movie
// header set to 0x00 and 0xFF in turn: the open and a full walk end cleanly.
void SweepDamage(const ByteVector& clip, uint64_t moovOffset, size_t tracks) {
  MemoryFile file;
  // Returns the number of tracks, or 0 when Open refuses.
  auto openAndWalk = [&](const ByteVector& bytes) -> size_t {
    file.Write(bytes);
    QTMovieReader reader;
    try {
      reader.Open(file.Path());
    } catch (const std::exception&) {
      return 0;
    }
    // Outside the try: once a file has opened, an exception that leaves the walk fails the test.
    WalkMovie(reader, 300);
    return reader.TrackCount();
  };
  // The whole clip, the last of the cuts, opens with every track: the sweep
  // reads what it writes.
  size_t wholeTracks = 0;
  // Cuts inside the media data go in steps of 509. Once the length has reached the movie header
  // the step is 1, which also makes the last pass land exactly on clip.size(), the whole clip.
  for (size_t length = 0; length <= clip.size(); length += (length < moovOffset ? 509 : 1)) {
    wholeTracks = openAndWalk(ByteVector(clip.begin(), clip.begin() + length));
  }
  // Checks the last pass only. Without it the sweep would also pass if every open were refused.
  EXPECT_EQ(wholeTracks, tracks);
  for (size_t at = moovOffset; at < clip.size(); ++at) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
      // Starts from the whole clip each time, so exactly one byte is replaced per open.
      ByteVector bytes = clip;
      bytes[at] = value;
      // The result is dropped on purpose: some bytes matter to no track and others lose one, and
      // either outcome is fine as long as nothing escapes.
      openAndWalk(bytes);
    }
  }
}

TEST_F(QtReaderMalformed, TruncatedAndCorruptedClipsNeverMisbehave) {
  TestMovie movie;
  movie.tracks = {VideoTrack(12, 150), AudioTrack(SoundEntryV1("in24", 2, 16, 48000, 6, WaveWithEnda(true)), 48000, 200, 64, 6),
                  TimecodeTrack(24000, 1001),
                  MotionTrack("mogy", std::string(HVNQTMovie::MotionDataTrack::kKeyNames[0]), 30)};
  // One offset for each of the 12 frames, with a single one that is not zero. Together with the
  // sync samples and the edits below, this puts more kinds of table in the header for the sweep to
  // damage.
  movie.tracks[0].compositionOffsets.assign(12, 0);
  movie.tracks[0].compositionOffsets[2] = 2002;
  movie.tracks[0].syncSamples = {1, 7};
  // A media time of -1 is an empty edit, a pause before the media starts at 0.
  movie.tracks[0].edits = {{100, -1}, {400, 0}};
  movie.metadata = {{"camera_type", 1, {'K', 'X'}}, {"analog_gain", 23, {0, 0, 0, 0}}};
  const BuiltMovie built = BuildMovie(movie);
  const std::string path = dir_.File("damaged.ktrx");
  SweepDamage(built.bytes, built.moovOffset, movie.tracks.size());

  // The undamaged clip reads completely.
  WriteFileBytes(path, built.bytes);
  QTMovieReader reader;
  reader.Open(path);
  ASSERT_EQ(reader.TrackCount(), 4u);
  const WalkCounts counts = WalkMovie(reader, 300);
  // No refusals on the undamaged clip, so those met in the sweep come from the damage and not from
  // the way the clip is built.
  EXPECT_EQ(counts.refusals, 0u);
  EXPECT_EQ(counts.metadataItems, 2u);
}

// The same sweep over a file made by QTMovieWriter, whose header is laid out by other code than
// the test builder's.
TEST_F(QtReaderMalformed, WriterOutputCutOrCorruptedAnywhereEndsCleanly) {
  using namespace HVNQTMovie;
  const std::string written = dir_.File("written.ktrx");
  // Declared outside the block below, so the sample buffers outlive the writer that is given
  // pointers to them.
  std::vector<std::vector<uint8_t>> kept;
  {
    // Declared before the writer that uses it and so destroyed after it. The block ends the life
    // of both before the file is read back.
    HeapHeaderAllocator allocator;
    QTMovieWriter writer(allocator, 4, 4096, 4096);
    writer.Open(written, 24000, kOpenNoFtyp);
    QTTrackDescription video;
    video.InitVideo(FourCC("ktrx"), 64, 32, 24000);
    const uint32_t videoId = writer.AddTrack(video);
    QTTrackDescription sound;
    sound.InitSound(format::kLpcm, true, 24, 2, 48000);
    const uint32_t soundId = writer.AddTrack(sound);
    QTTrackDescription timecode;
    timecode.InitTimecode(0, 24000, 1001, false);
    const uint32_t timecodeId = writer.AddTrack(timecode);
    const std::string name(MotionDataTrack::kKeyNames[1]);
    QTTrackDescription motion;
    motion.InitTimedMetadata({{MotionDataTrack::kLocalKeyIds[1], MotionDataTrack::kKeyNamespace, name,
                               MotionDataTrack::kDataTypeNamespaceByName, name}},
                             1000);
    const uint32_t motionId = writer.AddTrack(motion);
    // The loops add 6 * 2 + 1 + 10 = 23 buffers, so the outer vector does not have to grow.
    kept.reserve(64);
    for (uint32_t i = 0; i < 6; ++i) {
      kept.emplace_back(100 + i * 10, uint8_t(i));
      // At 24000 units a second each frame lasts 1001, so frame 5 starts at 5005.
      writer.WriteTimedSample(videoId, kept.back().data(), kept.back().size(), int64_t{i} * 1001, 1001, 0, i);
      // Two channels of 24 bits make 6 bytes a frame, and 800 frames make 4800 bytes.
      kept.emplace_back(6 * 800, uint8_t(i));
      writer.WriteSampleBuffer(soundId, kept.back().data(), kept.back().size(), 800, 1, 100 + i);
    }
    kept.emplace_back(4, 0);
    writer.WriteTimedSample(timecodeId, kept.back().data(), 4, 0, 1, 0, 200);
    for (uint32_t i = 0; i < 10; ++i) {
      kept.emplace_back(MotionDataTrack::kStoredSampleSize, uint8_t(i));
      writer.WriteTimedSample(motionId, kept.back().data(), kept.back().size(), i, 1, 0, 300 + i);
    }
    const char camera[] = "KX";
    // The length 2 leaves out the terminating zero of the array.
    writer.SetMetadataItem("camera_type", data_type::kUtf8, camera, 2);
    writer.Finish();
    // Bounds the work of the sweep: with steps of 509, one MiB of media data means about 2060 cuts
    // before the movie header.
    ASSERT_LT(writer.HeaderPosition(), 1u << 20);
  }
  ByteVector bytes(std::filesystem::file_size(written));
  {
    std::ifstream in(written, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  QTMovieReader intact;
  intact.Open(written);
  ASSERT_EQ(intact.TrackCount(), 4u);
  EXPECT_EQ(WalkMovie(intact, 300).refusals, 0u);
  // No builder recorded where the movie header starts in this file, so its position comes from the
  // reader that opened it intact.
  SweepDamage(bytes, intact.MoviePosition(), intact.TrackCount());
}

// Edits of a clip the writers made: each refusal is the documented one and
// leaves the rest of the file readable.
TEST_F(QtReaderMalformed, EditedWriterClipsRefuseOnlyWhatIsBroken) {
  const std::string path = dir_.File("synthetic.ktrx");
  SyntheticClip clip;
  clip.Audio({16, 2, 48000}).Timecode({100, false}).Gyroscope(200);
  clip.Write(path);
  const MovieFile file = MovieFile::Load(path);
  const std::string videoTables = "moov/trak[0]/mdia/minf/stbl";
  const std::string audioTables = "moov/trak[1]/mdia/minf/stbl";
  const uint64_t pastTheEnd = file.Bytes().size() + 4096;
  std::vector<uint8_t> frame(1 << 16);

  auto tracks = [](const QTMovieReader& r) {
    std::vector<QTTrackType> types;
    for (size_t t = 0; t < r.TrackCount(); ++t) types.push_back(r.GetTrackType(t));
    return types;
  };
  // Turns an outcome into text: the message of a refusal or "none". A failed comparison thus shows
  // which it was, and exceptions of other types pass through and fail the test.
  auto refusal = [](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
    return "none";
  };
  const std::vector<QTTrackType> all = {QTTrackType::Video, QTTrackType::Audio, QTTrackType::Timecode,
                                        QTTrackType::TimedMetadata};
  // These files must open; the check then looks at the tracks or provokes the refusal on the open
  // reader.
  struct Case {
    const char* name;
    ByteVector bytes;
    std::function<void(QTMovieReader&)> check;
  } cases[] = {
      {"zero frame delta drops the video track",
       ReplaceAtom(file, videoTables + "/stts", TimeToSampleAtom({{24, 0}})),
       [&](QTMovieReader& r) {
         EXPECT_EQ(tracks(r), (std::vector<QTTrackType>{QTTrackType::Audio, QTTrackType::Timecode,
                                                        QTTrackType::TimedMetadata}));
       }},
      {"chunk offsets past the end of the file",
       ReplaceAtom(file, audioTables + "/co64", ChunkOffsetAtom(std::vector<uint64_t>(200, pastTheEnd))),
       [&](QTMovieReader& r) {
         // Open does not hold the offsets against the file size, so the track stays. The refusal
         // comes only when data is asked for.
         EXPECT_EQ(tracks(r), all);
         EXPECT_EQ(refusal([&] { r.LookupSample(1, 0, 100, {frame.data(), frame.size(), true}); }),
                   message::kSampleData);
       }},
      {"too few chunk offsets", ReplaceAtom(file, audioTables + "/co64", ChunkOffsetAtom({4096})),
       [&](QTMovieReader& r) {
         // With a single chunk offset, time 48000, one second in, lies in a chunk the table does
         // not list. No destination is passed, so the refusal cannot come from reading data.
         EXPECT_EQ(refusal([&] { r.LookupSample(1, 48000, 100, {nullptr, 0, true}); }), message::kChunkIndex);
       }},
      {"32-bit chunk offsets", ChunkOffsetsAs32Bit(file, 0),
       [&](QTMovieReader& r) {
         ASSERT_EQ(tracks(r), all);
         EXPECT_FALSE(r.Track(0).chunkOffsets.SixtyFourBit());
         const auto found = r.LookupSample(0, 5 * clip.FrameDuration(), 1, {frame.data(), frame.size(), true});
         const auto bitstream = clip.FrameBitstream(5);
         // A stored frame has 256 bytes in front of its bitstream, hence the sum here and the
         // offset in the comparison below.
         ASSERT_EQ(found.byteSize, 256 + bitstream.size());
         EXPECT_TRUE(std::equal(bitstream.begin(), bitstream.end(), frame.begin() + 256));
       }},
      {"version-0 sound description", SoundDescriptionVersion0(file, 1),
       [&](QTMovieReader& r) {
         ASSERT_EQ(tracks(r), all);
         EXPECT_EQ(r.Track(1).audio->version, 0);
         const auto found = r.LookupSample(1, 10, 5, {frame.data(), frame.size(), true});
         EXPECT_EQ(found.byteSize, 5u * 4);
         // The samples are little-endian 16-bit, so the low byte comes first. The two channels
         // make 4 bytes a frame, which gives the 5 * 4 above, and the buffer starts with the frame
         // at time 10.
         EXPECT_EQ(int16_t(frame[0] | frame[1] << 8), SyntheticClip::AudioSample(16, 10, 0));
       }},
      {"no sample-to-chunk table", ReplaceAtom(file, audioTables + "/stsc", {}),
       [&](QTMovieReader& r) {
         EXPECT_EQ(tracks(r), all);
         // Without the table the track is kept, but no sample can be assigned to a chunk, so even
         // sample 1 is refused.
         EXPECT_EQ(refusal([&] { r.ReadSampleData(1, 1, 1, nullptr, 0); }), message::kSampleNotInRange);
       }},
      {"sound track of size 0 ends the movie's children", SetSizeField(file, "moov/trak[1]", 0),
       [&](QTMovieReader& r) { EXPECT_EQ(tracks(r), (std::vector<QTTrackType>{QTTrackType::Video})); }},
      {"media atom past its track", SetSizeField(file, "moov/trak[0]/mdia", 0x7fffffff),
       [&](QTMovieReader& r) {
         // The bad size is inside the track, so only that track is lost. A bad size on the "trak"
         // itself, as in the case before, also hides the tracks after it.
         EXPECT_EQ(tracks(r), (std::vector<QTTrackType>{QTTrackType::Audio, QTTrackType::Timecode,
                                                        QTTrackType::TimedMetadata}));
       }},
      {"sample description twice", DuplicateAtom(file, audioTables + "/stsd"),
       [&](QTMovieReader& r) { EXPECT_EQ(tracks(r), all); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTMovieReader reader;
    reader.Open(Write(c.bytes));
    c.check(reader);
    // Runs after the check, so the reader must still be usable when a lookup has just been
    // refused.
    WalkMovie(reader, 1000);
  }

  // Faults at movie level, for which there is no open reader to check: the refusal comes from
  // Open.
  struct Failing {
    const char* name;
    ByteVector bytes;
    const char* text;
  } failing[] = {
      {"two movie headers", DuplicateAtom(file, "moov/mvhd"), message::kSecondMvhd},
      {"no metadata keys", ReplaceAtom(file, "moov/meta/keys", {}), message::kMissingKeys},
      {"no metadata items", ReplaceAtom(file, "moov/meta/ilst", {}), message::kMissingIlst},
  };
  for (const Failing& c : failing) {
    SCOPED_TRACE(c.name);
    QTMovieReader reader;
    EXPECT_EQ(refusal([&] { reader.Open(Write(c.bytes)); }), c.text);
  }
}

}  // namespace
