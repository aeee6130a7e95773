// Frame reads of the clip reader: every frame of single-file and multi-card
// clips, dropped frames, the block-size guess, corrupt blocks and truncated
// samples.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "movie/frame_header.h"
#include "platform/failure_injection.h"
#include "movie/ktrx_movie_reader.h"
#include "movie/ktrx_reader_messages.h"
#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"
#include "support/atom_walker.h"
#include "support/frame_header_builder.h"
#include "support/atom_builder.h"
#include "support/qt_reader_movie_builder.h"
#include "ktrx_reader_test_util.h"

namespace kestrix::test {
namespace {

namespace Message = ClipReaderMessage;

// Compares field by field and leaves padding out. Text fields go through FixedStringText, so they
// are compared as strings and not as raw arrays. Floats are compared exactly, since a value that
// is stored and read back should come back unchanged. The checks are EXPECTs, so one run shows all
// the fields that differ.
void ExpectSameRecord(const PerFrameMetadataRecord& actual, const PerFrameMetadataRecord& expected,
                      std::uint64_t frame) {
  // A failure below is reported at a line of this helper; the trace adds which frame was being
  // compared.
  SCOPED_TRACE("frame " + std::to_string(frame));
  EXPECT_EQ(actual.sensorRateNumerator, expected.sensorRateNumerator);
  EXPECT_EQ(actual.sensorRateDenominator, expected.sensorRateDenominator);
  EXPECT_EQ(FixedStringText(actual.shutterValue), FixedStringText(expected.shutterValue));
  EXPECT_EQ(actual.internalNd, expected.internalNd);
  EXPECT_EQ(actual.analogGain, expected.analogGain);
  EXPECT_EQ(actual.asShotKelvin, expected.asShotKelvin);
  EXPECT_EQ(actual.asShotTint, expected.asShotTint);
  EXPECT_EQ(FixedStringText(actual.aperture), FixedStringText(expected.aperture));
  EXPECT_EQ(actual.exposure, expected.exposure);
  EXPECT_EQ(FixedStringText(actual.focalLength), FixedStringText(expected.focalLength));
  EXPECT_EQ(FixedStringText(actual.distance), FixedStringText(expected.distance));
  EXPECT_EQ(actual.iso, expected.iso);
  EXPECT_EQ(actual.whiteBalanceKelvin, expected.whiteBalanceKelvin);
  EXPECT_EQ(actual.whiteBalanceTint, expected.whiteBalanceTint);
}

// Passes when `call` throws std::invalid_argument with exactly this text. Other exception types,
// std::out_of_range for a dropped frame among them, are not caught here and fail the test by
// escaping from it.
template <typename F>
void ExpectInvalidArgument(F&& call, const char* text) {
  try {
    call();
    // Reached when `call` returns normally. ADD_FAILURE records the failure and lets the test go
    // on, so a test with several refusals still tries the later ones.
    ADD_FAILURE() << "expected \"" << text << "\"";
  } catch (const std::invalid_argument& failure) {
    EXPECT_STREQ(failure.what(), text);
  }
}

// ---- every frame ----

class EveryFrame : public ::testing::TestWithParam<std::tuple<std::uint32_t, std::uint32_t>> {};

// Reads the whole clip in order through one reader and one buffer, so state carried over from the
// frame before, such as the remembered block size, is exercised too.
TEST_P(EveryFrame, RecordBitstreamAndIndexOfEachFrameMatchWhatWasWritten) {
  const auto [cards, flags] = GetParam();
  SyntheticClip clip;
  // Gives 7, 11, 15 and 19 frames for one to four cards. With two and four cards the count does
  // not divide evenly (11 = 2 * 5 + 1, 19 = 4 * 4 + 3), so the cards hold unequal numbers of
  // frames.
  clip.Cards(cards).FrameCount(4 * cards + 3);
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  ASSERT_EQ(reader->PartCount(), cards);

  AlignedBuffer buffer(reader->GetMaxFrameSize());
  for (std::uint64_t frame = 0; frame < clip.FrameCountTotal(); ++frame) {
    const std::vector<std::uint8_t> expected = clip.FrameBitstream(frame);
    PerFrameMetadataRecord record{};
    // `read` starts at a value no frame has. Started at 0, it would match frame 0 even if the
    // reader left it unset.
    std::uint64_t size = 0, read = ~0ull;
    std::uint32_t duration = 0;
    reader->ReadFrame(frame, &record, buffer.data(), buffer.size(), &size, &read, &duration, flags);
    // Fatal because the comparisons below take their lengths from `expected`; with a different
    // size they would compare bytes that do not belong to this frame.
    ASSERT_EQ(size, expected.size()) << "frame " << frame;
    EXPECT_EQ(read, frame);
    EXPECT_EQ(duration, 1u);
    ExpectSameRecord(record, clip.FrameRecord(frame), frame);
    if (flags & kReadFrameValidateHeader) {
      // Validation converts the header to host order: compare the tile data.
      const auto* header = reinterpret_cast<const FrameHeader*>(buffer.data());
      EXPECT_EQ(header->magic, kFrameHeaderMagic);
      EXPECT_EQ(header->frameWidth, clip.Width());
      EXPECT_EQ(std::memcmp(buffer.data() + kFrameHeaderSize, expected.data() + kFrameHeaderSize,
                            expected.size() - kFrameHeaderSize),
                0);
    } else {
      EXPECT_EQ(buffer.Bytes(size), expected) << "frame " << frame;
    }
  }
}

// Four card counts times three flag sets make 12 runs. The aligned read is paired with validation
// here; the truncation and end-of-file tests below use it alone.
INSTANTIATE_TEST_SUITE_P(CardsAndFlags, EveryFrame,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u, 4u),
                                            ::testing::Values(0u, std::uint32_t{kReadFrameValidateHeader},
                                                              kReadFrameAlignedRead | kReadFrameValidateHeader)));

