/*
 * Writes whole movies with QTMovieWriter and reads them back through MovieFile, comparing atoms,
 * sample tables and media bytes with values worked out by hand. The usual path is to open the
 * writer, add tracks, write samples with a token for each write, finish, and only then load the
 * file. The delegate records the tokens handed back, which shows when the writer has let go of a
 * caller's data, also after a refusal or a failure. A pinned clock keeps the time stamps
 * repeatable. Other tests inject file or memory failures and check what is reported and what is
 * left on disk.
 */
#include "movie/qtmovie/qt_movie_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"
#include "platform/clock.h"
#include "platform/failure_injection.h"
#include "support/atom_builder.h"
#include "support/atom_walker.h"
#include "support/heap_allocators.h"
#include "support/temp_directory.h"

namespace HVNQTMovie {
namespace {

using kestrix::test::AtomBuilder;
using kestrix::test::HeapHeaderAllocator;
using kestrix::test::MovieFile;
using kestrix::test::TempDirectory;

// Movie times count seconds from the start of 1904, and 3029529600 is the start of 2000. One day
// more lies inside the range that MovieTimestamp passes through unchanged.
constexpr uint64_t kPinnedClock = 3029529600ull + 86400;  // 2000-01-02

// The override stays in force for the life of the object, and the destructor takes it off again so
// that the next test does not inherit it.
class PinnedClock {
 public:
  explicit PinnedClock(uint64_t seconds = kPinnedClock) { kestrix::platform::SetClockOverride(seconds); }
  ~PinnedClock() { kestrix::platform::SetClockOverride(std::nullopt); }
};

struct Released {
  uint64_t token;
  int32_t track;
  bool operator==(const Released&) const = default;
};

// Keeps the releases in the order they arrive, so that tests can check the order as well as the
// set of tokens.
class RecordingDelegate final : public TrackDelegate {
 public:
  void SampleReleased(uint64_t token, int32_t track_id) override { released.push_back({token, track_id}); }
  std::vector<Released> released;
};

QTTrackDescription VideoDescription(uint32_t time_scale = 24000) {
  QTTrackDescription d;
  d.InitVideo(FourCC("ktrx"), 64, 32, time_scale);
  return d;
}

// The sample rate also becomes the media time scale: a duration of 1 is one sample frame.
QTTrackDescription SoundDescription(uint32_t channels = 2, uint32_t bits = 16, uint32_t rate = 48000) {
  QTTrackDescription d;
  d.InitSound(format::kLpcm, true, bits, channels, rate);
  return d;
}

class MovieWriterTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir.File("movie.mov"); }
  std::unique_ptr<QTMovieWriter> OpenWriter(uint32_t flags = kOpenNoFtyp, uint32_t time_scale = 24000,
                                            uint64_t chunk_alignment = 4096) {
    // The numbers are the disk DMA alignment, the sector size and the chunk alignment. The writer
    // works with the fixture's allocator, and a writer local to a test body is gone before the
    // fixture's members are.
    auto writer = std::make_unique<QTMovieWriter>(allocator, 4, 4096, chunk_alignment);
    writer->Open(Path(), time_scale, flags);
    return writer;
  }

  // The clock comes first so that it is pinned before the other members exist and is released
  // after they are gone.
  PinnedClock clock;
  TempDirectory dir;
  HeapHeaderAllocator allocator;
  RecordingDelegate delegate;
};

TEST_F(MovieWriterTest, EmptyMovieHasPrologueFirstSectorAndHeaderAt4096) {
  // The temporary writer is destroyed at the end of this statement, so the file is complete and
  // has its name before it is loaded.
  OpenWriter()->Finish();
  MovieFile file = MovieFile::Load(Path());

  // "wide", then "mdat" spanning from its header to "moov".
  ASSERT_GE(file.Bytes().size(), 4096u + 8 + 108);
  EXPECT_EQ(file.U32(0), 8u);
  EXPECT_EQ(file.U32(4), atom::kWide);
  // The media data atom starts at byte 8, behind "wide", and reaches to moov at 4096, so its size
  // is 4088 although it holds no samples.
  EXPECT_EQ(file.U32(8), 4096u - 8);
  EXPECT_EQ(file.U32(12), atom::kMdat);
  for (size_t i = 16; i < 4096; ++i) ASSERT_EQ(file.Bytes()[i], 0) << i;

  const auto& moov = file.Get("moov");
  EXPECT_EQ(moov.offset, 4096u);
  EXPECT_EQ(moov.End(), file.Bytes().size()) << "the file ends where moov ends";
  // The one child is mvhd: a movie without tracks or metadata items gets no empty atoms for them.
  ASSERT_EQ(moov.children.size(), 1u);

  // The mvhd payload byte for byte with the pinned clock.
  std::vector<uint8_t> expected(kMvhdPayloadSize, 0);
  const uint32_t stamp = uint32_t(kPinnedClock);
  // Payload offsets 4 and 8 are the creation and modification times, 12 is the time scale, 20 the
  // rate and 24 the volume. The duration at 16 stays 0 because there are no tracks.
  StoreU32BE(&expected[4], stamp);
  StoreU32BE(&expected[8], stamp);
  StoreU32BE(&expected[12], 24000);
  StoreU32BE(&expected[20], 0x00010000);
  StoreU16BE(&expected[24], 0x0100);
  // The identity matrix: the first two columns are 16.16 fixed point, where 1.0 is 0x10000, and
  // the last is 2.30, where 1.0 is 0x40000000.
  const uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  for (int i = 0; i < 9; ++i) StoreU32BE(&expected[36 + 4 * i], matrix[i]);
  // The next free track ID, which is 1 while there are no tracks.
  StoreU32BE(&expected[96], 1);
  auto payload = file.Payload(file.Get("moov/mvhd"));
  EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.end()), expected);
}

TEST_F(MovieWriterTest, ClockIsZeroBefore2000AndClampedPastTheFieldRange) {
  // One second before 2000 counts as an unset clock and gives 0. At the other end the field has 32
  // bits, so 0x100000005 is held at the maximum; plain truncation would store 5.
  EXPECT_EQ(MovieTimestamp(3029529599ull), 0u);
  EXPECT_EQ(MovieTimestamp(3029529600ull), 3029529600u);
  EXPECT_EQ(MovieTimestamp(0xFFFFFFFFull), 0xFFFFFFFFu);
  EXPECT_EQ(MovieTimestamp(0x100000005ull), 0xFFFFFFFFu) << "never wraps to a small time";
}

TEST(MoviePrologueTest, MediaDataHeaderFormAndFtypVariants) {
  struct Case {
    uint32_t flags;
    uint64_t header_position;
    std::vector<uint32_t> words;
  };
  // The first header position at which the short form no longer works. Behind "wide" the media
  // data size is position - 8, so big - 1 gives 0xFFFFFFFF, which still fits, and big gives 2^32,
  // which does not. The long form then starts at byte 0 in place of "wide": a size word of 1, the
  // type, and the 64-bit size 2^32 + 8, seen here as the words 1 and 8.
  const uint64_t big = (uint64_t(1) << 32) + 8;
  // An ftyp atom pushes the media data back by its own size. With 24 bytes of ftyp and 8 of "wide"
  // the media data has 4096 - 24 - 8 = 4064 bytes left. The AVC flag swaps one compatible brand
  // and leaves the length at 28.
  const Case cases[] = {
      {kOpenNoFtyp, 4096, {8, atom::kWide, 4088, atom::kMdat}},
      {kOpenNoFtyp, big - 1, {8, atom::kWide, 0xFFFFFFFF, atom::kMdat}},
      {kOpenNoFtyp, big, {1, atom::kMdat, 1, 8}},
      {0, 4096, {24, atom::kFtyp, format::kBrandQt, 0x20050300, format::kBrandQt, 0, 8, atom::kWide, 4096 - 24 - 8,
                 atom::kMdat}},
      {kOpenIsoBrand, 4096, {28, atom::kFtyp, format::kBrandIsom, 1, format::kBrandIso4, format::kBrandIsom,
                             format::kBrandIsom, 8, atom::kWide, 4096 - 28 - 8, atom::kMdat}},
      {kOpenIsoBrand | kOpenAvcBrand, 4096, {28, atom::kFtyp, format::kBrandIsom, 1, format::kBrandIso4,
                                             format::kBrandAvc1, format::kBrandIsom, 8, atom::kWide,
                                             4096 - 28 - 8, atom::kMdat}},
  };
  for (const auto& c : cases) {
    const auto bytes = BuildMoviePrologue(c.flags, c.header_position);
    // The lengths must agree before the loop reads a word for each expected entry.
    ASSERT_EQ(bytes.size(), c.words.size() * 4) << c.flags << " " << c.header_position;
    for (size_t i = 0; i < c.words.size(); ++i) {
      EXPECT_EQ(LoadU32BE(&bytes[4 * i]), c.words[i]) << "flags " << c.flags << " word " << i;
    }
  }
}

