/*
 * Writes real movie files with KtrxMovieWriter into temporary directories, then loads them with
 * MovieFile and checks atoms at fixed byte offsets. A test opens the writer, adds tracks, queues
 * samples and calls Finish or lets the destructor do it; the file is read only after that. Sample
 * buffers are lent to the writer under a token, and the allocator records when each token comes
 * back and through which call, so ownership is tested along with the file's contents. Injected
 * write failures cover the paths where data cannot reach the disk.
 */
#include "movie/ktrx_movie_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"
#include "platform/clock.h"
#include "platform/failure_injection.h"
#include "support/atom_walker.h"
#include "support/heap_allocators.h"
#include "support/temp_directory.h"

namespace kestrix {
namespace {

using HVNQTMovie::FourCC;
using HVNQTMovie::LoadU16BE;
using HVNQTMovie::LoadU32BE;
using test::AtomNode;
using test::MovieFile;
using test::RecordingScratchAllocator;
using test::TempDirectory;
using Release = RecordingScratchAllocator::Release;

constexpr uint32_t kCodec = FourCC("ktrx");

class KtrxMovieWriterTest : public ::testing::Test {
 protected:
  // The clock override is global to the process, so the destructor has to remove it or it would
  // carry over into tests that run later.
  KtrxMovieWriterTest() { platform::SetClockOverride(3029529600ull + 1000); }
  ~KtrxMovieWriterTest() override { platform::SetClockOverride(std::nullopt); }

  std::string Path() const { return dir.File("out.ktrx"); }
  // With the default duration Open derives the frame duration from the time scale, which gives
  // 1001 at 24000. Tests that count in multiples of 1001 rely on this.
  std::unique_ptr<KtrxMovieWriter> OpenWriter(uint32_t time_scale = 24000,
                                              uint32_t duration = KtrxMovieWriter::kDefaultFrameDuration) {
    auto writer = std::make_unique<KtrxMovieWriter>(allocator, 4096, 0);
    writer->Open(Path(), time_scale, duration);
    return writer;
  }
  // Returns a complete 256-byte metadata block. The seed changes only the ISO value, so blocks
  // built with different seeds can be told apart.
  std::vector<uint8_t> Block(uint64_t seed = 0) {
    PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
    record.iso = 800 + uint32_t(seed);
    std::vector<uint8_t> block(256);
    KtrxMovieWriter::BuildPerFrameMetadataBlock(block.data(), record);
    return block;
  }