// A null record turns the call into a size query: the bitstream buffer is not filled although it
// is present and large enough, and the size and frame number are still reported.
TEST(ClipReaderFrames, WithoutRecordOnlyTheSizesAreLearnt) {
  SyntheticClip clip;
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  // The fill pattern makes a stray write visible; a zeroed buffer would hide written zeros.
  std::vector<std::uint8_t> untouched(reader->GetMaxFrameSize(), 0xA5);
  std::uint64_t size = 0, read = 0;
  reader->ReadFrame(5, nullptr, untouched.data(), untouched.size(), &size, &read, nullptr, kReadFrameValidateHeader);
  EXPECT_EQ(size, clip.FrameBitstream(5).size());
  EXPECT_EQ(read, 5u);
  EXPECT_EQ(untouched, std::vector<std::uint8_t>(untouched.size(), 0xA5));
  // The guess has not moved, so a size query does not teach the reader the clip's block size.
  EXPECT_EQ(reader->RememberedBlockSize(), KtrxMovieReader::kInitialBlockSize);
}

TEST(ClipReaderFrames, WithoutBitstreamBufferTheRecordIsStillRead) {
  SyntheticClip clip;
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  PerFrameMetadataRecord record{};
  std::uint64_t size = 0;
  // The validation flag is set with no buffer to check a header in; the call must still succeed
  // and report the bitstream's size.
  reader->ReadFrame(2, &record, nullptr, 0, &size, nullptr, nullptr, kReadFrameValidateHeader);
  ExpectSameRecord(record, clip.FrameRecord(2), 2);
  EXPECT_EQ(size, clip.FrameBitstream(2).size());
}

// Fixes the order inside ReadFrame: the block is handled first, then the buffer size is checked.
TEST(ClipReaderFrames, ABufferOneByteShortIsRefusedAfterTheMetadata) {
  SyntheticClip clip;
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  const std::size_t needed = clip.FrameBitstream(0).size();
  AlignedBuffer buffer(needed);
  PerFrameMetadataRecord record{};
  ExpectInvalidArgument([&] { reader->ReadFrame(0, &record, buffer.data(), needed - 1, nullptr, nullptr, nullptr, 2); },
                        Message::kBitstreamBuffer);
  // The refused call has already replaced the initial guess of 64 with the size found in the
  // block. The refusal also leaves the reader usable, as the next call shows.
  EXPECT_EQ(reader->RememberedBlockSize(), HVNQTMovie::kPerFrameMetadataBlockSize);
  // The exact size is enough.
  reader->ReadFrame(0, &record, buffer.data(), needed, nullptr, nullptr, nullptr, 2);
}

// ---- the block-size guess ----

TEST(ClipReaderFrames, TheFirstReadGuessesWrongAndRereadsWithTheBlocksSize) {
  SyntheticClip clip;
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  // The test needs a wrong first guess. If the initial value matched the clip's blocks, the reread
  // would not happen and the comparison below would prove nothing.
  ASSERT_EQ(reader->RememberedBlockSize(), 64u);
  AlignedBuffer first(reader->GetMaxFrameSize()), second(reader->GetMaxFrameSize());
  PerFrameMetadataRecord a{}, b{};
  std::uint64_t sizeA = 0, sizeB = 0;
  reader->ReadFrame(3, &a, first.data(), first.size(), &sizeA, nullptr, nullptr, 0);
  EXPECT_EQ(reader->RememberedBlockSize(), 256u);
  // Same frame, now with the right guess. The direct path must give the same result as the reread
  // path did.
  reader->ReadFrame(3, &b, second.data(), second.size(), &sizeB, nullptr, nullptr, 0);
  // Compares the raw bytes of the whole record, which is stricter than ExpectSameRecord.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  EXPECT_EQ(sizeA, sizeB);
  EXPECT_EQ(first.Bytes(sizeA), second.Bytes(sizeB));
}