TEST(MovieWriterConstructionTest, AlignmentsMustBePowersOfTwo) {
  HeapHeaderAllocator allocator;
  struct Case {
    uint64_t dma, sector, chunk;
    const char* message;
  };
  // The last case has zeros beside the bad value, so a zero elsewhere does not hide it. 6 is even
  // but has two bits set, which a mere test for evenness would miss.
  const Case cases[] = {
      {3, 4096, 4096, "Minimum disk DMA alignment must be a power of 2"},
      {4, 4095, 4096, "Disk sector size must be a power of 2"},
      {4, 4096, 6000, "Chunk alignment must be a power of 2"},
      {6, 0, 0, "Minimum disk DMA alignment must be a power of 2"},
  };
  for (const auto& c : cases) {
    try {
      QTMovieWriter writer(allocator, c.dma, c.sector, c.chunk);
      ADD_FAILURE() << "accepted " << c.dma << "/" << c.sector << "/" << c.chunk;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Zero is accepted for all three alignments, although it is not a power of two.
  EXPECT_NO_THROW(QTMovieWriter(allocator, 0, 0, 0));
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

TEST_F(MovieWriterTest, CreatingAnExistingFileFailsAndLeavesItAlone) {
  {
    auto file = kestrix::platform::File::CreateExclusive(Path());
    file.WriteAt("keep", 4, 0);
  }
  QTMovieWriter writer(allocator, 4, 4096, 4096);
  try {
    writer.Open(Path(), 24000, kOpenNoFtyp);
    FAIL() << "opened an existing file";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EEXIST);
  }
  // Finish on a writer whose Open was refused has nothing to write, and the other file must keep
  // its four bytes.
  writer.Finish();
  EXPECT_EQ(MovieFile::Load(Path()).Bytes(), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST_F(MovieWriterTest, OpenThatCannotSizeTheFileFailsAndFinishesCleanly) {
  QTMovieWriter writer(allocator, 4, 4096, 4096);
  {
    // The block ends before the checks below, so the failure hits the sizing in Open and not what
    // follows.
    kestrix::platform::ScopedFailure no_room(kestrix::platform::FileOp::Truncate, 1, ENOSPC);
    try {
      writer.Open(Path(), 24000, kOpenNoFtyp);
      FAIL() << "the file could not be set to its first length";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), ENOSPC);
    }
  }
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_FALSE(kestrix::platform::Exists(Path())) << "the file it created is gone";
  // A failed Open leaves the writer as if it had not been opened: it takes no tracks, and Finish
  // has nothing to report.
  EXPECT_THROW(writer.AddTrack(VideoDescription(), 0, &delegate), std::logic_error);
  EXPECT_NO_THROW(writer.Finish());
}

TEST_F(MovieWriterTest, EveryOneByteSampleStartsAChunkOnA4096Boundary) {
  auto writer = OpenWriter();
  const uint32_t track = writer->AddTrack(VideoDescription(), 0, &delegate);
  const uint8_t byte = 0xAB;
  for (int i = 0; i < 8; ++i) {
    // Decode times advance by the duration, so the samples follow one another without a gap. The
    // last argument is the token, here 100 to 107.
    writer->WriteTimedSample(track, &byte, 1, i * 1001, 1001, 0, 100 + i);
  }
  writer->Finish();

  MovieFile file = MovieFile::Load(Path());
  const auto samples = file.Samples(0);
  ASSERT_EQ(samples.offsets.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    // Every sample takes up a full 4096 bytes on disk, and the first 4096 belong to the prologue:
    // sample 0 is at 4096 and sample 7 at 32768. The padding behind sample 7 ends at 36864, which
    // is 9 * 4096 and where moov starts.
    EXPECT_EQ(samples.offsets[i], 4096 * (i + 1));
    EXPECT_EQ(samples.sizes[i], 1u) << "the stored size is the sample's, not the padded write";
    EXPECT_EQ(file.Bytes()[samples.offsets[i]], 0xAB);
  }
  EXPECT_EQ(file.Get("moov").offset, 4096u * 9);
  const auto& stsz = file.Get("moov/trak/mdia/minf/stbl/stsz");
  EXPECT_EQ(stsz.PayloadSize(), 12u) << "equal sizes: a constant size and no table";
  EXPECT_EQ(file.PayloadU32(stsz, 4), 1u);
  ASSERT_EQ(delegate.released.size(), 8u);
  // Tokens come back once per write and in writing order, with the track ID, which counts from 1.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(delegate.released[size_t(i)], (Released{uint64_t(100 + i), 1}));
}

TEST_F(MovieWriterTest, SamplesInOneChunkKeepUnpaddedSizesAndExactOffsets) {
  auto writer = OpenWriter(kOpenNoFtyp, 24000, 4);
  const uint32_t track = writer->AddTrack(VideoDescription(), 1 << 20, &delegate);
  const std::vector<uint8_t> a(5, 1), b(8, 2), c(8, 3);
  writer->WriteTimedSample(track, a.data(), a.size(), 0, 1000, 0, 1);
  writer->WriteTimedSample(track, b.data(), b.size(), 1000, 1000, 0, 2);
  writer->WriteTimedSample(track, c.data(), c.size(), 2000, 1000, 0, 3);
  writer->Finish();

  MovieFile file = MovieFile::Load(Path());
  const auto samples = file.Samples(0);
  EXPECT_EQ(samples.sizes, (std::vector<uint64_t>{5, 8, 8}));
  // The 5-byte sample was padded to 8 on disk, so the next one starts a new chunk at 4096 + 8.
  EXPECT_EQ(samples.offsets, (std::vector<uint64_t>{4096, 4104, 4112}));
  // The second sample fills 4104 to 4112 without padding, so the third follows it directly and
  // joins its chunk. That makes two chunks for three samples.
  EXPECT_EQ(file.PayloadU32(file.Get("moov/trak/mdia/minf/stbl/co64"), 4), 2u);
  EXPECT_EQ(file.Bytes()[4104], 2);
  EXPECT_EQ(file.Bytes()[4112], 3);
  // One time-to-sample run {3, 1000}.
  const auto& stts = file.Get("moov/trak/mdia/minf/stbl/stts");
  EXPECT_EQ(file.PayloadU32(stts, 4), 1u);
  EXPECT_EQ(file.PayloadU32(stts, 8), 3u);
  EXPECT_EQ(file.PayloadU32(stts, 12), 1000u);
}

TEST_F(MovieWriterTest, WriteWithoutPartsReleasesItsTokenAtOnce) {
  auto writer = OpenWriter();
  const uint32_t track = writer->AddTrack(VideoDescription(), 0, &delegate);
  // With no data there is no disk write to wait for, so the token is back before the movie is
  // finished. A token kept here would leave the caller's buffer held for nothing.
  writer->WriteSamples(track, nullptr, 0, 1, nullptr, nullptr, nullptr, 1001, 0, 77);
  EXPECT_EQ(delegate.released, (std::vector<Released>{{77, 1}}));
}

TEST_F(MovieWriterTest, RefusedWritesReleaseTheirTokenAndRecordNothing) {
  auto writer = OpenWriter();
  const uint32_t video = writer->AddTrack(VideoDescription(), 0, &delegate);
  const uint8_t byte = 1;
  // The one accepted sample sets the state that the refusals are measured against: decode time
  // 1000, single-sample media and a count of 1.
  writer->WriteTimedSample(video, &byte, 1, 1000, 1000, 0, 1);

  struct Case {
    const char* what;
    std::function<void()> write;
  };
  // The first case repeats the time of the sample before it: an equal time is refused like an
  // earlier one. The third uses 2^31, one more than a signed 32-bit time can hold. The fourth
  // sends a multi-sample packet to a track that already has a single sample.
  const Case cases[] = {
      {"Sample time is earler than previous sample", [&] { writer->WriteTimedSample(video, &byte, 1, 1000, 1000, 0, 9); }},
      {"Sample duration cannot be 0", [&] { writer->WriteTimedSample(video, &byte, 1, 5000, 0, 0, 9); }},
      {"Sample decode time does not fit the sample table",
       [&] { writer->WriteTimedSample(video, &byte, 1, int64_t(1) << 31, 1000, 0, 9); }},
      {"Cannot mix multisample media packet with non-multisample media",
       [&] { writer->WriteSampleBuffer(video, &byte, 1, 1, 1000, 9); }},
  };
  for (const auto& c : cases) {
    delegate.released.clear();
    try {
      c.write();
      ADD_FAILURE() << "accepted: " << c.what;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.what);
    }
    // A refusal throws and still returns the token, exactly once. Callers must therefore not
    // release the buffer again when they catch the exception.
    EXPECT_EQ(delegate.released, (std::vector<Released>{{9, 1}})) << c.what;
  }
  EXPECT_EQ(writer->GetTracks()[0]->SampleCount(), 1u);
  EXPECT_THROW(writer->WriteTimedSample(7, &byte, 1, 9000, 1000, 0, 9), std::out_of_range);
}

TEST_F(MovieWriterTest, RefusedMultiSampleWritesNameTheirFault) {
  auto writer = OpenWriter(kOpenNoFtyp, 48000);
  const uint32_t sound = writer->AddTrack(SoundDescription(2, 16), 0, &delegate);
  const uint32_t fresh = writer->AddTrack(SoundDescription(2, 16), 0, &delegate);
  const std::vector<uint8_t> data(8000, 1);
  // Sets the sample size of this track to 4000 / 1000 = 4 bytes, two channels of 16 bits. The
  // other track gets no data, so it has no size to compare with.
  writer->WriteSampleBuffer(sound, data.data(), 4000, 1000, 1, 1);

  struct Case {
    uint32_t track;
    size_t length;
    uint64_t count;
    uint32_t duration;
    const char* what;
  };
  // The size of a sample is length / count. 6000 / 1000 is 6 and not 4; 4002 / 1000 is 4 with 2
  // bytes left over; 3 / 5 is 0. The same 3 bytes as 5 samples count as inconsistent on the track
  // that has a size, and as a zero size on the one that has none.
  const Case cases[] = {
      {sound, 4000, 1000, 0, "Sample duration cannot be 0"},
      {sound, 6000, 1000, 1, "Inconsistent sample size in a multiplesample media track"},
      {sound, 4002, 1000, 1, "Inconsistent sample size in a multiplesample media track"},
      {sound, 3, 5, 1, "Inconsistent sample size in a multiplesample media track"},
      {fresh, 3, 5, 1, "Sample size is 0 in multiplesample media track"},
      {fresh, 0, 1, 1, "Sample size is 0 in multiplesample media track"},
  };
  for (const auto& c : cases) {
    delegate.released.clear();
    try {
      writer->WriteSampleBuffer(c.track, data.data(), c.length, c.count, c.duration, 9);
      ADD_FAILURE() << "accepted " << c.length << " bytes as " << c.count << " samples";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.what) << c.length << " bytes as " << c.count << " samples";
    }
    EXPECT_EQ(delegate.released, (std::vector<Released>{{9, int32_t(c.track)}}));
  }
  EXPECT_EQ(writer->GetTracks()[0]->SampleCount(), 1000u);
  EXPECT_EQ(writer->GetTracks()[1]->SampleCount(), 0u);
  writer->Finish();
}