  TempDirectory dir;
  // The writer still calls the allocator from its destructor. As a fixture member it outlives the
  // writers, which are locals of the test bodies.
  RecordingScratchAllocator allocator;
};

// A scale above 1000 gets 1001 and a scale up to 1000 gets 1, so 24000 means 23.976 frames per
// second and 24 means exactly 24. The rows 1000 and 1001 hold the boundary in place, and the last
// row shows that an explicit duration is kept. Zero is refused for either argument.
TEST_F(KtrxMovieWriterTest, DefaultFrameDurationFollowsTheTimeScale) {
  struct Case {
    uint32_t time_scale, given, expected;
  };
  const Case cases[] = {{24000, 0xFFFFFFFF, 1001}, {24, 0xFFFFFFFF, 1}, {1000, 0xFFFFFFFF, 1},
                        {1001, 0xFFFFFFFF, 1001}, {25000, 1000, 1000}};
  for (const auto& c : cases) {
    TempDirectory fresh;
    KtrxMovieWriter writer(allocator, 4096, 0);
    writer.Open(fresh.File("a.ktrx"), c.time_scale, c.given);
    EXPECT_EQ(writer.FrameDuration(), c.expected) << c.time_scale;
  }
  KtrxMovieWriter writer(allocator, 4096, 0);
  EXPECT_THROW(writer.Open(dir.File("zero.ktrx"), 24000, 0), std::invalid_argument);
  EXPECT_THROW(writer.Open(dir.File("zero.ktrx"), 0, 1001), std::invalid_argument);
}

TEST_F(KtrxMovieWriterTest, VideoSampleEntryWithCodecExtensionAtoms) {
  auto writer = OpenWriter();
  writer->SetCtrnValue(3);
  writer->AddVideoTrack(kCodec, 4096, 2160, 0);
  writer->Finish();

  MovieFile file = MovieFile::Load(Path());
  const auto stsd = file.Payload(file.Get("moov/trak/mdia/minf/stbl/stsd"));
  // The payload is 8 bytes of version and entry count, the 86-byte video entry and three 12-byte
  // atoms, so the entry's own size is 86 + 36 = 122. The buffer starts as zeros and is compared
  // whole, which also checks that the fields not set below are written as zero.
  std::vector<uint8_t> expected(8 + 86 + 3 * 12, 0);
  uint8_t* e = expected.data();
  HVNQTMovie::StoreU32BE(e + 4, 1);
  uint8_t* entry = e + 8;
  HVNQTMovie::StoreU32BE(entry, 86 + 36);
  HVNQTMovie::StoreU32BE(entry + 4, kCodec);
  HVNQTMovie::StoreU16BE(entry + 14, 1);
  HVNQTMovie::StoreU16BE(entry + 32, 4096);
  HVNQTMovie::StoreU16BE(entry + 34, 2160);
  // Both resolutions are 16.16 fixed point, so 72 dpi is stored as 72 << 16.
  HVNQTMovie::StoreU32BE(entry + 36, 72 << 16);
  HVNQTMovie::StoreU32BE(entry + 40, 72 << 16);
  HVNQTMovie::StoreU16BE(entry + 48, 1);
  HVNQTMovie::StoreU16BE(entry + 84, 0xFFFF);
  // The three values have different sources: bver is constant here, ctrn is what SetCtrnValue was
  // given and bfdn is the frame duration that Open derived.
  const uint32_t extensions[3][2] = {{FourCC("bver"), 1}, {FourCC("ctrn"), 3}, {FourCC("bfdn"), 1001}};
  for (int i = 0; i < 3; ++i) {
    HVNQTMovie::StoreU32BE(entry + 86 + 12 * i, 12);
    HVNQTMovie::StoreU32BE(entry + 90 + 12 * i, extensions[i][0]);
    HVNQTMovie::StoreU32BE(entry + 94 + 12 * i, extensions[i][1]);
  }
  EXPECT_EQ(std::vector<uint8_t>(stsd.begin(), stsd.end()), expected);

  // Without audio, timecode or motion: one track, next track ID 2, no metadata.
  EXPECT_EQ(file.Get("moov").CountChildren(FourCC("trak")), 1u);
  EXPECT_EQ(file.PayloadU32(file.Get("moov/mvhd"), 96), 2u);
  EXPECT_EQ(file.Find("moov/meta"), nullptr);
  const auto& tkhd = file.Get("moov/trak/tkhd");
  EXPECT_EQ(file.PayloadU32(tkhd, 0), 15u);
  EXPECT_EQ(file.PayloadU32(tkhd, 76), 4096u << 16);
  EXPECT_EQ(file.PayloadU32(tkhd, 80), 2160u << 16);
  const auto hdlr = file.Payload(file.Get("moov/trak/mdia/hdlr"));
  // The name is a Pascal string whose length byte sits at offset 24, so the text starts at 25.
  // Comparing up to the end of the payload also catches stray bytes after the name.
  EXPECT_EQ(std::string(hdlr.begin() + 25, hdlr.end()), "Apple Video Media Handler");
  EXPECT_EQ(LoadU32BE(&hdlr[16]), 0x10000000u);
  EXPECT_EQ(LoadU32BE(&hdlr[20]), 0x1021Eu);
}

TEST_F(KtrxMovieWriterTest, PerFrameBlockLayoutAndBigEndianValues) {
  PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
  record.sensorRateNumerator = 24000;
  record.sensorRateDenominator = 1001;
  std::strcpy(record.shutterValue, "1/50");
  record.asShotTint = -7;
  record.exposure = 1.5f;
  record.iso = 3200;
  record.whiteBalanceTint = 150;
  uint8_t block[256];
  // The fill makes bytes that the builder fails to write visible. The shutter string's terminator
  // and the zero skip child would not match if they were left at 0xEE.
  std::memset(block, 0xEE, sizeof(block));
  KtrxMovieWriter::BuildPerFrameMetadataBlock(block, record);

  EXPECT_EQ(LoadU32BE(block), 256u);
  EXPECT_EQ(LoadU32BE(block + 4), FourCC("hvnf"));
  // Every child where the layout table puts it, in per-frame key order.
  const auto& keys = GetPerFrameMetadataKeyTable();
  for (size_t i = 0; i < HVNQTMovie::kPerFrameBlockChildren.size(); ++i) {
    const auto& child = HVNQTMovie::kPerFrameBlockChildren[i];
    EXPECT_EQ(LoadU32BE(block + child.offset), child.child_size) << i;
    EXPECT_EQ(LoadU32BE(block + child.offset + 4), child.tag) << i;
    // The layout table may be longer than the key table, because the closing skip child has no
    // key.
    if (i < keys.size()) {
      EXPECT_EQ(child.tag, keys[i].tag) << i;
      EXPECT_EQ(child.child_size, keys[i].size + 8) << i;
    }
  }
  // Offset 16 is the first value: 8 bytes of block header plus 8 bytes of child header. The
  // shutter value follows at 32, after 8 bytes of rate and the next child header.
  EXPECT_EQ(LoadU32BE(block + 16), 24000u);
  EXPECT_EQ(LoadU32BE(block + 20), 1001u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 32)), "1/50");
  EXPECT_EQ(int16_t(LoadU16BE(block + 100)), -7);
  EXPECT_EQ(HVNQTMovie::LoadF32BE(block + 142), 1.5f);
  EXPECT_EQ(LoadU32BE(block + 218), 3200u);
  // 5500 is not set in this test; it comes from the default record and shows that untouched fields
  // are written too.
  EXPECT_EQ(LoadU32BE(block + 230), 5500u);
  EXPECT_EQ(LoadU16BE(block + 242), 150u);
  // The tint ends at 244 and the skip child's header takes 8 bytes, so its 4 zero bytes fill the
  // block to exactly 256.
  EXPECT_EQ(LoadU32BE(block + 252), 0u) << "the skip child is zero";
}