TEST(ClipReaderFrames, ABlockOfAnotherSizeMidClipIsRereadAndTheGuessFollows) {
  SyntheticClip clip;
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  // Frame 4's block shrinks to 192 bytes in place: the bitstream then starts
  // 64 bytes earlier (inside the old block), so no header check here.
  const SampleSpan span = LocateFrame(*reader, written.files, 4);
  PatchFile(span.file, span.offset,
            BlockBuilder().U32("isoe", 1600).Text("shtv", "1/96").Build(192));
  AlignedBuffer buffer(reader->GetMaxFrameSize());
  PerFrameMetadataRecord record{};
  std::uint64_t size = 0;
  // Reading frame 3 first brings the guess to 256, so frame 4 is met with a guess that is too
  // large. Frame 5 then meets the opposite case, a guess of 192 for a block of 256.
  reader->ReadFrame(3, &record, buffer.data(), buffer.size(), &size, nullptr, nullptr, 0);
  reader->ReadFrame(4, &record, buffer.data(), buffer.size(), &size, nullptr, nullptr, 0);
  EXPECT_EQ(reader->RememberedBlockSize(), 192u);
  // The sample keeps its stored size; the smaller block leaves the bitstream 64 bytes longer than
  // before, because its size is whatever remains after the block.
  EXPECT_EQ(size, span.size - 192);
  EXPECT_EQ(record.iso, 1600u);
  EXPECT_EQ(FixedStringText(record.shutterValue), "1/96");
  EXPECT_EQ(record.whiteBalanceKelvin, 5500u);  // not in the block: the default
  reader->ReadFrame(5, &record, buffer.data(), buffer.size(), &size, nullptr, nullptr, kReadFrameValidateHeader);
  EXPECT_EQ(reader->RememberedBlockSize(), 256u);
  ExpectSameRecord(record, clip.FrameRecord(5), 5);
}

// A right guess lets one read fetch the block and the bitstream together. A wrong one costs a
// second read, whether the guess was too small or too large.
TEST(ClipReaderFrames, OneReadPerFrameOnceTheGuessIsRightAndOneMoreWhenItIsWrong) {
  SyntheticClip clip;
  clip.FrameCount(8);
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  const SampleSpan span = LocateFrame(*reader, written.files, 5);
  PatchFile(span.file, span.offset, BlockBuilder().U32("isoe", 1600).Build(128));
  AlignedBuffer buffer(reader->GetMaxFrameSize());
  PerFrameMetadataRecord record{};
  auto readsFor = [&](std::uint64_t frame) {
    // Used as a counter: the failure is set for an operation number so high that it is not
    // reached, so the reads succeed and are merely counted.
    platform::ScopedFailure count(platform::FileOp::Read, 0xFFFFFFFFu, EIO);
    reader->ReadFrame(frame, &record, buffer.data(), buffer.size(), nullptr, nullptr, nullptr, 0);
    // The count is taken while `count` is still in scope; the return value is evaluated before its
    // destructor runs.
    return platform::InjectedOpCount(platform::FileOp::Read);
  };
  // The result is dropped on purpose, as this call also pays for one-time work. The counts below
  // then stand for frame reads alone.
  readsFor(0);  // the first guess and the sample tables
  EXPECT_EQ(readsFor(1), 1u);
  // Jumps over frames 2 and 3: going out of order costs no extra read.
  EXPECT_EQ(readsFor(4), 1u);
  EXPECT_EQ(readsFor(5), 2u);  // 128 bytes where 256 were guessed
  EXPECT_EQ(record.iso, 1600u);
  // Frame 5 left the guess at 128, so frame 6 with its 256-byte block is reread too. Frame 7 then
  // finds the guess right again.
  EXPECT_EQ(readsFor(6), 2u);  // and back
  EXPECT_EQ(readsFor(7), 1u);
}

TEST(ClipReaderFrames, AFailedReadSurfacesAsTheSystemsError) {
  SyntheticClip clip;
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  AlignedBuffer buffer(reader->GetMaxFrameSize());
  PerFrameMetadataRecord record{};
  // Done before the failure is armed, so that the sample tables are loaded and the guess is
  // settled. The failing operation is then the read of frame 1 itself.
  reader->ReadFrame(0, &record, buffer.data(), buffer.size(), nullptr, nullptr, nullptr, 0);
  // Fails the first read after this point. It must surface as std::system_error carrying the error
  // code, not as the std::invalid_argument used for bad clip data.
  platform::ScopedFailure failure(platform::FileOp::Read, 1, EIO);
  try {
    reader->ReadFrame(1, &record, buffer.data(), buffer.size(), nullptr, nullptr, nullptr, 0);
    ADD_FAILURE() << "the read did not fail";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), EIO);
  }
}

// ---- dropped frames ----