TEST_F(MovieWriterTest, SameKeyTwiceKeepsOneItemWithTheSecondValue) {
  auto writer = OpenWriter();
  writer->SetMetadataItem("reel_name", 1, "A001", 4);
  writer->SetMetadataItem("scene", 1, "12", 2);
  // The new value is a byte longer than the old one, so the item has to grow in place and push the
  // scene item back. Its key keeps index 1.
  writer->SetMetadataItem("reel_name", 1, "B0002", 5);
  writer->SetMetadataItem("scene", 1, "34", 2);
  writer->Finish();

  MovieFile file = MovieFile::Load(Path());
  const auto& keys = file.Get("moov/meta/keys");
  EXPECT_EQ(file.PayloadU32(keys, 4), 2u);
  const auto& ilst = file.Get("moov/meta/ilst");
  const auto items = file.Payload(ilst);
  // reel_name: {29, 1, {21, "data", 1, 0}, "B0002"}, then scene: {26, 2, {18, "data", 1, 0}, "34"}.
  ASSERT_EQ(items.size(), 29u + 26u);
  EXPECT_EQ(LoadU32BE(&items[0]), 29u);
  // The type field of an item holds the index of its key in "keys", counting from 1, and not a
  // four-letter code.
  EXPECT_EQ(LoadU32BE(&items[4]), 1u);
  EXPECT_EQ(LoadU32BE(&items[8]), 21u);
  EXPECT_EQ(LoadU32BE(&items[12]), atom::kData);
  EXPECT_EQ(LoadU32BE(&items[16]), 1u);
  // The value starts 24 bytes into the item: 8 for the item header, 8 for the data header, and 8
  // for the type and locale.
  EXPECT_EQ(std::string(items.begin() + 24, items.begin() + 29), "B0002");
  EXPECT_EQ(LoadU32BE(&items[29 + 4]), 2u);
  EXPECT_EQ(std::string(items.begin() + 29 + 24, items.end()), "34");
  // The movie metadata handler.
  const auto hdlr = file.Payload(file.Get("moov/meta/hdlr"));
  ASSERT_EQ(hdlr.size(), kMetaHandlerPayloadSize);
  EXPECT_EQ(LoadU32BE(&hdlr[8]), atom::kMdta);
}

TEST_F(MovieWriterTest, MetadataItemsThatDoNotFitTheirFieldsAreRefused) {
  auto writer = OpenWriter();
  const uint8_t byte = 0;
  // An item takes 24 bytes on top of its value, so this length gives 24 + 0xFFFFFFFF - 23 = 2^32,
  // one more than a 32-bit size can hold. Just one byte stands behind the pointer, so the refusal
  // has to come before the value is read.
  EXPECT_THROW(writer->SetMetadataItem("k", 22, &byte, size_t(0xFFFFFFFFu) - 23), std::invalid_argument);
  writer->Finish();
  // The refusal comes before the metadata atoms are created, so no empty "meta" is left behind.
  EXPECT_EQ(MovieFile::Load(Path()).Find("moov/meta"), nullptr);
}