TEST_F(KtrxMovieWriterTest, SettersStoreTypedBigEndianItemsAndRefuseTheWrongType) {
  auto writer = OpenWriter();
  writer->AddVideoTrack(kCodec, 64, 32, 0);
  // FAIL is reached only if the setter does not throw. The try block is used instead of
  // EXPECT_THROW because the message text is checked as well.
  try {
    writer->SetMetadataU32(KtrxMetadataKey::CameraType, 5);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid metadate type provided");
  }
  EXPECT_THROW(writer->SetMetadataString(KtrxMetadataKey::AnalogGain, "1"), std::invalid_argument);
  // A key value outside the known keys gives out_of_range, which callers can tell from the
  // invalid_argument of a mismatched type.
  EXPECT_THROW(writer->SetMetadataU16(KtrxMetadataKey(71), 1), std::out_of_range);

  writer->SetMetadataString(KtrxMetadataKey::CameraType, "Corwyn Ember");
  writer->SetMetadataFloat(KtrxMetadataKey::AnalogGain, 2.5f);
  writer->SetMetadataFloatPair(KtrxMetadataKey::CropSize, 1.0f, -2.0f);
  writer->SetMetadataU16(KtrxMetadataKey::ViewingGeneration, 5);
  writer->SetMetadataU32(KtrxMetadataKey::FormatFrameRate, 24u << 16);
  const uint8_t lut[3] = {1, 2, 3};
  writer->SetMetadataData(KtrxMetadataKey::Post3DLutEmbeddedData, lut, sizeof(lut));
  writer->Finish();

  MovieFile file = MovieFile::Load(Path());
  struct Expected {
    std::string name;
    uint32_t type;
    std::vector<uint8_t> value;
  };
  // The rows follow the order of the setter calls, and the loop below relies on that. The float
  // bytes are big-endian IEEE values: 2.5 is 0x40200000, and the pair 1.0, -2.0 is 0x3F800000
  // followed by 0xC0000000.
  const std::vector<Expected> expected = {
      {"camera_type", 1, {'C', 'o', 'r', 'w', 'y', 'n', ' ', 'E', 'm', 'b', 'e', 'r'}},
      {"analog_gain", 23, {0x40, 0x20, 0, 0}},
      {"crop_size", 71, {0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0}},
      {"viewing_hvngen", 76, {0, 5}},
      {"format_frame_rate", 77, {0, 24, 0, 0}},
      {"post_3dlut_embedded_data", 22, {1, 2, 3}},
  };
  const auto& keys = file.Get("moov/meta/keys");
  ASSERT_EQ(file.PayloadU32(keys, 4), expected.size()) << "the refused setters added no key";
  const auto key_bytes = file.Payload(keys);
  const auto items = file.Payload(file.Get("moov/meta/ilst"));
  // The keys payload opens with version and count, so its first entry is at 8, while the item list
  // has no such prefix and starts at 0.
  size_t key_pos = 8, item_pos = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const uint32_t key_size = LoadU32BE(&key_bytes[key_pos]);
    EXPECT_EQ(LoadU32BE(&key_bytes[key_pos + 4]), FourCC("mdta"));
    EXPECT_EQ(std::string(key_bytes.begin() + long(key_pos) + 8, key_bytes.begin() + long(key_pos + key_size)),
              expected[i].name);
    key_pos += key_size;
    const uint32_t item_size = LoadU32BE(&items[item_pos]);
    // An item names its key by a position that counts from 1, hence i + 1. The item's value
    // follows a 24-byte prefix: 8 bytes of item header and 16 of data atom header, type and
    // locale.
    EXPECT_EQ(LoadU32BE(&items[item_pos + 4]), i + 1);
    EXPECT_EQ(LoadU32BE(&items[item_pos + 16]), expected[i].type) << expected[i].name;
    EXPECT_EQ(std::vector<uint8_t>(items.begin() + long(item_pos) + 24, items.begin() + long(item_pos + item_size)),
              expected[i].value)
        << expected[i].name;
    item_pos += item_size;
  }
}

TEST_F(KtrxMovieWriterTest, FramesAndAudioAreReleasedThroughTheirSlotsOnceOnDisk) {
  auto writer = OpenWriter();
  writer->AddVideoTrack(kCodec, 64, 32, 0);
  writer->AddAudioTrack(16, 2, 48000);
  const auto block = Block();
  const std::vector<uint8_t> bitstream(4608 + 64, 9), audio(2002 * 4, 3);
  writer->WriteFrame(0, 1, block.data(), bitstream.data(), bitstream.size(), 11);
  writer->WriteAudioSamples(2002, audio.data(), audio.size(), 12);
  writer->WriteFrame(1, 2, block.data(), bitstream.data(), bitstream.size(), 13);
  writer->Finish();
  // A release is recorded as slot, track index and token. Slot 4 returns video samples, 5 audio
  // and 6 motion. The tokens come back in the order of the writes, even across tracks.
  EXPECT_EQ(allocator.releases, (std::vector<Release>{{4, 0, 11}, {5, 0, 12}, {4, 0, 13}}));
  writer.reset();
  EXPECT_EQ(allocator.LiveBlocks(), 0u) << "header memory went back";

  MovieFile file = MovieFile::Load(Path());
  const auto video = file.Samples(0);
  ASSERT_EQ(video.sizes.size(), 2u);
  // One video sample is the metadata block immediately followed by the bitstream, 256 + 4672 =
  // 4928 bytes.
  EXPECT_EQ(video.sizes[0], 256u + bitstream.size());
  // The second argument of WriteFrame counts frame periods, so a count of 2 gives 2 x 1001 = 2002
  // for a single sample.
  EXPECT_EQ(video.durations, (std::vector<uint32_t>{1001, 2002}));
  EXPECT_EQ(file.U32(video.offsets[1]), 256u);
  EXPECT_EQ(file.U32(video.offsets[1] + 4), FourCC("hvnf"));
  EXPECT_EQ(file.Bytes()[video.offsets[1] + 256], 9);
}