TEST(ClipReaderFrames, DroppedFramesAreReportedOrAnsweredWithTheSampleBefore) {
  // Both layouts are needed because the sample before a dropped frame is looked for on the same
  // card, which gives a different answer for one card and for two.
  for (std::uint32_t cards : {1u, 2u}) {
    SCOPED_TRACE("cards " + std::to_string(cards));
    SyntheticClip clip;
    clip.Cards(cards).FrameCount(12).DropFrames({6, 8});
    WrittenClip written(clip);
    auto reader = OpenClip(written.path);
    AlignedBuffer buffer(reader->GetMaxFrameSize());
    PerFrameMetadataRecord record{};
    try {
      reader->ReadFrame(6, &record, buffer.data(), buffer.size(), nullptr, nullptr, nullptr, 2);
      ADD_FAILURE() << "a dropped frame was read";
    } catch (const std::out_of_range& failure) {
      EXPECT_STREQ(failure.what(), Message::kFrameDropped);
    }
    // One card: frames 5 and 7 last two frames each. Two cards: frames 6 and
    // 8 sit on the first card, whose frame 4 then lasts three positions.
    const std::uint64_t before = cards == 1 ? 5 : 4;
    const std::uint32_t span = cards == 1 ? 2 : 3;
    std::uint64_t read = 0, size = 0;
    std::uint32_t duration = 0;
    reader->ReadFrame(6, &record, buffer.data(), buffer.size(), &size, &read, &duration,
                      kReadFrameAcceptDropped | kReadFrameValidateHeader);
    // The output names the frame that was delivered, not the one asked for, so a caller can tell a
    // substitute from a real frame.
    EXPECT_EQ(read, before);
    EXPECT_EQ(duration, span);
    ExpectSameRecord(record, clip.FrameRecord(before), before);
    // Frame 7 lies between the two dropped frames and must still be read as itself, without the
    // accept flag.
    reader->ReadFrame(7, &record, buffer.data(), buffer.size(), &size, &read, &duration, 2);
    EXPECT_EQ(read, 7u);
  }
}

// ---- analog gain ----