TEST_F(MovieWriterTest, TracksGoInFrontOfMetadataAndTimecodeIsReferencedByEarlierTracks) {
  auto writer = OpenWriter();
  // The item is set before the tracks are added, so the header already has a "meta" that the
  // tracks must be inserted in front of.
  writer->SetMetadataItem("scene", 1, "1", 1);
  writer->AddTrack(VideoDescription(), 0, &delegate);
  writer->AddTrack(SoundDescription(), 0, &delegate);
  QTTrackDescription timecode;
  timecode.InitTimecode(0, 24000, 1001, true);
  writer->AddTrack(timecode, 0, nullptr);
  writer->Finish();

  MovieFile file = MovieFile::Load(Path());
  const auto& moov = file.Get("moov");
  std::vector<uint32_t> order;
  for (const auto& child : moov.children) order.push_back(child.type);
  EXPECT_EQ(order, (std::vector<uint32_t>{atom::kMvhd, atom::kTrak, atom::kTrak, atom::kTrak, atom::kMeta}));
  EXPECT_EQ(file.PayloadU32(file.Get("moov/mvhd"), 96), 4u);
  for (int t = 0; t < 2; ++t) {
    const std::string trak = "moov/trak[" + std::to_string(t) + "]";
    const auto& tref = file.Get(trak + "/tref");
    // Eight bytes of tref header and one 12-byte entry: a header and a single track ID. The ID is
    // 3, since the timecode is the third track.
    EXPECT_EQ(tref.size, 8u + 12u);
    EXPECT_EQ(file.Get(trak + "/tref/tmcd").size, 12u);
    EXPECT_EQ(file.PayloadU32(file.Get(trak + "/tref/tmcd"), 0), 3u);
    // "tref" sits between "edts" and "mdia".
    const auto& children = file.Get(trak).children;
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[2].type, atom::kTref);
    EXPECT_EQ(children[3].type, atom::kMdia);
  }
  // The timecode does not refer to itself.
  EXPECT_EQ(file.Find("moov/trak[2]/tref"), nullptr);
  EXPECT_NE(file.Find("moov/trak[2]/mdia/minf/gmhd/tmcd/tcmi"), nullptr);
}

// Every fixed atom of the four track kinds the trim writer uses, byte for
// byte as the layout tables give them, built independently of the writer.
TEST_F(MovieWriterTest, FixedTrackAtomsByteForByte) {
  auto writer = OpenWriter();
  const uint32_t video = writer->AddTrack(VideoDescription(), 0, &delegate);
  writer->AddTrack(SoundDescription(2, 16, 48000), 0, &delegate);
  QTTrackDescription timecode;
  timecode.InitTimecode(0, 24000, 1001, true);
  writer->AddTrack(timecode, 0, nullptr);
  QTTrackDescription motion;
  // Added after the timecode, so this track gets no reference to it; the checks at the end rely on
  // that order.
  motion.InitTimedMetadata({{FourCC("mogy"), FourCC("fiel"), "k.g", 1, "k.g"}}, 100);
  writer->AddTrack(motion, 0, &delegate);
  const uint8_t byte = 1;
  // The one sample in the movie. It gives the video a duration of 1001, while the other tracks are
  // expected with 0.
  writer->WriteTimedSample(video, &byte, 1, 0, 1001, 0, 1);
  writer->Finish();

  const uint32_t t = uint32_t(kPinnedClock);
  // Width and height are 16.16 fixed point, so 64 pixels are passed as 64 << 16. The volume is
  // 8.8: 0x0100 for sound and 0 for the rest.
  auto tkhd = [&](uint32_t id, uint32_t duration, uint16_t volume, uint32_t width, uint32_t height) {
    AtomBuilder b;
    b.Begin("tkhd").U32(15).U32(t).U32(t).U32(id).U32(0).U32(duration).Zeros(8).U16(0).U16(0).U16(volume).U16(0);
    for (uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) b.U32(m);
    return b.U32(width).U32(height).End().Take();
  };
  auto mdhd = [&](uint32_t scale, uint32_t duration) {
    return AtomBuilder().Begin("mdhd").U32(0).U32(t).U32(t).U32(scale).U32(duration).U16(0).U16(0).End().Take();
  };
  // The codes are taken as arrays of 5 chars, so a literal that is not four letters long does not
  // compile. The name is stored behind a length byte and without a NUL.
  auto hdlr = [](const char(&component)[5], const char(&subtype)[5], uint32_t flags, uint32_t mask,
                 const std::string& name) {
    return AtomBuilder()
        .Begin("hdlr").U32(0).Code(component).Code(subtype).Code("appl").U32(flags).U32(mask)
        .U8(uint8_t(name.size())).Text(name).End().Take();
  };
  const auto gmin = AtomBuilder().Begin("gmin").U32(0).U16(0x40).U16(0x8000).U16(0x8000).U16(0x8000).U16(0).U16(0)
                        .End().Take();
  const auto data_handler = hdlr("dhlr", "alis", 0x10000001, 0x10236, "Apple Alias Data Handler");
  // The single data reference has flag 1, which says that the media is in the same file, so the
  // entry ends after its 12 bytes with no path.
  const auto dinf = AtomBuilder().Begin("dinf").Begin("dref").U32(0).U32(1).U32(12).Code("alis").U32(1).End().End()
                        .Take();

  struct Case {
    std::string path;
    std::vector<uint8_t> expected;
  };
  const std::string v = "moov/trak[0]", s = "moov/trak[1]", tc = "moov/trak[2]", md = "moov/trak[3]";
  // In the sound entry the 52 bytes are 16 of common header, 20 of sound fields and 16 of version
  // 1 fields. Those last four are 1 sample per packet, 2 bytes per packet, 4 bytes per frame and 2
  // bytes per sample. 48000 has to be unsigned there, since 48000 << 16 is past the signed range.
  const Case cases[] = {
      {v + "/tkhd", tkhd(1, 1001, 0, 64 << 16, 32 << 16)},
      {v + "/edts", AtomBuilder().Begin("edts").Begin("elst").U32(0).U32(1).U32(1001).U32(0).U32(0x10000).End().End()
                        .Take()},
      {v + "/tref", AtomBuilder().Begin("tref").U32(12).Code("tmcd").U32(3).End().Take()},
      {v + "/mdia/mdhd", mdhd(24000, 1001)},
      {v + "/mdia/hdlr", hdlr("mhlr", "vide", 0x10000000, 0x1021E, "Apple Video Media Handler")},
      {v + "/mdia/minf/vmhd",
       AtomBuilder().Begin("vmhd").U32(1).U16(0x40).U16(0x8000).U16(0x8000).U16(0x8000).End().Take()},
      {v + "/mdia/minf/hdlr", data_handler},
      {v + "/mdia/minf/dinf", dinf},
      {s + "/tkhd", tkhd(2, 0, 0x0100, 0, 0)},
      {s + "/tref", AtomBuilder().Begin("tref").U32(12).Code("tmcd").U32(3).End().Take()},
      {s + "/mdia/mdhd", mdhd(48000, 0)},
      {s + "/mdia/hdlr", hdlr("mhlr", "soun", 0, 0, "Apple Sound Media Handler")},
      {s + "/mdia/minf/smhd", AtomBuilder().Begin("smhd").Zeros(8).End().Take()},
      {s + "/mdia/minf/hdlr", data_handler},
      {s + "/mdia/minf/dinf", dinf},
      {s + "/mdia/minf/stbl/stsd",
       AtomBuilder().Begin("stsd").U32(0).U32(1)
           .U32(52).Code("sowt").Zeros(6).U16(1).U16(1).U16(0).U32(0).U16(2).U16(16).U16(0xFFFF).U16(0)
           .U32(48000u << 16).U32(1).U32(2).U32(4).U32(2).End().Take()},
      {tc + "/tkhd", tkhd(3, 0, 0, 0, 20 << 16)},
      {tc + "/mdia/hdlr", hdlr("mhlr", "tmcd", 0, 0, "Time Code Media Handler")},
      {tc + "/mdia/minf/gmhd",
       [&] {
         AtomBuilder b;
         // The font name is written behind its length byte, 13. The three End calls close tcmi,
         // tmcd and gmhd, and their sizes are filled in from the innermost outwards.
         b.Begin("gmhd").Bytes(gmin).Begin("tmcd").Begin("tcmi").U32(0).U16(0).U16(0).U16(12).U16(0)
             .U16(0).U16(0).U16(0).U16(0xFFFF).U16(0xFFFF).U16(0xFFFF).U8(13).Text("Lucida Grande");
         return b.End().End().End().Take();
       }()},
      {tc + "/mdia/minf/hdlr", data_handler},
      {tc + "/mdia/minf/stbl/stsd",
       AtomBuilder().Begin("stsd").U32(0).U32(1)
           .U32(34).Code("tmcd").Zeros(6).U16(1).U32(0).U32(3).U32(24000).U32(1001).U8(24).U8(0).End().Take()},
      {md + "/tkhd", tkhd(4, 0, 0, 0, 0)},
      {md + "/mdia/mdhd", mdhd(100, 0)},
      {md + "/mdia/hdlr", hdlr("mhlr", "meta", 0, 0, "Timed Metadata Media Handler")},
      {md + "/mdia/minf/gmhd", AtomBuilder().Begin("gmhd").Bytes(gmin).End().Take()},
      {md + "/mdia/minf/stbl/stsd",
       AtomBuilder().Begin("stsd").U32(0).U32(1).Begin("mebx").Zeros(6).U16(1).Begin("keys").Begin("mogy")
           .Begin("keyd").Code("fiel").Text("k.g").End().Begin("dtyp").U32(1).Text("k.g").End()
           .End().End().End().End().Take()},
  };
  MovieFile file = MovieFile::Load(Path());
  EXPECT_EQ(file.PayloadU32(file.Get("moov/mvhd"), 96), 5u);
  for (const auto& c : cases) {
    const auto& atom = file.Get(c.path);
    // Takes in the atom's own size and type, so a wrong header fails the comparison as well as a
    // wrong payload.
    const std::vector<uint8_t> actual(file.Bytes().begin() + long(atom.offset), file.Bytes().begin() + long(atom.End()));
    EXPECT_EQ(actual, c.expected) << c.path;
  }
  EXPECT_EQ(file.Find(tc + "/tref"), nullptr);
  EXPECT_EQ(file.Find(md + "/tref"), nullptr);
}