TEST_F(KtrxMovieWriterTest, TimecodeTrackHoldsTheFirstFrameAndIsReferencedByVideo) {
  auto writer = OpenWriter();
  writer->AddVideoTrack(kCodec, 64, 32, 0);
  writer->AddTimecodeTrack(86400 * 24, 1);
  writer->Finish();

  MovieFile file = MovieFile::Load(Path());
  // The reference holds a track ID, not an index. IDs start at 1 in the order of adding, so the
  // timecode track is 2 although it is trak[1].
  EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[0]/tref/tmcd"), 0), 2u);
  const auto stsd = file.Payload(file.Get("moov/trak[1]/mdia/minf/stbl/stsd"));
  const uint8_t* entry = stsd.data() + 8;
  EXPECT_EQ(LoadU32BE(entry), 34u);
  EXPECT_EQ(LoadU32BE(entry + 4), FourCC("tmcd"));
  EXPECT_EQ(LoadU32BE(entry + 20), 3u) << "24-hour maximum plus drop frame";
  EXPECT_EQ(LoadU32BE(entry + 24), 24000u);
  EXPECT_EQ(LoadU32BE(entry + 28), 1001u);
  // The entry stores a whole number of frames per second: 24000 / 1001 is about 23.976 and is
  // written as 24.
  EXPECT_EQ(entry[32], 24);
  const auto samples = file.Samples(1);
  // The track has a single 4-byte sample with the number of the first frame, here 86400 x 24 =
  // 2073600. Later timecodes follow from the rate and are not stored.
  ASSERT_EQ(samples.sizes, (std::vector<uint64_t>{4}));
  EXPECT_EQ(file.U32(samples.offsets[0]), 86400u * 24);
  EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[1]/tkhd"), 80), 20u << 16);
}

TEST_F(KtrxMovieWriterTest, AudioEntriesByDepthAndChannels) {
  struct Case {
    uint32_t bits, channels, rate;
    uint32_t format;
    uint16_t version;
    bool wave;
  };
  // Mono and stereo up to 65535 Hz use the version 1 entry. More channels, or a rate that
  // overflows 16.16, need version 2 with its 64-bit float rate. 16-bit samples use sowt, whose
  // name already implies little-endian, so that row has no wave atom.
  const Case cases[] = {
      {16, 2, 48000, FourCC("sowt"), 1, false}, {24, 2, 48000, FourCC("in24"), 1, true},
      {32, 1, 44100, FourCC("in32"), 1, true},  {24, 6, 48000, FourCC("lpcm"), 2, false},
      {16, 2, 96000, FourCC("lpcm"), 2, false},  // 96 kHz does not fit the 16.16 rate field
  };
  for (const auto& c : cases) {
    TempDirectory fresh;
    {
      KtrxMovieWriter writer(allocator, 4096, 0);
      writer.Open(fresh.File("a.ktrx"), 24000, 1001);
      writer.AddVideoTrack(kCodec, 64, 32, 0);
      writer.AddAudioTrack(c.bits, c.channels, c.rate);
      writer.Finish();
    }
    MovieFile file = MovieFile::Load(fresh.File("a.ktrx"));
    const auto stsd = file.Payload(file.Get("moov/trak[1]/mdia/minf/stbl/stsd"));
    const uint8_t* entry = stsd.data() + 8;
    EXPECT_EQ(LoadU32BE(entry + 4), c.format) << c.bits << "/" << c.channels;
    EXPECT_EQ(LoadU16BE(entry + 16), c.version) << c.bits << "/" << c.channels;
    EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[1]/mdia/mdhd"), 12), c.rate);
    if (c.version == 1) {
      EXPECT_EQ(LoadU16BE(entry + 24), c.channels);
      EXPECT_EQ(LoadU32BE(entry + 32), c.rate << 16);
      EXPECT_EQ(LoadU32BE(entry + 44), c.bits / 8 * c.channels);
      // 52 bytes are the 36-byte base entry plus 16 bytes of version 1 fields. The wave atom adds
      // 38: its own header of 8, frma with 12, enda with 10 and an 8-byte terminator. The enda
      // value 1 marks the samples as little-endian.
      EXPECT_EQ(LoadU32BE(entry), c.wave ? 52u + 38u : 52u);
      if (c.wave) {
        EXPECT_EQ(LoadU32BE(entry + 56), FourCC("wave"));
        EXPECT_EQ(LoadU32BE(entry + 64), FourCC("frma"));
        EXPECT_EQ(LoadU32BE(entry + 68), c.format);
        EXPECT_EQ(LoadU32BE(entry + 76), FourCC("enda"));
        EXPECT_EQ(LoadU16BE(entry + 80), 1u);
      }
    } else {
      EXPECT_EQ(LoadU32BE(entry), 72u);
      EXPECT_EQ(HVNQTMovie::LoadF64BE(entry + 40), double(c.rate));
      EXPECT_EQ(LoadU32BE(entry + 48), c.channels);
      EXPECT_EQ(LoadU32BE(entry + 56), c.bits);
      EXPECT_EQ(LoadU32BE(entry + 60), 12u) << "signed, packed, little-endian";
      EXPECT_EQ(LoadU32BE(entry + 64), c.bits / 8 * c.channels);
    }
  }
}