TEST(ClipReaderFrames, AMissingAnalogGainComesFromTheIsoOrElseTheClip) {
  SyntheticClip clip;
  // Frame 0 gets an ISO that is in the camera's table, the other frames one that is expected to
  // have no entry. The two reads below thus take the two fallbacks: the gain of the ISO entry,
  // then the gain of the clip.
  clip.Metadata(KtrxMetadataKey::AnalogGain, 1.5f).PerFrame([](std::uint64_t index) {
    PerFrameMetadataRecord record = SyntheticClip::DefaultRecord(index);
    record.analogGain = 0.0f;  // written as 0: the block gives no gain
    record.iso = index == 0 ? 800 : 12345;
    return record;
  });
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  const IsoEntry* entry = reader->Camera().FindIsoEntry(800);
  ASSERT_NE(entry, nullptr);
  // Six gain steps double the gain: a sum of 6 gives 2.0 and a sum of 12 gives 4.0. The result is
  // compared exactly below, so a change in how the reader computes it, even in rounding, shows up
  // here.
  const float fromIso =
      std::exp2f(float(std::int64_t(reader->Camera().Record()->isoStepBase) + entry->gainStep) / 6.0f);
  PerFrameMetadataRecord record{};
  reader->ReadFrame(0, &record, nullptr, 0, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(record.analogGain, fromIso);
  reader->ReadFrame(1, &record, nullptr, 0, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(record.analogGain, reader->ClipAnalogGain());
}

// ---- corrupt blocks and truncated samples ----

struct CorruptBlockCase {
  // Becomes part of the test name, so it may hold just letters, digits and underscores and must be
  // unique in the suite.
  const char* name;
  std::uint32_t declaredSize;  // 0: the block's own size
  // Must be a literal of at least four characters: the test copies five bytes from it, the
  // terminator included.
  const char* tag;
  const char* message;
};

class CorruptBlock : public ::testing::TestWithParam<CorruptBlockCase> {};

// A size query has to read the block header as well, so it must refuse the same damage with the
// same message as a full read.
TEST_P(CorruptBlock, IsRefusedWithAndWithoutARecord) {
  const CorruptBlockCase& c = GetParam();
  SyntheticClip clip;
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  const SampleSpan span = LocateFrame(*reader, written.files, 1);
  char tag[5];
  std::memcpy(tag, c.tag, 5);
  std::vector<std::uint8_t> header(8);
  // 0xFFFFFFFF is a marker for a size that depends on the sample and so cannot be written in the
  // case table. The other values, 0 included, are stored as they stand.
  HVNQTMovie::StoreU32BE(header.data(), c.declaredSize == 0xFFFF'FFFF ? std::uint32_t(span.size - 4608 + 64)
                                                                     : c.declaredSize);
  std::memcpy(header.data() + 4, tag, 4);
  // Overwrites just the eight header bytes. The children behind them stay intact, so the refusal
  // comes from the size or the tag.
  PatchFile(span.file, span.offset, header);

  AlignedBuffer buffer(reader->GetMaxFrameSize());
  PerFrameMetadataRecord record{};
  ExpectInvalidArgument([&] { reader->ReadFrame(1, &record, buffer.data(), buffer.size(), nullptr, nullptr, nullptr, 2); },
                        c.message);
  ExpectInvalidArgument([&] { reader->ReadFrame(1, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0); }, c.message);
  // The clip's other frames still read.
  reader->ReadFrame(2, &record, buffer.data(), buffer.size(), nullptr, nullptr, nullptr, 2);
  ExpectSameRecord(record, clip.FrameRecord(2), 2);
}

// Each case breaks one rule. Zero is a multiple of 64 but is refused as bad metadata, not as a
// granule error. 96 is 64 + 32 and fails the granule rule. 0xFFFFFFC0 is a multiple of 64, so its
// size is the one thing wrong with it.
INSTANTIATE_TEST_SUITE_P(
    Headers, CorruptBlock,
    ::testing::Values(CorruptBlockCase{"WrongTag", 256, "hvnx", Message::kPerFrameMetadata},
                      CorruptBlockCase{"ZeroSize", 0, "hvnf", Message::kPerFrameMetadata},
                      CorruptBlockCase{"NotAMultipleOf64", 96, "hvnf", Message::kBlockGranule},
                      CorruptBlockCase{"PastTheHeaderRoom", 0xFFFF'FFFF, "hvnf", Message::kBlockTooLarge},
                      CorruptBlockCase{"Huge", 0xFFFF'FFC0, "hvnf", Message::kBlockTooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClipReaderFrames, BlocksAboveTheCapAreRefusedEvenWhenTheSampleCouldHoldThem) {
  SyntheticClip clip;
  // The large tile payload makes the sample big enough to hold a block above the cap. With a small
  // sample, the refusal could come from the sample's size and the cap would go untested.
  clip.FrameCount(2).Bitstream([](std::uint64_t) {
    return FrameHeaderBuilder().Frame(256, 128).TilePayload(0, 0, 0, std::vector<std::uint8_t>(100000, 7)).Build();
  });
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  const SampleSpan span = LocateFrame(*reader, written.files, 0);
  std::vector<std::uint8_t> header(8);
  HVNQTMovie::StoreU32BE(header.data(), std::uint32_t(KtrxMovieReader::kMaxPerFrameBlockSize + 64));
  HVNQTMovie::StoreU32BE(header.data() + 4, HVNQTMovie::atom::kHvnf);
  // Proves that room: the declared block and a frame header would fit in the sample, which leaves
  // the cap as the reason for the refusal.
  ASSERT_LT(KtrxMovieReader::kMaxPerFrameBlockSize + 64, span.size - kFrameHeaderSize);
  PatchFile(span.file, span.offset, header);
  PerFrameMetadataRecord record{};
  ExpectInvalidArgument([&] { reader->ReadFrame(0, &record, nullptr, 0, nullptr, nullptr, nullptr, 0); },
                        Message::kBlockTooLarge);
  // A refused size must not become the next guess, or later reads would start from a block size
  // above the cap.
  EXPECT_LE(reader->RememberedBlockSize(), KtrxMovieReader::kMaxPerFrameBlockSize);
}

// Cuts the media data at `cut` (a file offset inside it) and moves the
// movie atom up behind it; sample offsets before the cut stay valid.
void CutMediaData(const std::string& path, std::uint64_t cut) {
  MovieFile movie = MovieFile::Load(path);
  const std::vector<std::uint8_t>& bytes = movie.Bytes();
  const AtomNode* mdat = nullptr;
  const AtomNode* moov = nullptr;
  for (const AtomNode& atom : movie.TopLevel()) {
    if (atom.type == HVNQTMovie::atom::kMdat) mdat = &atom;
    if (atom.type == HVNQTMovie::atom::kMoov) moov = &atom;
  }
  // The layout this helper relies on: media data first, movie atom behind it, cut inside the media
  // data. ASSERT returns from this function and not from the calling test.
  ASSERT_TRUE(mdat && moov && mdat->offset < cut && cut <= mdat->End() && mdat->End() <= moov->offset);
  std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
  // An atom with a 16-byte header keeps its size in the 64-bit field at offset 8, one with a short
  // header in its first four bytes. Either way the size counts from the atom's start: an atom at
  // 32 cut at 1032 gets the size 1000.
  if (mdat->header_size == 16) {
    HVNQTMovie::StoreU64BE(out.data() + mdat->offset + 8, cut - mdat->offset);
  } else {
    HVNQTMovie::StoreU32BE(out.data() + mdat->offset, std::uint32_t(cut - mdat->offset));
  }
  // The movie atom is copied unchanged. Its sample tables still describe the samples behind the
  // cut, which is how a frame comes to reach past the media data.
  out.insert(out.end(), bytes.begin() + std::ptrdiff_t(moov->offset), bytes.begin() + std::ptrdiff_t(moov->End()));
  std::filesystem::remove(path);
  WriteFileBytes(path, out);
}

// Gives every video sample of the clip's file the stored size `size`.
void SetEveryFrameSize(const std::string& path, std::uint32_t size) {
  MovieFile movie = MovieFile::Load(path);
  const AtomNode& stsz = movie.Get("moov/trak/mdia/minf/stbl/stsz");
  // The size atom has two forms. A nonzero field at payload offset 4 is one size shared by all
  // samples; zero means a table with one entry per sample, starting at offset 12.
  const bool constant = HVNQTMovie::LoadU32BE(movie.Bytes().data() + stsz.PayloadOffset() + 4) != 0;
  const std::uint32_t count = HVNQTMovie::LoadU32BE(movie.Bytes().data() + stsz.PayloadOffset() + 8);
  // The patch has the length of what it replaces, 4 bytes or 4 per sample, so nothing in the file
  // moves and the chunk offsets stay valid. `size` must not be 0: in the shared form that would
  // turn the atom into the table form.
  std::vector<std::uint8_t> sizes(constant ? 4 : 4 * count);
  for (std::size_t at = 0; at < sizes.size(); at += 4) HVNQTMovie::StoreU32BE(sizes.data() + at, size);
  PatchFile(path, stsz.PayloadOffset() + (constant ? 4 : 12), sizes);
}

TEST(ClipReaderFrames, SamplesReachingPastTheFileAreRefusedAndDoNotSizeBuffers) {
  SyntheticClip clip;
  WrittenClip written(clip);
  SetEveryFrameSize(written.path, 0xFFFFFF00u);
  auto patched = OpenClip(written.path);
  // Callers allocate buffers from this value, so a stored size near 4 GiB must not pass through;
  // the file's own length bounds it.
  EXPECT_LE(patched->GetMaxFrameSize(), std::filesystem::file_size(written.path));
  PerFrameMetadataRecord record{};
  // Runs the full read and the size query. The cast gives both list elements the same pointer
  // type, without which the loop's list could not be deduced.
  for (PerFrameMetadataRecord* out : {&record, static_cast<PerFrameMetadataRecord*>(nullptr)}) {
    ExpectInvalidArgument([&] { patched->ReadFrame(0, out, nullptr, 0, nullptr, nullptr, nullptr, 0); },
                          Message::kSampleData);
  }
}

TEST(ClipReaderFrames, ASampleTooSmallForBlockAndHeaderIsNotEnoughData) {
  SyntheticClip clip;
  WrittenClip written(clip);
  // Less than a block and a frame header.
  SetEveryFrameSize(written.path, 4000);
  auto patched = OpenClip(written.path);
  PerFrameMetadataRecord record{};
  ExpectInvalidArgument([&] { patched->ReadFrame(0, &record, nullptr, 0, nullptr, nullptr, nullptr, 0); },
                        Message::kNotEnoughData);
  // The same sample gets another message without a record: the size query reports the block as too
  // large for the sample, while the full read reports too little data.
  ExpectInvalidArgument([&] { patched->ReadFrame(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0); },
                        Message::kBlockTooLarge);
}

TEST(ClipReaderFrames, ATruncatedFrameFailsCleanly) {
  SyntheticClip clip;
  clip.FrameCount(3);
  WrittenClip written(clip);
  // Declared outside the inner scope so that the first reader is destroyed before the file is
  // removed and rewritten; some platforms refuse to delete a file that is still open.
  SampleSpan last;
  {
    auto reader = OpenClip(written.path);
    last = LocateFrame(*reader, written.files, 2);
  }
  // Cuts the last frame in half. The frames before it are whole and keep their offsets, so frame 1
  // must still read afterwards.
  CutMediaData(written.path, last.offset + last.size / 2);
  auto patched = OpenClip(written.path);
  AlignedBuffer buffer(patched->GetMaxFrameSize());
  PerFrameMetadataRecord record{};
  // Both read paths must notice the missing bytes. The aligned one needs it most, since it is
  // allowed to come up short in its padding but not in the sample.
  for (std::uint32_t flags : {0u, std::uint32_t{kReadFrameAlignedRead}}) {
    ExpectInvalidArgument(
        [&] { patched->ReadFrame(2, &record, buffer.data(), buffer.size(), nullptr, nullptr, nullptr, flags); },
        Message::kSampleData);
  }
  patched->ReadFrame(1, &record, buffer.data(), buffer.size(), nullptr, nullptr, nullptr, 2);
  ExpectSameRecord(record, clip.FrameRecord(1), 1);
}

TEST(ClipReaderFrames, ACorruptBitstreamHeaderIsRefusedOnlyWhenChecked) {
  SyntheticClip clip;
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  const SampleSpan span = LocateFrame(*reader, written.files, 0);
  // The block takes the first 256 bytes of the sample, so this overwrites the first four bytes of
  // the frame header and leaves the metadata valid.
  PatchFile(span.file, span.offset + 256, {'x', 'x', 'x', 'x'});
  AlignedBuffer buffer(reader->GetMaxFrameSize());
  PerFrameMetadataRecord record{};
  // Without the check the damaged bitstream is handed over as it is. The same call with flags 2 is
  // refused.
  reader->ReadFrame(0, &record, buffer.data(), buffer.size(), nullptr, nullptr, nullptr, 0);
  ExpectInvalidArgument([&] { reader->ReadFrame(0, &record, buffer.data(), buffer.size(), nullptr, nullptr, nullptr, 2); },
                        Message::kFrameHeader);
}

TEST(ClipReaderFrames, AnAlignedReadMayEndInsideItsPaddingAtTheEndOfTheFile) {
  SyntheticClip clip;
  clip.FrameCount(3);
  WrittenClip written(clip);
  SampleSpan last;
  std::uint64_t sector = 0;
  {
    auto reader = OpenClip(written.path);
    last = LocateFrame(*reader, written.files, 2);
    sector = reader->Part(0).GetSectorSize();
  }
  // The movie atom moves up to the end of the last frame; the sector that
  // the frame ends in then runs past the end of the file.
  CutMediaData(written.path, last.offset + last.size);
  const std::uint64_t end = last.offset + last.size;
  // Makes sure the test reaches its edge case. The expression rounds up to a whole sector: an end
  // of 10000 with sectors of 4096 gives 12288, and the file must be shorter than that.
  ASSERT_GT((end + sector - 1) / sector * sector, std::filesystem::file_size(written.path));
  auto reader = OpenClip(written.path);
  AlignedBuffer buffer(reader->GetMaxFrameSize());
  PerFrameMetadataRecord record{};
  std::uint64_t size = 0;
  reader->ReadFrame(2, &record, buffer.data(), buffer.size(), &size, nullptr, nullptr, kReadFrameAlignedRead);
  EXPECT_EQ(buffer.Bytes(size), clip.FrameBitstream(2));
  ExpectSameRecord(record, clip.FrameRecord(2), 2);
}

// ---- the block parse ----

struct BlockParseCase {
  const char* name;
  std::vector<std::uint8_t> block;
  // A plain function pointer is enough because the expectations are lambdas without captures.
  void (*expect)(const PerFrameMetadataRecord&);
};

class BlockParse : public ::testing::TestWithParam<BlockParseCase> {};

TEST_P(BlockParse, FillsTheRecord) {
  PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
  // A value that is neither the default nor written by a case. It shows whether the parser touched
  // the gain: a parsed block clears it first, a skipped one leaves 9.
  record.analogGain = 9.0f;
  ParsePerFrameMetadataBlock(record, GetParam().block.data(), GetParam().block.size());
  GetParam().expect(record);
}

INSTANTIATE_TEST_SUITE_P(
    Children, BlockParse,
    ::testing::Values(
        // Tags written out here, not taken from the key table the writer shares.
        BlockParseCase{"EveryKeyFillsItsField",
                       BlockBuilder()
                           .Child("srte", {0, 0, 0x5D, 0xC0, 0, 0, 3, 0xE9})
                           .Text("shtv", "1/50")
                           .F32("innd", 1.5f)
                           .F32("agpf", 2.5f)
                           .U32("asct", 4100)
                           .U16("asti", 0xFFF9)
                           .Text("aptr", "T2.8")
                           .F32("expo", -0.5f)
                           .Text("fcln", "35mm")
                           .Text("dsnc", "3.2m")
                           .U32("isoe", 1280)
                           .U32("wkel", 3300)
                           .U16("wtin", 12)
                           .Build(256),
                       [](const PerFrameMetadataRecord& r) {
                         // The rate is two big-endian 32-bit numbers: 0x5DC0 is 24000 and 0x03E9
                         // is 1001.
                         EXPECT_EQ(r.sensorRateNumerator, 24000u);
                         EXPECT_EQ(r.sensorRateDenominator, 1001u);
                         EXPECT_EQ(FixedStringText(r.shutterValue), "1/50");
                         EXPECT_EQ(r.internalNd, 1.5f);
                         EXPECT_EQ(r.analogGain, 2.5f);
                         EXPECT_EQ(r.asShotKelvin, 4100u);
                         // The tint is a signed 16-bit value: 0xFFF9 is 65529, and 65529 - 65536 =
                         // -7.
                         EXPECT_EQ(r.asShotTint, -7);
                         EXPECT_EQ(FixedStringText(r.aperture), "T2.8");
                         EXPECT_EQ(r.exposure, -0.5f);
                         EXPECT_EQ(FixedStringText(r.focalLength), "35mm");
                         EXPECT_EQ(FixedStringText(r.distance), "3.2m");
                         EXPECT_EQ(r.iso, 1280u);
                         EXPECT_EQ(r.whiteBalanceKelvin, 3300u);
                         EXPECT_EQ(r.whiteBalanceTint, 12);
                       }},
        BlockParseCase{"WideAndNarrowIso", BlockBuilder().U16("isoe", 1600).Build(64),
                       [](const PerFrameMetadataRecord& r) {
                         // ISO is accepted as two or four bytes. The three-byte case below spells
                         // the same 1600 and is ignored, so the default of 800 stays.
                         EXPECT_EQ(r.iso, 1600u);
                         EXPECT_EQ(r.analogGain, 0.0f);  // cleared before the walk
                       }},
        BlockParseCase{"ThreeByteIsoIgnored", BlockBuilder().Child("isoe", {0, 6, 64}).Build(64),
                       [](const PerFrameMetadataRecord& r) { EXPECT_EQ(r.iso, 800u); }},
        BlockParseCase{"FourByteIso", BlockBuilder().U32("isoe", 3200).Build(64),
                       [](const PerFrameMetadataRecord& r) { EXPECT_EQ(r.iso, 3200u); }},
        BlockParseCase{"EightByteExposureAndUnknownTagIgnored",
                       BlockBuilder().Child("expo", std::vector<std::uint8_t>(8, 1)).U32("zzzz", 5).F32("agpf", 2.0f).Build(64),
                       [](const PerFrameMetadataRecord& r) {
                         // A known tag with an unexpected length is skipped, not refused, and the
                         // walk goes on: the gain behind it and behind the unknown tag is still
                         // read.
                         EXPECT_EQ(r.exposure, 0.0f);
                         EXPECT_EQ(r.analogGain, 2.0f);
                       }},
        BlockParseCase{"RationalAndTint",
                       BlockBuilder().Child("srte", {0, 0, 0x5D, 0xC0, 0, 0, 3, 0xE9}).U16("wtin", 0xFFFE).Build(64),
                       [](const PerFrameMetadataRecord& r) {
                         EXPECT_EQ(r.sensorRateNumerator, 24000u);
                         EXPECT_EQ(r.sensorRateDenominator, 1001u);
                         EXPECT_EQ(r.whiteBalanceTint, -2);
                       }},
        BlockParseCase{"TextWithoutNulFillsTheField",
                       BlockBuilder().Child("aptr", std::vector<std::uint8_t>(24, 'F')).Build(64),
                       [](const PerFrameMetadataRecord& r) {
                         EXPECT_EQ(FixedStringText(r.aperture), std::string(24, 'F'));
                         EXPECT_EQ(r.padding0[0], 0);  // the next bytes are untouched
                       }},
        BlockParseCase{"ZeroPaddingEndsTheWalk", BlockBuilder().U32("wkel", 3200).ZeroPadding().Build(128),
                       [](const PerFrameMetadataRecord& r) { EXPECT_EQ(r.whiteBalanceKelvin, 3200u); }},
        BlockParseCase{"ChildPastTheBlockEndIsNotRead",
                       BlockBuilder().U32("wkel", 3200).RawChild(64, "isoe", {0, 0, 6, 64}).Build(64),
                       [](const PerFrameMetadataRecord& r) {
                         // The first child ends at 8 + 12 = 20. The next one claims 64 bytes and
                         // would end at 84, past the block's 64, so it is left out without an
                         // error and the values before it are kept.
                         EXPECT_EQ(r.whiteBalanceKelvin, 3200u);
                         EXPECT_EQ(r.iso, 800u);
                       }},
        BlockParseCase{"DeclaredSizeShorterThanTheBuffer",
                       BlockBuilder().U32("wkel", 3200).U32("isoe", 1600).Build(64, 20),
                       [](const PerFrameMetadataRecord& r) {
                         // The declared 20 bytes are the 8-byte header and one 12-byte child. The
                         // ISO child lies in the buffer but outside the block, so the declared
                         // size is what ends the walk.
                         EXPECT_EQ(r.whiteBalanceKelvin, 3200u);
                         EXPECT_EQ(r.iso, 800u);
                       }},
        BlockParseCase{"AnotherTagIsNotParsed", BlockBuilder().U32("isoe", 1600).Build(64, 0, "xxxx"),
                       [](const PerFrameMetadataRecord& r) {
                         EXPECT_EQ(r.iso, 800u);
                         // The gain is still 9, so a block with another tag is left before the
                         // record is changed at all. The parser does not throw here; ReadFrame is
                         // what refuses such a frame.
                         EXPECT_EQ(r.analogGain, 9.0f);
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

// A child's size counts its own 8-byte header, so 1 to 7 cannot be real. 0 is not in the list
// because zero padding ends the walk normally. Unlike a child that is too long, one that is too
// short is an error.
TEST(ClipReaderBlockParse, ChildSizesBelowTheHeaderAreCorrupt) {
  for (std::uint32_t size : {1u, 4u, 7u}) {
    const std::vector<std::uint8_t> block = BlockBuilder().U32("wkel", 3200).RawChild(size, "isoe", {}).Build(64);
    PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
    ExpectInvalidArgument([&] { ParsePerFrameMetadataBlock(record, block.data(), block.size()); },
                          Message::kPerFrameMetadata);
  }
}

TEST(ClipReaderFrames, ACorruptChildInAFrameFailsTheRead) {
  SyntheticClip clip;
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  const SampleSpan span = LocateFrame(*reader, written.files, 0);
  // The rebuilt block has a valid tag and the usual 256 bytes, so it passes the header checks and
  // the failure comes from the walk over its children, carried out through ReadFrame.
  PatchFile(span.file, span.offset, BlockBuilder().RawChild(3, "isoe", {}).Build(256));
  PerFrameMetadataRecord record{};
  ExpectInvalidArgument([&] { reader->ReadFrame(0, &record, nullptr, 0, nullptr, nullptr, nullptr, 0); },
                        Message::kPerFrameMetadata);
}

}  // namespace
}  // namespace kestrix::test