TEST_F(MovieWriterTest, FirstSampleLateGetsAnEmptyEditThenTheMedia) {
  // The movie runs at 600 units a second and the media at 24000, so 40 media units make one movie
  // unit.
  auto writer = OpenWriter(kOpenNoFtyp, 600);
  const uint32_t track = writer->AddTrack(VideoDescription(24000), 0, &delegate);
  const uint8_t byte = 1;
  // The track starts at 5, not 0. The gap goes into the edit list and not into the sample table,
  // so the media duration further down is 2000 and not 2005.
  writer->WriteTimedSample(track, &byte, 1, 5, 1000, 0, 1);
  writer->WriteTimedSample(track, &byte, 1, 1005, 1000, 0, 2);
  writer->Finish();

  MovieFile file = MovieFile::Load(Path());
  const auto& elst = file.Get("moov/trak/edts/elst");
  ASSERT_EQ(file.PayloadU32(elst, 4), 2u);
  // 5 / 40 is 0.125, rounded up to 1 so that the delay does not vanish.
  EXPECT_EQ(file.PayloadU32(elst, 8), 1u) << "5 media units in movie units, rounded up";
  // A media time of -1 marks an empty edit, in which nothing is shown.
  EXPECT_EQ(file.PayloadU32(elst, 12), 0xFFFFFFFFu);
  EXPECT_EQ(file.PayloadU32(elst, 16), 0x10000u);
  EXPECT_EQ(file.PayloadU32(elst, 20), 50u) << "2000 media units";
  // The media edit starts at media time 0, since the sample table begins with the first sample
  // whatever its decode time was.
  EXPECT_EQ(file.PayloadU32(elst, 24), 0u);
  const auto elst_bytes = file.Payload(elst);
  EXPECT_EQ(std::vector<uint8_t>(elst_bytes.begin(), elst_bytes.end()),
            AtomBuilder().U32(0).U32(2).U32(1).U32(0xFFFFFFFF).U32(0x10000).U32(50).U32(0).U32(0x10000).Take())
      << "the whole payload, version and flags and both rates included";
  EXPECT_EQ(file.PayloadU32(file.Get("moov/trak/mdia/mdhd"), 16), 2000u);
  // Both edits together: 1 of delay and 50 of media. The movie lasts as long as its one track.
  EXPECT_EQ(file.PayloadU32(file.Get("moov/trak/tkhd"), 20), 51u);
  EXPECT_EQ(file.PayloadU32(file.Get("moov/mvhd"), 16), 51u);
}

TEST_F(MovieWriterTest, VideoShorterThanTheMovieHasItsLastFrameLengthened) {
  auto writer = OpenWriter(kOpenNoFtyp, 24000);
  const uint32_t video = writer->AddTrack(VideoDescription(24000), 0, &delegate);
  const uint32_t sound = writer->AddTrack(SoundDescription(1, 16, 48000), 0, &delegate);
  const uint8_t byte = 1;
  writer->WriteTimedSample(video, &byte, 1, 0, 1001, 0, 1);
  writer->WriteTimedSample(video, &byte, 1, 1001, 1001, 0, 2);
  std::vector<uint8_t> audio(2 * 5000, 0);
  // 5000 mono samples of 2 bytes at 48000 a second are 2500 movie units, against 2 * 1001 = 2002
  // for the video.
  writer->WriteSampleBuffer(sound, audio.data(), audio.size(), 5000, 1, 3);
  writer->Finish();

  MovieFile file = MovieFile::Load(Path());
  EXPECT_EQ(file.PayloadU32(file.Get("moov/mvhd"), 16), 2500u) << "the sound track is the longest";
  // The last frame takes up the difference, 2500 - 1001 = 1499, and the first keeps its length.
  // The media, track and edit durations must all follow, or the file would contradict itself.
  EXPECT_EQ(file.Samples(0).durations, (std::vector<uint32_t>{1001, 1499}));
  EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[0]/mdia/mdhd"), 16), 2500u);
  EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[0]/tkhd"), 20), 2500u);
  EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[0]/edts/elst"), 8), 2500u);
  EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[1]/mdia/mdhd"), 16), 5000u) << "sound keeps its length";
  EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[1]/tkhd"), 20), 2500u);
}