TEST_F(KtrxMovieWriterTest, MotionSamplesAreFramedBigEndianInOneWrite) {
  auto writer = OpenWriter();
  writer->AddVideoTrack(kCodec, 64, 32, 0);
  writer->AddMotionTrack(1, 200, 200 * 12);
  // A motion index can be added once. The refused second call must leave the first track usable,
  // as the write below shows.
  try {
    writer->AddMotionTrack(1, 200, 0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "A motion data track already exists for track index 1.");
  }
  // 300 floats are 100 samples of three axes, 12 bytes each. Each sample gains an 8-byte header on
  // disk, so 1200 bytes handed in become 2000 in the file.
  std::vector<float> floats(300);
  for (size_t i = 0; i < floats.size(); ++i) floats[i] = float(i) * 0.5f - 3.0f;
  writer->WriteMotionSamples(1, floats.data(), floats.size() * 4, 100, 0x5000);
  writer->Finish();
  EXPECT_EQ(allocator.releases, (std::vector<Release>{{6, 1, 0x5000}}));

  MovieFile file = MovieFile::Load(Path());
  const std::string stbl = "moov/trak[1]/mdia/minf/stbl";
  const auto& key = file.Get(stbl + "/stsd/mebx/keys/moac");
  const auto keyd = file.Payload(*key.Child(FourCC("keyd")));
  EXPECT_EQ(LoadU32BE(keyd.data()), FourCC("fiel"));
  const std::string name(HVNQTMovie::MotionDataTrack::kKeyNames[1]);
  EXPECT_EQ(std::string(keyd.begin() + 4, keyd.end()), name);
  const auto dtyp = file.Payload(*key.Child(FourCC("dtyp")));
  EXPECT_EQ(LoadU32BE(dtyp.data()), 1u);
  EXPECT_EQ(std::string(dtyp.begin() + 4, dtyp.end()), name);

  const auto& stsz = file.Get(stbl + "/stsz");
  EXPECT_EQ(file.PayloadU32(stsz, 4), 20u);
  EXPECT_EQ(file.PayloadU32(stsz, 8), 100u);
  const auto& co64 = file.Get(stbl + "/co64");
  ASSERT_EQ(file.PayloadU32(co64, 4), 1u) << "one write of 2000 bytes";
  const uint64_t data = file.U64(co64.PayloadOffset() + 8);
  for (uint64_t s = 0; s < 100; ++s) {
    const uint64_t at = data + 20 * s;
    ASSERT_EQ(file.U32(at), 20u);
    // The tag in front of the values is the same as the type of the key atom in the sample
    // description; a reader uses it to find the key a sample belongs to.
    ASSERT_EQ(file.U32(at + 4), FourCC("moac"));
    for (uint64_t a = 0; a < 3; ++a) ASSERT_EQ(HVNQTMovie::LoadF32BE(&file.Bytes()[at + 8 + 4 * a]), floats[s * 3 + a]);
  }
}

// The motion copies and the timecode sample are read by the container
// writer's last flush, which runs inside the destructor here.
TEST_F(KtrxMovieWriterTest, DestructorFinishesWithOwnBuffersStillQueued) {
  auto writer = OpenWriter();
  writer->AddVideoTrack(kCodec, 64, 32, 0);
  writer->AddTimecodeTrack(777, 0);
  writer->AddMotionTrack(0, 100, 0);
  const std::vector<float> floats = {1.0f, 2.0f, 3.0f};
  writer->WriteMotionSamples(0, floats.data(), 12, 1, 5);
  // Shows that the write is still waiting in the queue; otherwise the destructor's flush would not
  // be what this test exercises.
  EXPECT_TRUE(allocator.releases.empty());
  writer.reset();
  EXPECT_EQ(allocator.releases, (std::vector<Release>{{6, 0, 5}}));

  MovieFile file = MovieFile::Load(Path());
  EXPECT_EQ(file.U32(file.Samples(1).offsets.at(0)), 777u);
  const uint64_t motion = file.Samples(2).offsets.at(0);
  // The first 8 bytes skip the sample's header and the next 8 skip two floats, which leaves the
  // third value.
  EXPECT_EQ(HVNQTMovie::LoadF32BE(&file.Bytes()[motion + 8 + 8]), 3.0f);
}

TEST_F(KtrxMovieWriterTest, ZeroCountsAndQueuedTokensAreRefused) {
  auto writer = OpenWriter();
  writer->AddVideoTrack(kCodec, 64, 32, 0);
  writer->AddAudioTrack(16, 1, 48000);
  writer->AddMotionTrack(0, 100, 0);
  // 1200 bytes are 100 motion samples of 12 bytes, so the first call is wrong only in its zero
  // count and the later writes of 100 are valid.
  const std::vector<uint8_t> data(1200, 1);

  EXPECT_THROW(writer->WriteMotionSamples(0, data.data(), data.size(), 0, 1), std::invalid_argument);
  EXPECT_THROW(writer->WriteMotionSamples(0, data.data(), 10, 1, 2), std::invalid_argument) << "not whole floats";
  EXPECT_THROW(writer->WriteAudioSamples(0, data.data(), data.size(), 3), std::invalid_argument);
  EXPECT_THROW(writer->WriteAudioSamples(100, data.data(), data.size(), 4), std::invalid_argument)
      << "100 mono 16-bit sample frames are 200 bytes";
  EXPECT_EQ(allocator.releases, (std::vector<Release>{{6, 0, 1}, {6, 0, 2}, {5, 0, 3}, {5, 0, 4}}))
      << "a refused write gives its buffer back";
  allocator.releases.clear();

  const auto block = Block();
  writer->WriteMotionSamples(0, data.data(), data.size(), 100, 7);
  // Token 7 still stands for a queued buffer. The writer refuses the repeat without releasing it,
  // because the release would hand back memory that a later flush reads. The frame write with the
  // same token shows that tokens are shared between kinds of track.
  EXPECT_THROW(writer->WriteMotionSamples(0, data.data(), data.size(), 100, 7), std::invalid_argument);
  EXPECT_THROW(writer->WriteFrame(0, 1, block.data(), data.data(), data.size(), 7), std::invalid_argument);
  EXPECT_TRUE(allocator.releases.empty()) << "the queued buffer must not come back early";
  writer->Finish();
  // Despite two refused repeats, token 7 comes back exactly once, after its data was written.
  EXPECT_EQ(allocator.releases, (std::vector<Release>{{6, 0, 7}}));
}

// The writer takes responsibility for a buffer as soon as a write is called, so even a logic_error
// returns it. The release carries the index that was passed, such as motion index 0, which has no
// track.
TEST_F(KtrxMovieWriterTest, WritesToTracksNeverAddedGiveTheirBufferBack) {
  auto writer = OpenWriter();
  writer->AddMotionTrack(1, 100, 0);
  const auto block = Block();
  const std::vector<uint8_t> data(1200, 1);
  EXPECT_THROW(writer->WriteFrame(0, 1, block.data(), data.data(), data.size(), 1), std::logic_error);
  EXPECT_THROW(writer->WriteAudioSamples(100, data.data(), data.size(), 2), std::logic_error);
  EXPECT_THROW(writer->WriteMotionSamples(0, data.data(), data.size(), 100, 3), std::logic_error);
  EXPECT_EQ(allocator.releases, (std::vector<Release>{{4, 0, 1}, {5, 0, 2}, {6, 0, 3}}));
  allocator.releases.clear();
  // The refused tokens are free for use again.
  writer->WriteMotionSamples(1, data.data(), data.size(), 100, 3);
  writer->Finish();
  EXPECT_EQ(allocator.releases, (std::vector<Release>{{6, 1, 3}}));
}

// The limit applies to a frame's start time and is the signed 32-bit maximum, 2147483647. Frame
// 2145339 would start at 2147484339, which is 692 too far, while frame 2145338 starts at
// 2147483338 and is accepted although its end lies past the limit. Counts of zero and below are
// refused, and those buffers come back too.
TEST_F(KtrxMovieWriterTest, FrameTimesBeyondTheSampleTableAreRefused) {
  auto writer = OpenWriter();
  writer->AddVideoTrack(kCodec, 64, 32, 0);
  const auto block = Block();
  const std::vector<uint8_t> bitstream(4608, 0);
  // 1001 x 2145339 exceeds the 32-bit decode time.
  EXPECT_THROW(writer->WriteFrame(2145339, 1, block.data(), bitstream.data(), bitstream.size(), 1),
               std::invalid_argument);
  EXPECT_THROW(writer->WriteFrame(0, 0, block.data(), bitstream.data(), bitstream.size(), 2), std::invalid_argument);
  EXPECT_THROW(writer->WriteFrame(0, -1, block.data(), bitstream.data(), bitstream.size(), 3), std::invalid_argument);
  EXPECT_NO_THROW(writer->WriteFrame(2145338, 1, block.data(), bitstream.data(), bitstream.size(), 4));
  writer->Finish();
  EXPECT_EQ(allocator.releases, (std::vector<Release>{{4, 0, 1}, {4, 0, 2}, {4, 0, 3}, {4, 0, 4}}));
}