// With kOpenVideoKeepsItsLength a track that outlasts the video lengthens
// neither the video nor the timecode, which ends with the video; the longer
// track keeps its samples and its duration, and the movie lasts as long as it.
TEST_F(MovieWriterTest, VideoKeepingItsLengthIsNotLengthenedByLongerTracks) {
  QTTrackDescription motion;
  motion.InitTimedMetadata({{FourCC("moac"), FourCC("fiel"), "k.a", 1, "k.a"}}, 1);
  struct Case {
    const char* name;
    QTTrackDescription longer;
    uint64_t samples, sample_bytes;
    uint32_t longer_media_duration, movie_duration;
  } cases[] = {
      {"sound", SoundDescription(1, 16, 48000), 5000, 2, 5000, 2500},
      {"one motion sample of a second", motion, 1, 20, 1, 24000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory fresh;
    {
      QTMovieWriter writer(allocator, 4, 4096, 4096);
      writer.Open(fresh.File("movie.mov"), 24000, kOpenNoFtyp | kOpenVideoKeepsItsLength);
      const uint32_t video = writer.AddTrack(VideoDescription(24000), 0, &delegate);
      QTTrackDescription timecode;
      timecode.InitTimecode(0, 24000, 1001, false);
      const uint32_t tc = writer.AddTrack(timecode, 0, nullptr);
      const uint32_t longer = writer.AddTrack(c.longer, 0, &delegate);
      const uint8_t byte = 1, frame_number[4] = {};
      // The timecode is a single 4-byte frame number with a placeholder duration of 1. Finishing
      // stretches it to the 2002 of the video. The track has no delegate, so its token goes to
      // nobody.
      writer.WriteTimedSample(tc, frame_number, 4, 0, 1, 0, 0);
      writer.WriteTimedSample(video, &byte, 1, 0, 1001, 0, 1);
      writer.WriteTimedSample(video, &byte, 1, 1001, 1001, 0, 2);
      std::vector<uint8_t> data(c.samples * c.sample_bytes, 0);
      writer.WriteSampleBuffer(longer, data.data(), data.size(), c.samples, 1, 3);
      writer.Finish();
    }

    MovieFile file = MovieFile::Load(fresh.File("movie.mov"));
    EXPECT_EQ(file.PayloadU32(file.Get("moov/mvhd"), 16), c.movie_duration);
    EXPECT_EQ(file.Samples(0).durations, (std::vector<uint32_t>{1001, 1001}));
    EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[0]/mdia/mdhd"), 16), 2002u);
    EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[0]/tkhd"), 20), 2002u);
    EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[0]/edts/elst"), 8), 2002u);
    // A timecode stretched to the longest track would run on after the last frame.
    EXPECT_EQ(file.Samples(1).durations, (std::vector<uint32_t>{2002})) << "timecode ends with the video";
    EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[1]/tkhd"), 20), 2002u);
    EXPECT_EQ(file.Samples(2).sizes.size(), c.samples);
    EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[2]/mdia/mdhd"), 16), c.longer_media_duration);
    EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[2]/tkhd"), 20), c.movie_duration);
    // The movie's length comes from the longer track, whose own edit runs its full course.
    EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[2]/edts/elst"), 8), c.movie_duration);
  }
}

// Only a video track with a sample is lengthened, and the timecode with it;
// a sound track would claim a duration that its samples never get.
TEST_F(MovieWriterTest, OnlyAVideoTrackWithSamplesIsLengthened) {
  auto writer = OpenWriter(kOpenNoFtyp | kOpenVideoKeepsItsLength, 24000);
  const uint32_t video = writer->AddTrack(VideoDescription(24000), 0, &delegate);
  const uint32_t sound = writer->AddTrack(SoundDescription(1, 16, 48000), 0, &delegate);
  QTTrackDescription description;
  description.InitTimecode(0, 24000, 1001, false);
  const uint32_t timecode = writer->AddTrack(description, 0, nullptr);
  const uint8_t byte = 1, frame_number[4] = {};
  writer->WriteTimedSample(timecode, frame_number, 4, 0, 1, 0, 0);
  // Lengthening works on the last sample, so without one there is nothing to stretch.
  EXPECT_THROW(writer->LengthenTrack(video, 3003), std::logic_error) << "no sample yet";
  writer->WriteTimedSample(video, &byte, 1, 0, 1001, 0, 1);
  std::vector<uint8_t> audio(2 * 100, 0);
  writer->WriteSampleBuffer(sound, audio.data(), audio.size(), 100, 1, 2);
  EXPECT_THROW(writer->LengthenTrack(sound, 96000), std::logic_error);
  // The timecode cannot be lengthened directly; it follows the video when the movie is finished.
  EXPECT_THROW(writer->LengthenTrack(timecode, 6006), std::logic_error);
  EXPECT_THROW(writer->LengthenTrack(99, 3003), std::out_of_range);
  // The second argument is the new total in media units and not an amount to add: the only sample
  // goes from 1001 to 3003.
  writer->LengthenTrack(video, 3003);
  writer->Finish();

  MovieFile file = MovieFile::Load(Path());
  EXPECT_EQ(file.Samples(0).durations, std::vector<uint32_t>{3003});
  EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[1]/mdia/mdhd"), 16), 100u) << "sound keeps its length";
  EXPECT_EQ(file.Samples(2).durations, std::vector<uint32_t>{3003});
  EXPECT_EQ(file.PayloadU32(file.Get("moov/mvhd"), 16), 3003u);
}

TEST_F(MovieWriterTest, MultiSamplePacketsGiveSoundSizeOneAndOneChunkPerPacket) {
  auto writer = OpenWriter(kOpenNoFtyp, 48000);
  const uint32_t track = writer->AddTrack(SoundDescription(2, 16), 0, &delegate);
  std::vector<uint8_t> packet(4000, 7);
  for (int i = 0; i < 3; ++i) writer->WriteSampleBuffer(track, packet.data(), packet.size(), 1000, 1, 10 + i);
  // 3998 bytes do not divide into 1000 samples. The refused packet must not show in the tables,
  // which therefore count 3000 samples and 3 chunks.
  EXPECT_THROW(writer->WriteSampleBuffer(track, packet.data(), 3998, 1000, 1, 99), std::invalid_argument);
  writer->Finish();

  MovieFile file = MovieFile::Load(Path());
  const std::string stbl = "moov/trak/mdia/minf/stbl";
  const auto& stsz = file.Get(stbl + "/stsz");
  EXPECT_EQ(stsz.PayloadSize(), 12u);
  // Uncompressed sound is given a size of 1 here although a stereo frame takes 4 bytes; the true
  // frame size is in the sample description.
  EXPECT_EQ(file.PayloadU32(stsz, 4), 1u);
  EXPECT_EQ(file.PayloadU32(stsz, 8), 3000u);
  const auto& stsc = file.Get(stbl + "/stsc");
  // Three chunks with the same number of samples need one entry, first chunk 1 with 1000 samples,
  // which holds until another entry follows.
  ASSERT_EQ(file.PayloadU32(stsc, 4), 1u);
  EXPECT_EQ(file.PayloadU32(stsc, 8), 1u);
  EXPECT_EQ(file.PayloadU32(stsc, 12), 1000u);
  const auto& co64 = file.Get(stbl + "/co64");
  ASSERT_EQ(file.PayloadU32(co64, 4), 3u);
  // A packet of 4000 bytes is padded to the 4096 alignment, so the packets do not touch and each
  // becomes a chunk. The offsets start 8 bytes into the payload, behind the version word and the
  // count.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(file.U64(co64.PayloadOffset() + 8 + 8 * i), 4096u * (1 + i));
  const auto& stts = file.Get(stbl + "/stts");
  ASSERT_EQ(file.PayloadU32(stts, 4), 1u);
  EXPECT_EQ(file.PayloadU32(stts, 8), 3000u);
  EXPECT_EQ(file.PayloadU32(stts, 12), 1u);
}

TEST_F(MovieWriterTest, ChunkOffsetsPastTwoGigabytesAreExact) {
  auto writer = OpenWriter();
  writer->AddTrack(VideoDescription(), 0, &delegate);
  auto& track = *writer->GetTracks()[0];
  // Record samples directly at offsets far apart; no data needs to exist there.
  const uint64_t far = 4096 + 100 + (uint64_t(1) << 31);
  track.AddSample(4096, 100, 0, 0, 1000, 0);
  track.AddSample(far, 100, 1000, 1000, 1000, 0);
  track.AddSample(far + (uint64_t(5) << 32), 50, 2000, 2000, 1000, 0);
  writer->Finish();

  MovieFile file = MovieFile::Load(Path());
  const auto samples = file.Samples(0);
  EXPECT_EQ(samples.offsets, (std::vector<uint64_t>{4096, far, far + (uint64_t(5) << 32)}));
  EXPECT_EQ(samples.sizes, (std::vector<uint64_t>{100, 100, 50}));
  const auto& stsz = file.Get("moov/trak/mdia/minf/stbl/stsz");
  // The sizes differ, so the constant size is 0 and a table of three 4-byte sizes follows.
  EXPECT_EQ(file.PayloadU32(stsz, 4), 0u);
  EXPECT_EQ(stsz.PayloadSize(), 12u + 3 * 4);
}

TEST_F(MovieWriterTest, SampleSizesThatDoNotFitThePackedRecordAreRefused) {
  auto writer = OpenWriter();
  writer->AddTrack(VideoDescription(), 0, &delegate);
  writer->AddTrack(SoundDescription(), 0, &delegate);
  auto& video = *writer->GetTracks()[0];
  auto& sound = *writer->GetTracks()[1];
  // The stored size has 30 bits: 2^30 - 1 is the largest that is accepted. A larger one has to be
  // refused, because the bits that do not fit would be lost.
  const uint64_t limit = uint64_t(1) << 30;
  EXPECT_THROW(video.AddSample(4096, limit, 0, 0, 1000, 0), std::invalid_argument);
  EXPECT_NO_THROW(video.AddSample(4096, limit - 1, 0, 0, 1000, 0));
  EXPECT_THROW(sound.AddSamples(4096, limit, 1, 1, 0), std::invalid_argument);
  // A refused sample is not counted, so the sample tables stay in step with the data.
  EXPECT_EQ(video.SampleCount(), 1u);
  EXPECT_EQ(sound.SampleCount(), 0u);
}

TEST_F(MovieWriterTest, CompositionOffsetsOutsideTheStoredRangeAreRefused) {
  auto writer = OpenWriter();
  QTTrackDescription description = VideoDescription();
  description.composition_offsets = true;
  const uint32_t id = writer->AddTrack(description, 0, &delegate);
  auto& track = *writer->GetTracks()[id - 1];
  // The composition offset is the fourth argument minus the third and must lie between -16384 and
  // 16383. Here it is 16384, one too many, and in the next line -16385, one too few.
  EXPECT_THROW(track.AddSample(4096, 10, 0, 16384, 1000, 1), std::invalid_argument);
  EXPECT_THROW(track.AddSample(4096, 10, 20000, 20000 - 16385, 1000, 1), std::invalid_argument);
  // The accepted samples have offsets of 16383, -16384 and -16384, so the second and third share a
  // run and the table has two entries.
  track.AddSample(4096, 10, 0, 16383, 1000, 1);
  track.AddSample(8192, 10, 1000, 1000 - 16384, 1000, 0);
  track.AddSample(12288, 10, 2000, 2000 - 16384, 1000, 1);
  writer->Finish();

  MovieFile file = MovieFile::Load(Path());
  const std::string stbl = "moov/trak/mdia/minf/stbl";
  const auto& ctts = file.Get(stbl + "/ctts");
  // Version 1 of the atom, in which offsets are signed. Read as version 0, -16384 would be a huge
  // positive offset.
  EXPECT_EQ(file.PayloadU32(ctts, 0), 0x01000000u);
  ASSERT_EQ(file.PayloadU32(ctts, 4), 2u);
  EXPECT_EQ(file.PayloadU32(ctts, 8), 1u);
  EXPECT_EQ(int32_t(file.PayloadU32(ctts, 12)), 16383);
  EXPECT_EQ(file.PayloadU32(ctts, 16), 2u);
  EXPECT_EQ(int32_t(file.PayloadU32(ctts, 20)), -16384);
  const auto& stss = file.Get(stbl + "/stss");
  ASSERT_EQ(file.PayloadU32(stss, 4), 2u);
  // Sync samples are listed by number, counting from 1: the first and third were written with the
  // flag set.
  EXPECT_EQ(file.PayloadU32(stss, 8), 1u);
  EXPECT_EQ(file.PayloadU32(stss, 12), 3u);
  const auto& cslg = file.Get(stbl + "/cslg");
  // cslg carries the smallest and the largest offset, at payload offsets 8 and 12.
  EXPECT_EQ(int32_t(file.PayloadU32(cslg, 8)), -16384);
  EXPECT_EQ(int32_t(file.PayloadU32(cslg, 12)), 16383);
}

// Heap memory whose growth of the header buffer can be made to fail.
class FailingGrowthAllocator final : public HeaderAllocator {
 public:
  void* Allocate(uint64_t minimum, uint64_t preferred, uint64_t* given) override {
    return heap.Allocate(minimum, preferred, given);
  }
  void Reallocate(uint64_t minimum, void** buffer, uint64_t* capacity) override {
    // Thrown before the buffer pointer and the capacity are touched, so the old block stays valid
    // and its owner can still free it.
    if (fail_growth) throw std::bad_alloc();
    heap.Reallocate(minimum, buffer, capacity);
  }
  void Free(void* buffer) override { heap.Free(buffer); }
  bool fail_growth = false;
  HeapHeaderAllocator heap;
};

// The name length is a filler: one more character makes the header one byte longer, which lets a
// test bring the header to an exact size.
QTTrackDescription TimedMetadataDescription(size_t name_length) {
  QTTrackDescription d;
  d.InitTimedMetadata({{FourCC("mogy"), FourCC("fiel"), std::string(name_length, 'n'), 1, "t"}}, 100);
  return d;
}

QTTrackDescription CompositionVideoDescription() {
  QTTrackDescription d = VideoDescription();
  d.composition_offsets = true;
  return d;
}

// How many header bytes adding a track takes, measured on a movie of its own.
size_t TrackHeaderBytes(const QTTrackDescription& description) {
  // The movie is given up after the measurement; the directory and the allocator are declared
  // before the writer and so outlive it.
  TempDirectory dir;
  HeapHeaderAllocator allocator;
  QTMovieWriter writer(allocator, 4, 4096, 4096);
  writer.Open(dir.File("m"), 24000, kOpenNoFtyp);
  const size_t before = writer.GetHeaderTree().BufferSize();
  writer.AddTrack(description);
  return writer.GetHeaderTree().BufferSize() - before;
}

// A header change that runs out of memory after it has built part of its atoms
// (a track's table atoms exist, or "meta" does but its children do not) stops
// the movie: nothing may use what it left, and Finish reports the failure.
TEST_F(MovieWriterTest, HeaderChangesThatFailPartWayStopTheMovie) {
  // The capacity of the header buffer that the two fill levels are aimed at. If it were different,
  // the check that part of the atoms was built would fail and point here.
  const size_t kHeaderBuffer = 8192;
  const size_t track_bytes = TrackHeaderBytes(CompositionVideoDescription());
  struct Case {
    const char* what;
    size_t fill_to;  // header bytes before the change; it needs the buffer to grow part way
    std::function<void(QTMovieWriter&)> change;
  };
  // The first case leaves the track 16 bytes short, so the earlier atoms fit and the last one does
  // not. The second leaves 24 bytes: enough for the 8-byte "meta" header but not for the handler
  // behind it.
  const Case cases[] = {
      {"a track whose last atom does not fit", kHeaderBuffer - track_bytes + 16,
       [&](QTMovieWriter& w) { w.AddTrack(CompositionVideoDescription(), 0, &delegate); }},
      {"movie metadata whose handler does not fit", kHeaderBuffer - 8 - 16,
       [](QTMovieWriter& w) { w.SetMetadataItem("scene", 1, "1", 1); }},
  };
  const size_t filler_bytes = TrackHeaderBytes(TimedMetadataDescription(1));
  for (const auto& c : cases) {
    TempDirectory fresh;
    FailingGrowthAllocator memory;
    QTMovieWriter writer(memory, 4, 4096, 4096);
    writer.Open(fresh.File("m"), 24000, kOpenNoFtyp);
    const size_t start = writer.GetHeaderTree().BufferSize();
    // filler_bytes was measured with a name of one character, so this name adds the missing bytes
    // and the header ends exactly at fill_to.
    writer.AddTrack(TimedMetadataDescription(c.fill_to - start - filler_bytes + 1), 0, &delegate);
    ASSERT_EQ(writer.GetHeaderTree().BufferSize(), c.fill_to) << c.what;

    memory.fail_growth = true;
    EXPECT_THROW(c.change(writer), std::bad_alloc) << c.what;
    ASSERT_GT(writer.GetHeaderTree().BufferSize(), c.fill_to) << c.what << ": the change did build part of its atoms";
    // Memory is available again from here. The bad_alloc from the calls that follow is therefore
    // the remembered failure, not a new one.
    memory.fail_growth = false;
    EXPECT_THROW(writer.SetMetadataItem("take", 1, "2", 1), std::bad_alloc) << c.what;
    EXPECT_THROW(writer.AddTrack(VideoDescription(), 0, &delegate), std::bad_alloc) << c.what;
    EXPECT_THROW(writer.Finish(), std::bad_alloc) << c.what;
    // Just the filler track: the half-built one did not get into the list.
    EXPECT_EQ(writer.GetTracks().size(), 1u) << c.what;
  }

  // A change refused before it touched the header leaves the movie to finish.
  auto writer = OpenWriter();
  QTTrackDescription no_scale = VideoDescription();
  no_scale.time_scale = 0;
  // A time scale of 0 is found before an atom is created, so the writer is not marked as failed
  // and takes the next track. One trak in the file confirms it.
  EXPECT_THROW(writer->AddTrack(no_scale, 0, &delegate), std::invalid_argument);
  writer->AddTrack(VideoDescription(), 0, &delegate);
  EXPECT_NO_THROW(writer->Finish());
  EXPECT_EQ(MovieFile::Load(Path()).Get("moov").CountChildren(atom::kTrak), 1u);
}

TEST_F(MovieWriterTest, FinishReportsAFullDiskAndStillReleasesEveryToken) {
  auto writer = OpenWriter();
  const uint32_t track = writer->AddTrack(VideoDescription(), 0, &delegate);
  const std::vector<uint8_t> sample(100, 5);
  writer->WriteTimedSample(track, sample.data(), sample.size(), 0, 1000, 0, 41);
  writer->WriteTimedSample(track, sample.data(), sample.size(), 1000, 1000, 0, 42);
  // Both samples are still waiting to be written, so Finish is the first call that meets the full
  // disk.
  EXPECT_TRUE(delegate.released.empty()) << "nothing was flushed yet";
  {
    kestrix::platform::ScopedFailure full(kestrix::platform::FileOp::Write, 1, ENOSPC,
                                          kestrix::platform::InjectMode::FromThenOn);
    try {
      writer->Finish();
      FAIL() << "a failed final write was reported as success";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), ENOSPC);
    }
  }
  // The tokens come back although their data was not written; otherwise the caller's buffers would
  // stay held.
  EXPECT_EQ(delegate.released, (std::vector<Released>{{41, 1}, {42, 1}}));
  EXPECT_FALSE(writer->IsOpen());
  // The failure is reported once. The writer is closed by then, so a second Finish has nothing to
  // do, and destroying it does not throw.
  EXPECT_NO_THROW(writer->Finish());
  EXPECT_NO_THROW(writer.reset());
}

TEST_F(MovieWriterTest, FinishReportsAFailedHeaderWrite) {
  auto writer = OpenWriter();
  const uint32_t track = writer->AddTrack(VideoDescription(), 0, &delegate);
  const std::vector<uint8_t> sample(100, 5);
  writer->WriteTimedSample(track, sample.data(), sample.size(), 0, 1000, 0, 41);
  // The sample data goes out first; the header's write is the second.
  kestrix::platform::ScopedFailure full(kestrix::platform::FileOp::Write, 2, ENOSPC);
  // With the samples safely out, the movie still cannot be read without its header, so this
  // failure must reach the caller too.
  EXPECT_THROW(writer->Finish(), std::system_error);
}

// A set makes the comparison independent of the order in which the directory is listed, and shows
// leftovers under whatever name they have.
std::set<std::string> EntriesOf(const TempDirectory& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) names.insert(entry.path().filename());
  return names;
}

// A movie's file has no name while it is written; it takes its name when it
// is closed finished, and never one that is taken by then. A movie given up
// on (by Discard, also once finished, or by a failed Finish asked to remove
// it) leaves nothing, and takes away nothing another has put at its name; a
// failed Finish by default names what it got to, unless the name is taken.
// The same holds where the file system makes no unnamed files, and the
// writer's file has a private name until then.
TEST_F(MovieWriterTest, AMovieTakesItsNameOnlyFinishedAndNeverAnothersFile) {
  using kestrix::platform::Exists;
  enum class End { Discard, FailedFinishRemoving, FailedFinishKeeping, FinishedThenDiscarded, FinishedThenClosed };
  enum class Left { Nothing, TheMovie, TheOtherFile };
  struct Case {
    const char* name;
    End end;
    bool taken;  // another file is put at the name while the movie is written
    Left left;
  } cases[] = {
      {"discarded", End::Discard, false, Left::Nothing},
      {"discarded, the name taken meanwhile", End::Discard, true, Left::TheOtherFile},
      {"a failed finish that removes", End::FailedFinishRemoving, false, Left::Nothing},
      {"a failed finish that removes, the name taken", End::FailedFinishRemoving, true, Left::TheOtherFile},
      {"a failed finish that keeps", End::FailedFinishKeeping, false, Left::TheMovie},
      {"a failed finish that keeps, the name taken", End::FailedFinishKeeping, true, Left::TheOtherFile},
      {"finished, then discarded", End::FinishedThenDiscarded, false, Left::Nothing},
      {"finished, then discarded, the name taken", End::FinishedThenDiscarded, true, Left::TheOtherFile},
      {"finished, then closed", End::FinishedThenClosed, false, Left::TheMovie},
      {"finished, then closed, the name taken", End::FinishedThenClosed, true, Left::TheOtherFile},
  };
  const std::vector<uint8_t> other = {'o', 't', 'h', 'e', 'r'};
  for (const bool privateName : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (privateName ? ", under a private name" : ""));
      TempDirectory folder;
      const std::string path = folder.File("movie.mov");
      RecordingDelegate released;
      QTMovieWriter writer(allocator, 4, 4096, 4096);
      {
        std::optional<kestrix::platform::ScopedFailure> noUnnamedFiles;
        // The first attempt to create the file fails as on a file system without unnamed files,
        // and Open falls back to a private name. The block ends with Open, so later file
        // operations run normally.
        if (privateName) noUnnamedFiles.emplace(kestrix::platform::FileOp::Create, 1, EOPNOTSUPP);
        writer.Open(path, 24000, kOpenNoFtyp);
      }
      // A private file shows in the folder while an unnamed one does not, which proves that the
      // intended way was taken.
      EXPECT_EQ(EntriesOf(folder).size(), privateName ? 1u : 0u);
      const uint32_t track = writer.AddTrack(VideoDescription(), 0, &released);
      const std::vector<uint8_t> sample(100, 5);
      writer.WriteTimedSample(track, sample.data(), sample.size(), 0, 1000, 0, 41);
      // The other file appears after Open, because Open itself refuses a name that is already in
      // use.
      if (c.taken) kestrix::test::WriteFileBytes(path, other);
      if (c.end == End::Discard) {
        writer.Discard();
      } else if (c.end == End::FinishedThenDiscarded || c.end == End::FinishedThenClosed) {
        writer.FinishKeepingOpen(QTMovieWriter::FailedFinish::RemoveFile);
        EXPECT_TRUE(writer.IsOpen()) << "a finished movie stays open";
        // The name exists at this point only if the other file holds it.
        EXPECT_EQ(Exists(path), c.taken) << "and has no name yet";
        if (c.end == End::FinishedThenDiscarded) {
          writer.Discard();
        } else if (c.taken) {
          try {
            // Taking the name is the step that fails, with EEXIST, rather than replacing the other
            // file. The finished movie is then gone, as the listing below confirms.
            writer.Close();
            ADD_FAILURE() << "took a name another file has";
          } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), EEXIST);
          }
        } else {
          writer.Close();
        }
      } else {
        // Writes keep failing from the first on, so the sample data does not get out and Finish
        // has to choose between keeping and removing the file.
        kestrix::platform::ScopedFailure full(kestrix::platform::FileOp::Write, 1, ENOSPC,
                                              kestrix::platform::InjectMode::FromThenOn);
        EXPECT_THROW(writer.Finish(c.end == End::FailedFinishRemoving ? QTMovieWriter::FailedFinish::RemoveFile
                                                                      : QTMovieWriter::FailedFinish::KeepFile),
                     std::system_error);
      }
      // However the movie ends, its token comes back exactly once, also when the data is thrown
      // away.
      EXPECT_EQ(released.released, (std::vector<Released>{{41, 1}}));
      EXPECT_FALSE(writer.IsOpen());
      const std::set<std::string> expected =
          c.left == Left::Nothing ? std::set<std::string>{} : std::set<std::string>{"movie.mov"};
      // The full listing is compared and not just the one name, so a private file left behind
      // would be noticed.
      EXPECT_EQ(EntriesOf(folder), expected);
      // Both outcomes leave a "movie.mov", so the contents have to tell whose file it is.
      if (c.left == Left::TheOtherFile) {
        EXPECT_EQ(MovieFile::Load(path).Bytes(), other);
      } else if (c.left == Left::TheMovie) {
        EXPECT_NE(MovieFile::Load(path).Bytes(), other);
      }
      EXPECT_NO_THROW(writer.Finish());
      EXPECT_EQ(EntriesOf(folder), expected) << "Finish after it changes nothing";
    }
  }
}

}  // namespace
}  // namespace HVNQTMovie