// The video lasts the frames asked for: the last frame is lengthened over the
// frames after it that have no sample, and the timecode ends with it. A gap
// before the first frame stays an empty edit, a longer audio track keeps its
// length and the movie's, and a video that lasts as long already is left alone.
TEST_F(KtrxMovieWriterTest, VideoLengthenedToItsFrameCountOverFramesWithoutSamples) {
  struct Frame {
    int64_t index, count;
  };
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    uint64_t lengthenTo;
    uint32_t audioSamples;  // at 48 kHz; 0: no audio track
    std::vector<uint32_t> durations;
    uint32_t gap;  // the empty edit before the first frame
    uint32_t videoEnd, movieDuration;
  } cases[] = {
      {"two frames to five", {{0, 1}, {1, 1}}, 5, 0, {1001, 4004}, 0, 5005, 5005},
      {"a gap before the first frame", {{2, 1}}, 5, 0, {3003}, 2002, 5005, 5005},
      {"audio lasting longer", {{0, 1}, {1, 1}}, 5, 48000, {1001, 4004}, 0, 5005, 24000},
      {"as long already", {{0, 3}}, 2, 0, {3003}, 0, 3003, 3003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory fresh;
    const std::string path = fresh.File("out.ktrx");
    {
      KtrxMovieWriter writer(allocator, 4096, 0);
      writer.Open(path, 24000, 1001);
      writer.AddVideoTrack(kCodec, 64, 32, 0);
      if (c.audioSamples) writer.AddAudioTrack(16, 1, 48000);
      writer.AddTimecodeTrack(100, 0);
      const auto block = Block();
      const std::vector<uint8_t> bitstream(4608, 1), audio(size_t{c.audioSamples} * 2, 2);
      uint64_t token = 1;
      for (const Frame& frame : c.frames) {
        writer.WriteFrame(frame.index, frame.count, block.data(), bitstream.data(), bitstream.size(), token++);
      }
      if (c.audioSamples) writer.WriteAudioSamples(c.audioSamples, audio.data(), audio.size(), token++);
      // Has to come after the last frame, whose sample it stretches, and before Finish, which
      // writes the tables.
      writer.LengthenVideoTo(c.lengthenTo);
      writer.Finish();
    }

    MovieFile file = MovieFile::Load(path);
    // Tracks are numbered in the order they were added, so an audio track moves the timecode from
    // trak[1] to trak[2].
    const std::string timecode = c.audioSamples ? "moov/trak[2]" : "moov/trak[1]";
    EXPECT_EQ(file.Samples(0).durations, c.durations);
    EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[0]/tkhd"), 20), c.videoEnd);
    // The track header counts the gap, while the media duration covers only the samples, so the
    // two differ by the empty edit.
    EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[0]/mdia/mdhd"), 16), c.videoEnd - c.gap);
    const AtomNode& elst = file.Get("moov/trak[0]/edts/elst");
    ASSERT_EQ(file.PayloadU32(elst, 4), c.gap ? 2u : 1u);
    if (c.gap) {
      EXPECT_EQ(file.PayloadU32(elst, 8), c.gap);
      // A media time of -1 marks an edit as empty.
      EXPECT_EQ(file.PayloadU32(elst, 12), 0xFFFFFFFFu);
    }
    // An edit entry takes 12 bytes, so the edit that plays the samples moves from offset 8 to 20
    // when a gap comes first.
    EXPECT_EQ(file.PayloadU32(elst, 8 + (c.gap ? 12 : 0)), c.videoEnd - c.gap);
    EXPECT_EQ(file.Samples(c.audioSamples ? 2 : 1).durations, std::vector<uint32_t>{c.videoEnd})
        << "the timecode ends with the video";
    EXPECT_EQ(file.PayloadU32(file.Get(timecode + "/tkhd"), 20), c.videoEnd);
    if (c.audioSamples) {
      // This duration is in the audio track's own scale of 48000, so it equals the number of
      // samples.
      EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[1]/mdia/mdhd"), 16), c.audioSamples) << "audio keeps its length";
    }
    EXPECT_EQ(file.PayloadU32(file.Get("moov/mvhd"), 16), c.movieDuration);
  }
}

// The limit here is the unsigned 32-bit maximum, 4294967295, and 1001 x 4290677 = 4294967677 is
// just above it. The second length makes the product overflow 64 bits as well, so it must not be
// judged by a wrapped result.
TEST_F(KtrxMovieWriterTest, LengtheningTheVideoNeedsAFrameAndALengthThatFits) {
  auto writer = OpenWriter(24000, 1001);
  EXPECT_THROW(writer->LengthenVideoTo(4), std::logic_error) << "no video track";
  writer->AddVideoTrack(kCodec, 64, 32, 0);
  EXPECT_THROW(writer->LengthenVideoTo(4), std::logic_error) << "no frame to lengthen";
  const auto block = Block();
  const std::vector<uint8_t> bitstream(4608, 0);
  writer->WriteFrame(0, 1, block.data(), bitstream.data(), bitstream.size(), 1);
  // 1001 x 4290677 frames exceeds the 32-bit media duration.
  EXPECT_THROW(writer->LengthenVideoTo(4290677), std::invalid_argument);
  EXPECT_THROW(writer->LengthenVideoTo(UINT64_MAX / 1000), std::invalid_argument);
  writer->Finish();
  EXPECT_THROW(writer->LengthenVideoTo(4), std::logic_error) << "finished";

  MovieFile file = MovieFile::Load(Path());
  EXPECT_EQ(file.Samples(0).durations, std::vector<uint32_t>{1001}) << "a refused length changes nothing";
  EXPECT_EQ(file.PayloadU32(file.Get("moov/trak[0]/tkhd"), 20), 1001u);
}

TEST_F(KtrxMovieWriterTest, FinishReportsAFullDisk) {
  auto writer = OpenWriter();
  writer->AddVideoTrack(kCodec, 64, 32, 0);
  const auto block = Block();
  const std::vector<uint8_t> bitstream(4608, 0);
  writer->WriteFrame(0, 1, block.data(), bitstream.data(), bitstream.size(), 1);
  {
    // The failure lasts for every write inside the scope, so a repeated attempt within Finish
    // cannot succeed. It is lifted before the writer is destroyed.
    platform::ScopedFailure full(platform::FileOp::Write, 1, ENOSPC, platform::InjectMode::FromThenOn);
    EXPECT_THROW(writer->Finish(), std::system_error);
  }
  // The buffer comes back even though its data never reached the disk, so the caller does not leak
  // it.
  EXPECT_EQ(allocator.releases, (std::vector<Release>{{4, 0, 1}}));
  EXPECT_NO_THROW(writer.reset());
}

// Gives sample buffers back for real, so that a later read of one is a
// use-after-free that the sanitiser builds report.
class FreeingAllocator final : public ScratchAllocator {
 public:
  void* Allocate(uint64_t minimum, uint64_t preferred, uint64_t* given) override {
    return heap.Allocate(minimum, preferred, given);
  }
  void Reallocate(uint64_t minimum, void** buffer, uint64_t* capacity) override {
    heap.Reallocate(minimum, buffer, capacity);
  }
  void Free(void* buffer) override { heap.Free(buffer); }
  void ReleaseVideoSample(uint64_t token) override { Give(token); }
  void ReleaseAudioSamples(uint64_t token) override { Give(token); }
  void ReleaseMotionSamples(uint32_t, uint64_t token) override { Give(token); }

  // Creates a buffer and returns its token, starting at 1. The bytes are filled with the token,
  // and the map keeps the address stable while other buffers come and go.
  uint64_t Hand(size_t size) {
    const uint64_t token = ++last;
    buffers[token] = std::vector<uint8_t>(size, uint8_t(token));
    return token;
  }
  // The token is recorded before the buffer is erased. A second release of the same token would
  // erase nothing but would still appear in the list, so the comparisons catch it.
  void Give(uint64_t token) {
    released.push_back(token);
    buffers.erase(token);
  }

  test::HeapHeaderAllocator heap;
  std::map<uint64_t, std::vector<uint8_t>> buffers;
  std::vector<uint64_t> released;
  uint64_t last = 0;
};

TEST(KtrxMovieWriterFailureTest, AFailedDataWriteNeverTouchesBuffersItGaveBack) {
  TempDirectory dir;
  // Declared before the writer so that it is destroyed after it, since the writer releases buffers
  // as late as its destructor.
  FreeingAllocator buffers;
  auto writer = std::make_unique<KtrxMovieWriter>(buffers, 4096, 0);
  writer->Open(dir.File("f.ktrx"), 24000, 1001);
  writer->AddVideoTrack(kCodec, 64, 32, 0);
  // Each frame after the first queues a chunk pad, its block and its
  // bitstream. The first flush (at frame 2's bitstream) succeeds; the second
  // comes at the block of frame 5 and fails: that block stays queued while
  // the frame's buffer goes back.
  std::optional<platform::ScopedFailure> full;
  // Armed after opening, so any writes made up to here do not count and the second write is the
  // second flush.
  full.emplace(platform::FileOp::Write, 2, ENOSPC);
  for (int64_t frame = 0; frame < 7; ++frame) {
    const uint64_t token = buffers.Hand(256 + 4608);
    // The metadata block and the bitstream share one buffer under one token, so releasing it takes
    // both away. A block left in the queue would then point at freed memory.
    uint8_t* data = buffers.buffers[token].data();
    if (frame < 5) {
      writer->WriteFrame(frame, 1, data, data + 256, 4608, token);
    } else {
      EXPECT_THROW(writer->WriteFrame(frame, 1, data, data + 256, 4608, token), std::system_error) << frame;
    }
  }
  // Lifted before Finish, so the error that Finish throws is the remembered one and not a new
  // failure.
  full.reset();
  // Tokens are frame numbers plus one. The first flush returned 1 to 3, and the refused frames
  // returned 6 and 7 at once. Frames 3 and 4 were accepted, so 4 and 5 stay with the writer until
  // Finish.
  EXPECT_EQ(buffers.released, (std::vector<uint64_t>{1, 2, 3, 6, 7}));
  try {
    writer->Finish();
    FAIL() << "the lost data was not reported";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOSPC);
  }
  // Finish returns the two remaining buffers even though it throws, so no token is lost and none
  // comes back twice.
  EXPECT_EQ(buffers.released, (std::vector<uint64_t>{1, 2, 3, 6, 7, 4, 5}));
  EXPECT_TRUE(buffers.buffers.empty());
}

}  // namespace
}  // namespace kestrix
