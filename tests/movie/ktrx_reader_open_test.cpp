// Opening clips: single files and multi-card recordings, codec extension
// atoms, timecode defaults, camera identification and analog gain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "colour/camera_tables.h"
#include "movie/ktrx_metadata_iterator.h"
#include "movie/ktrx_movie_reader.h"
#include "movie/ktrx_reader_messages.h"
#include "movie/qtmovie/big_endian.h"
#include "support/fake_clip_sidecar.h"
#include "support/special_files.h"
#include "support/atom_builder.h"
#include "support/qt_reader_movie_builder.h"
#include "ktrx_reader_test_util.h"

namespace kestrix::test {
namespace {

namespace Message = ClipReaderMessage;

// High byte first, as the items are stored in the file: 0x1234 becomes 12 34.
ByteVector U16Value(std::uint16_t v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }
ByteVector U32Value(std::uint32_t v) {
  ByteVector bytes(4);
  HVNQTMovie::StoreU32BE(bytes.data(), v);
  return bytes;
}
// The float's bit pattern, high byte first: 2.0f becomes 40 00 00 00.
ByteVector F32Value(float v) {
  ByteVector bytes(4);
  HVNQTMovie::StoreF32BE(bytes.data(), v);
  return bytes;
}
// The bytes end with the last character; no terminating zero is added.
ByteVector Text(const std::string& text) { return {text.begin(), text.end()}; }

// A byte-built clip: one video track with the given extension atoms and the
// identity items a clip needs.
struct BuiltClip {
  // Open to the tests, which swap or add tracks before calling Write.
  TestMovie movie;
  // The defaults give a clip that opens, so a test can change one thing and blame the result on
  // it. The frame duration here goes into the track's sample table only; the one in the bfdn atom
  // comes with the extensions and may differ. In the items, type 1 goes with text, 76 with a u16
  // and 23 with a float.
  BuiltClip(const ByteVector& extensions, std::uint32_t timeScale = 24000, std::uint32_t frameDuration = 1001) {
    TestTrack video = VideoTrack(4, 5000, frameDuration);
    video.timeScale = timeScale;
    video.sampleEntry = VideoEntry("ktrx", 256, 128, extensions);
    movie.tracks = {video};
    movie.metadata = {{"camera_type", 1, Text(SyntheticClip::kDefaultCameraType)},
                      {"viewing_hvngen", 76, U16Value(5)},
                      {"analog_gain", 23, F32Value(2.0f)}};
  }
  // Replaces the item of that key, type included, or appends it when there is none, so a key set
  // this way is not doubled. It returns the clip itself, which lets a temporary be edited and
  // written in one expression.
  BuiltClip& Item(const std::string& key, std::uint32_t type, ByteVector value) {
    for (auto& item : movie.metadata) {
      if (item.key == key) {
        item = {key, type, std::move(value)};
        return *this;
      }
    }
    movie.metadata.push_back({key, type, std::move(value)});
    return *this;
  }
  // A key that is not there is no error; the list then stays as it was.
  BuiltClip& Without(const std::string& key) {
    std::erase_if(movie.metadata, [&](const TestMetadataItem& item) { return item.key == key; });
    return *this;
  }
  // The movie is built anew on each call and left unchanged. Tests that write several clips to one
  // directory pass a different name for each.
  std::string Write(const TempDirectory& dir, const std::string& name = "built.ktrx") const {
    const std::string path = dir.File(name);
    WriteFileBytes(path, BuildMovie(movie).bytes);
    return path;
  }
};

// The argument is what the bfdn atom states. It does not touch the video track, whose duration is
// set by BuiltClip.
ByteVector StandardExtensions(std::uint32_t frameDuration = 1001) {
  return Concat({U32Atom("bver", 1), U32Atom("ctrn", 1), U32Atom("bfdn", frameDuration)});
}

// The text must match exactly and the exception must be an std::invalid_argument. Another type is
// not caught here and fails the calling test.
void ExpectOpenFails(const std::string& path, const char* text) {
  KtrxMovieReader reader(nullptr);
  try {
    reader.Open(path);
    ADD_FAILURE() << "opened; expected \"" << text << "\"";
  } catch (const std::invalid_argument& failure) {
    EXPECT_STREQ(failure.what(), text);
  }
}

// ---- single files ----

TEST(ClipReaderOpen, ASingleFileClipHasOnePartItsFormatAndNoSidecarLoaded) {
  SyntheticClip clip;
  clip.FrameSize(320, 160).FrameCount(10);
  WrittenClip written(clip);
  FakeSidecarRecorder recorder;
  auto reader = OpenClip(written.path, FakeSidecarFactory({}, &recorder));
  EXPECT_EQ(reader->PartCount(), 1u);
  EXPECT_EQ(reader->VideoFormat().width, 320u);
  EXPECT_EQ(reader->VideoFormat().height, 160u);
  EXPECT_EQ(reader->VideoSampleCount(), 10u);
  EXPECT_EQ(reader->FrameDuration(), 1001u);
  EXPECT_EQ(reader->VideoTimeScale(), 24000u);
  EXPECT_EQ(reader->CameraTypeName(), SyntheticClip::kDefaultCameraType);
  std::uint32_t index = 0;
  ASSERT_TRUE(LookupCameraTypeIndex(SyntheticClip::kDefaultCameraType, &index));
  EXPECT_EQ(reader->GetCameraModel(), index);
  EXPECT_TRUE(reader->Camera().IsValid());
  EXPECT_EQ(reader->SensorVariant(), 1u);
  EXPECT_FALSE(reader->HasAudio());
  // The size to allocate for a frame is 256 bytes more than its bitstream, so a buffer sized by
  // the bitstream alone would be too small.
  EXPECT_EQ(reader->GetMaxFrameSize(), 256 + clip.FrameBitstream(0).size());
  // The factory was handed over only to be counted: opening a clip of a single file creates no
  // sidecar.
  EXPECT_EQ(recorder.created, 0);
  EXPECT_FALSE(reader->IsSidecarAttached());
}

TEST(ClipReaderOpen, TimecodeComesFromTheTrackOrFromTheVideoRate) {
  struct Case {
    std::uint32_t timeScale, frameDuration;
    bool track;
    std::uint32_t firstFrame;
    bool drop;
    TimecodeInfo expected;
  };
  // The rate is rounded to whole frames: 24000/1001 is 23.976 and gives 24, 60000/1001 gives 60.
  // With a timecode track, drop frame is the track's own flag. Without one it follows the rate:
  // true in the rows with a duration of 1001, false at 25/1. The first and third rows differ in
  // just that, with the same rate.
  const Case cases[] = {
      {24000, 1001, true, 86400, false, {true, 86400, 24, false}},
      {30000, 1001, true, 1000, true, {true, 1000, 30, true}},
      {24000, 1001, false, 0, false, {false, 0, 24, true}},
      {25, 1, false, 0, false, {false, 0, 25, false}},
      {60000, 1001, false, 0, false, {false, 0, 60, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.timeScale) + "/" + std::to_string(c.frameDuration));
    SyntheticClip clip;
    clip.FrameRate(c.timeScale, c.frameDuration);
    if (c.track) clip.Timecode({.first_frame = c.firstFrame, .drop_frame = c.drop});
    WrittenClip written(clip);
    auto reader = OpenClip(written.path);
    const TimecodeInfo& tc = reader->Timecode();
    EXPECT_EQ(tc.hasTimecode, c.expected.hasTimecode);
    EXPECT_EQ(tc.baseFrame, c.expected.baseFrame);
    EXPECT_EQ(tc.framesPerSecond, c.expected.framesPerSecond);
    EXPECT_EQ(tc.dropFrame, c.expected.dropFrame);
  }
}

TEST(ClipReaderOpen, ATimecodeTrackAtAnotherRateIsReplacedByTheVideoRate) {
  TempDirectory dir;
  BuiltClip built(StandardExtensions());
  TestTrack timecode = TimecodeTrack(25, 1);  // 25 frames per second against 24
  built.movie.tracks.push_back(timecode);
  auto reader = OpenClip(built.Write(dir));
  // The track is dropped as a whole, not just its rate: the clip counts as having no timecode and
  // starts from frame 0.
  EXPECT_FALSE(reader->Timecode().hasTimecode);
  EXPECT_EQ(reader->Timecode().framesPerSecond, 24u);
  EXPECT_EQ(reader->Timecode().baseFrame, 0u);
}

// ---- codec extension atoms ----

TEST(ClipReaderOpen, CodecExtensionAtomsAreCheckedAndDefaulted) {
  // The last two fields are read only for rows that open; the failing rows leave them at 0.
  struct Case {
    const char* name;
    ByteVector extensions;
    std::uint32_t timeScale;
    const char* failure;  // null: opens
    std::uint32_t variant, frameDuration;
  };
  // The track states a duration of 1001 in every row, so the row at scale 24 shows that a missing
  // bfdn is filled from the time scale and not from the track: 1001 at 24000, but 1 at 24. A bver
  // of the wrong size counts as missing, while a ctrn of the wrong size does not stop the open. In
  // the last row 24 / 100 is 0.24 frames per second, which rounds to 0.
  const Case cases[] = {
      {"all three", StandardExtensions(1001), 24000, nullptr, 1, 1001},
      {"no bfdn at a high scale", Concat({U32Atom("bver", 1)}), 24000, nullptr, 1, 1001},
      {"no bfdn at a low scale", Concat({U32Atom("bver", 0)}), 24, nullptr, 1, 1},
      {"ctrn of 8 bytes", Concat({U32Atom("bver", 1), Atom("ctrn", ByteVector(8, 0))}), 24000, nullptr, 1, 1001},
      {"bver 2", Concat({U32Atom("bver", 2)}), 24000, Message::kVersionTooNew, 0, 0},
      {"bver of 8 bytes", Concat({Atom("bver", ByteVector(8, 0))}), 24000, Message::kMissingVersion, 0, 0},
      {"no bver", Concat({U32Atom("ctrn", 1)}), 24000, Message::kMissingVersion, 0, 0},
      {"bfdn 0", StandardExtensions(0), 24000, Message::kFrameRate, 0, 0},
      // Under half a frame per second: no whole timecode rate.
      {"bfdn far above the scale", StandardExtensions(100), 24, Message::kFrameRate, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    // The track's duration is fixed at 1001, so the rows vary only the extension atoms and the
    // time scale.
    const std::string path = BuiltClip(c.extensions, c.timeScale, 1001).Write(dir);
    if (c.failure != nullptr) {
      ExpectOpenFails(path, c.failure);
      continue;
    }
    auto reader = OpenClip(path);
    EXPECT_EQ(reader->SensorVariant(), c.variant);
    EXPECT_EQ(reader->FrameDuration(), c.frameDuration);
  }
}

// ---- camera and analog gain ----

TEST(ClipReaderOpen, TheCameraMustBeKnownWithAGeneration) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing; each gets its
    // own fresh clip to edit.
    void (*edit)(BuiltClip&);
    const char* failure;
  };
  // Each row spoils one identity item of a clip that otherwise opens. The value alone is not
  // enough: generation 5 is the one BuiltClip uses, yet it is refused when stored as a u32 of type
  // 77. All the rows end in the same text, so a caller can't tell from it which item was at fault.
  const Case cases[] = {
      {"unknown camera", [](BuiltClip& c) { c.Item("camera_type", 1, Text("Nobody's Camera")); },
       Message::kSensorParams},
      {"camera as another type", [](BuiltClip& c) { c.Item("camera_type", 22, Text("Corwyn Ember")); },
       Message::kSensorParams},
      {"no camera", [](BuiltClip& c) { c.Without("camera_type"); }, Message::kSensorParams},
      {"name of 128 bytes", [](BuiltClip& c) { c.Item("camera_type", 1, ByteVector(128, 'a')); },
       Message::kSensorParams},
      {"no generation", [](BuiltClip& c) { c.Without("viewing_hvngen"); }, Message::kSensorParams},
      {"generation as a u32", [](BuiltClip& c) { c.Item("viewing_hvngen", 77, U32Value(5)); },
       Message::kSensorParams},
      {"unknown generation", [](BuiltClip& c) { c.Item("viewing_hvngen", 76, U16Value(9)); },
       Message::kSensorParams},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    BuiltClip built(StandardExtensions());
    c.edit(built);
    ExpectOpenFails(built.Write(dir), c.failure);
  }
}

TEST(ClipReaderOpen, AnalogGainComesFromASingleStageOrFromTheItem) {
  TempDirectory dir;
  BuiltClip built(StandardExtensions());
  auto reader = OpenClip(built.Write(dir));
  const SensorModelData* sensor = reader->Camera().Sensor();
  ASSERT_NE(sensor, nullptr);
  // Which branch runs depends on the camera tables. A sensor with a single stage has one possible
  // gain, and that is used whatever the item says. With any other number of stages the clip has to
  // state its gain, here the 2.0 that BuiltClip writes, and fails to open without it.
  if (sensor->stages.size() == 1) {
    EXPECT_EQ(reader->ClipAnalogGain(), sensor->stages[0].gain);
  } else {
    EXPECT_EQ(reader->ClipAnalogGain(), 2.0f);
    ExpectOpenFails(BuiltClip(StandardExtensions()).Without("analog_gain").Write(dir, "no-gain.ktrx"),
                    Message::kAnalogGain);
    // The same four bytes under type 22 instead of 23: the declared type has to fit as well as the
    // width.
    ExpectOpenFails(BuiltClip(StandardExtensions()).Item("analog_gain", 22, F32Value(2.0f)).Write(dir, "u32.ktrx"),
                    Message::kAnalogGain);
  }
  // BuiltClip writes no analog_gain_is_constant item, and without one the gain counts as constant.
  // Only the stored 0 below makes it varying.
  EXPECT_TRUE(reader->AnalogGainIsConstant());
  auto varying = OpenClip(BuiltClip(StandardExtensions()).Item("analog_gain_is_constant", 76, U16Value(0)).Write(dir, "v.ktrx"));
  EXPECT_FALSE(varying->AnalogGainIsConstant());
}

// Another writer may store an optional fixed-width item at another size: the
// clip opens, the item is listed with its bytes as they are, and only typed
// reads of it fail.
TEST(ClipReaderOpen, AFixedWidthItemOfAnotherSizeIsListedWithItsBytes) {
  TempDirectory dir;
  BuiltClip built(StandardExtensions());
  // Each value has a width other than its type's, from no bytes at all for crop_size to one byte
  // too many for tone_curve_saturation.
  const std::vector<std::pair<std::string, ByteVector>> otherWidth = {
      {"ktrx_codec_bitrate", {0x12, 0x34}},
      {"sensor_area_captured", {0x3F, 0x80, 0, 0}},
      {"analog_gain_is_constant", U32Value(0)},
      {"ois_enable", U32Value(1)},
      {"crop_size", {}},
      {"format_frame_rate", ByteVector(5, 1)},
      {"tone_curve_saturation", {0x3F, 0x80, 0, 0, 0x7F}},
  };
  for (const auto& [name, bytes] : otherWidth) {
    const ClipMetadataKeyInfo* row = nullptr;
    // The type is looked up in the reader's own table so that each item is written with its proper
    // type and only its width is off. A name the table lacks leaves row null, and the assertion
    // after the loop stops the test before it is used.
    for (const ClipMetadataKeyInfo& info : GetClipMetadataKeyTable()) {
      if (name == info.name) row = &info;
    }
    ASSERT_NE(row, nullptr) << name;
    built.Item(name, row->dataType, bytes);
  }
  built.Item("reel_name", 1, Text("A001")).Item("tone_curve_contrast", 23, F32Value(0.5f));
  auto reader = OpenClip(built.Write(dir));
  EXPECT_TRUE(reader->AnalogGainIsConstant());  // not a u16: constant, as without the item

  std::map<std::string, ByteVector> listed;
  for (KtrxMetadataIterator it = reader->MetadataIterator(); !it.IsEnd(); it.Next()) {
    SCOPED_TRACE(it.GetName());
    // The filler 0xEE makes a byte that GetData leaves unwritten show up when the lists are
    // compared. The size goes in as the room available and comes back as the number of bytes
    // given.
    ByteVector bytes(it.GetDataSize(), 0xEE);
    std::uint64_t size = bytes.size();
    it.GetData(bytes.data(), &size);
    EXPECT_EQ(size, bytes.size());
    listed[it.GetName()] = bytes;
    // Items of the right width are listed but skip the refusal checks, since a typed read of them
    // may well succeed.
    if (it.ValueHasItsTypeWidth()) continue;
    // Takes any callable, so the four typed reads share one check. A read that returns is a
    // failure, and so is one that throws with another text.
    auto expectRefused = [](auto read) {
      try {
        read();
        ADD_FAILURE() << "a typed read of another width answered";
      } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), Message::kValueWidth);
      }
    };
    expectRefused([&] { (void)it.GetU16(); });
    expectRefused([&] { (void)it.GetU32(); });
    expectRefused([&] { (void)it.GetFloat(); });
    expectRefused([&] { (void)it.GetFloatPair(); });
  }
  for (const auto& [name, bytes] : otherWidth) EXPECT_EQ(listed[name], bytes) << name;
  EXPECT_EQ(listed.size(), otherWidth.size() + 5);  // with the three identity items, the reel and the contrast
  for (KtrxMetadataIterator it = reader->MetadataIterator(); !it.IsEnd(); it.Next()) {
    // The contrast was stored at its proper width, which shows that the odd items around it do not
    // disturb typed reads of the others.
    if (it.GetKey() == KtrxMetadataKey::ToneCurveContrast) {
      EXPECT_TRUE(it.ValueHasItsTypeWidth());
      EXPECT_EQ(it.GetFloat(), 0.5f);
    }
  }

  // The identity items keep their own texts.
  ExpectOpenFails(BuiltClip(StandardExtensions()).Item("viewing_hvngen", 76, U32Value(5)).Write(dir, "gen.ktrx"),
                  Message::kSensorParams);
  const SensorModelData* sensor = reader->Camera().Sensor();
  // A wrong gain item can only fail the open when the gain is taken from the item, which is not so
  // for a sensor with a single stage.
  if (sensor != nullptr && sensor->stages.size() != 1) {
    ExpectOpenFails(BuiltClip(StandardExtensions()).Item("analog_gain", 23, ByteVector(8)).Write(dir, "gain.ktrx"),
                    Message::kAnalogGain);
  }
}

TEST(ClipReaderOpen, NoVideoTrackIsRefused) {
  TempDirectory dir;
  BuiltClip built(StandardExtensions());
  // Assigning the list removes the video track too. The identity items stay in place, so the
  // missing track is the reason for the refusal.
  built.movie.tracks = {TimecodeTrack(24000, 1001)};
  ExpectOpenFails(built.Write(dir), Message::kNoVideoTrack);
}

TEST(ClipReaderOpen, OnlyAnAudioTrackAtItsOwnRateIsTheClipsAudio) {
  TempDirectory dir;
  BuiltClip built(StandardExtensions());
  // The first runs at a time scale other than its rate; the second is usable.
  built.movie.tracks.push_back(AudioTrack(SoundEntryV1("sowt", 2, 16, 44100, 4), 48000, 100, 50, 4));
  // One channel here against two in the first track, so the channel count below tells which of
  // them the reader took.
  built.movie.tracks.push_back(AudioTrack(SoundEntryV1("sowt", 1, 16, 48000, 2), 48000, 100, 50, 2));
  auto reader = OpenClip(built.Write(dir));
  ASSERT_TRUE(reader->HasAudio());
  EXPECT_EQ(reader->AudioFormat().channelCount, 1u);
  EXPECT_EQ(reader->AudioFormat().sampleRate, 48000u);
}

// ---- multi-card recordings ----

TEST(ClipReaderOpen, EveryCardOfARecordingIsFound) {
  for (std::uint32_t cards = 2; cards <= 4; ++cards) {
    SCOPED_TRACE(cards);
    SyntheticClip clip;
    clip.Cards(cards).FrameCount(cards * 5);
    WrittenClip written(clip);
    auto reader = OpenClip(written.path);
    EXPECT_EQ(reader->PartCount(), cards);
    EXPECT_EQ(reader->VideoSampleCount(), cards * 5u);
    // Each file runs at 24000/1001; the clip at cards times that.
    EXPECT_EQ(reader->Timecode().framesPerSecond, 24 * cards);
  }
}

TEST(ClipReaderOpen, DiscoveryStopsAtTheFirstMissingDigit) {
  SyntheticClip clip;
  clip.Cards(5).FrameCount(20);
  WrittenClip written(clip);
  // Further cards carry the path of the first with a digit appended, so this removes the fourth
  // card and leaves a gap before the fifth.
  std::filesystem::remove(written.path + "4");
  // Files 1, 2, 3 and 5 exist; the recording claims five volumes.
  ExpectOpenFails(written.path, Message::kMissingParts);
  SyntheticClip three;
  // Same gap, but the recording now claims three volumes. The search ends at the missing digit 4
  // with three parts, which matches the claim, and the fifth file plays no part.
  three.Cards(5).FrameCount(20).Metadata(KtrxMetadataKey::MulticardVolumeCount, std::uint32_t(3));
  WrittenClip again(three);
  std::filesystem::remove(again.path + "4");
  auto reader = OpenClip(again.path);
  EXPECT_EQ(reader->PartCount(), 3u);
}

TEST(ClipReaderOpen, ACardAtAnotherTimeScaleIsSkipped) {
  SyntheticClip clip;
  clip.Cards(2).FrameCount(8);
  WrittenClip written(clip);
  // The second card moves to digit 3; digit 2 becomes a clip at another scale.
  std::filesystem::rename(written.path + "2", written.path + "3");
  SyntheticClip other;
  // 25000 against the 24000 of the first card. Unlike a missing digit, a card that does not fit is
  // passed over and the search goes on to digit 3.
  other.FrameRate(25000, 1000);
  other.Write(written.path + "2");
  auto reader = OpenClip(written.path);
  ASSERT_EQ(reader->PartCount(), 2u);
  std::vector<std::uint8_t> buffer(reader->GetMaxFrameSize());
  PerFrameMetadataRecord record{};
  std::uint64_t size = 0;
  // The part count alone would not show which two files were taken. Frame 5 coming back with the
  // recording's own bytes shows that the moved card was joined and the foreign clip left out.
  reader->ReadFrame(5, &record, buffer.data(), buffer.size(), &size, nullptr, nullptr, 0);
  // The buffer was sized for the largest frame; it is cut to the size the read reported so that
  // the comparison covers the bitstream alone.
  buffer.resize(size);
  EXPECT_EQ(buffer, clip.FrameBitstream(5));
}

TEST(ClipReaderOpen, TheVolumeCountMustMatchThePartsFound) {
  SyntheticClip clip;
  // Both cards are present and readable, but the recording claims three, so the clip is refused
  // instead of opened in part.
  clip.Cards(2).Metadata(KtrxMetadataKey::MulticardVolumeCount, std::uint32_t(3));
  WrittenClip written(clip);
  ExpectOpenFails(written.path, Message::kMissingParts);

  SyntheticClip noRate;
  noRate.Cards(2).OmitMetadata(KtrxMetadataKey::FormatFrameRate);
  WrittenClip second(noRate);
  ExpectOpenFails(second.path, Message::kNoFormatFrameRate);

  SyntheticClip noCount;
  // A recording without a count is refused as well: the number of parts found is not taken on
  // trust.
  noCount.Cards(2).OmitMetadata(KtrxMetadataKey::MulticardVolumeCount);
  WrittenClip third(noCount);
  ExpectOpenFails(third.path, Message::kMissingParts);

  // An item of another size than its type's counts as absent here too.
  SyntheticClip oddRate;
  oddRate.Cards(2).Metadata(KtrxMetadataKey::FormatFrameRate, std::vector<std::uint8_t>(5, 1));
  WrittenClip fourth(oddRate);
  ExpectOpenFails(fourth.path, Message::kNoFormatFrameRate);
  SyntheticClip oddCount;
  // Read as a u16 these two bytes would be 2, the right count, yet the item is ignored because the
  // key's type is wider.
  oddCount.Cards(2).Metadata(KtrxMetadataKey::MulticardVolumeCount, std::vector<std::uint8_t>{0, 2});
  WrittenClip fifth(oddCount);
  ExpectOpenFails(fifth.path, Message::kMissingParts);
}

// A clip named by something that is not a regular file fails to open at
// once, and a card so named is a card that cannot be read: a FIFO would
// otherwise hold the open for ever.
TEST(ClipReaderOpen, ANameThatHoldsNoRegularFileFailsTheOpenWithoutBlocking) {
  for (const SpecialFile kind : {SpecialFile::Fifo, SpecialFile::Socket, SpecialFile::Folder, SpecialFile::Device}) {
    SCOPED_TRACE(SpecialFileName(kind));
    TempDirectory dir;
    const std::string clip = dir.File("c.ktrx");
    MakeSpecialFile(kind, clip);
    bool opened = false;
    // If OpenClip throws, the assignment is never reached and the flag stays false. The bound is
    // what turns a blocked open into a failed test instead of a hung run.
    EXPECT_TRUE(ReturnsWithin(kBlockedCallBound, [&] { opened = OpenClip(clip) != nullptr; }, {clip}));
    EXPECT_FALSE(opened);

    SyntheticClip cards;
    cards.Cards(3).FrameCount(9);
    WrittenClip written(cards, "b.ktrx");
    // The third card is the one: two parts found of the three the recording has.
    std::filesystem::remove(written.path + "3");
    MakeSpecialFile(kind, written.path + "3");
    // Two things are checked at once: that the open returns in time, and that it fails with the
    // text for missing parts, the same as when the file is simply absent.
    EXPECT_TRUE(ReturnsWithin(kBlockedCallBound, [&] { ExpectOpenFails(written.path, Message::kMissingParts); },
                              {written.path + "3"}));
  }
}

TEST(ClipReaderOpen, TheMulticardRateAndTimecodeReplaceThoseOfTheFirstFile) {
  struct Case {
    const char* name;
    // The upper 16 bits are whole frames: 24u << 16 is 24.0.
    std::uint32_t formatFrameRate;  // 16.16
    bool bcd;
    // Two decimal digits to a byte, from hours down to frames, with the top bit marking drop
    // frame. It is written only when bcd is set.
    std::uint32_t multicardTimecode;
    std::uint32_t fps, baseFrame;
    bool drop;
  };
  // Rates round to whole frames, so 23.976 gives 24 and 47.952 gives 48. Without a multicard
  // timecode the first file's base is scaled to keep its time: 86400 at 24 and 172800 at 48 are
  // both one hour. With one, the base comes from its digits: one hour at 48 is 172800, plus 12
  // frames. In the last row ten minutes at 60 are 36000 frames, less 4 for each of the nine
  // minutes that drop numbers, which leaves 35964.
  const Case cases[] = {
      {"24.0", 24u << 16, false, 0, 24, 86400, false},
      {"23.98", std::uint32_t(23.976 * 65536), false, 0, 24, 86400, false},
      {"47.95 doubles the base", std::uint32_t(47.952 * 65536), false, 0, 48, 172800, false},
      {"BCD 01:00:00:12", 48u << 16, true, 0x01000012, 48, 3600 * 48 + 12, false},
      {"BCD drop 00:10:00;00 at 60", 60u << 16, true, 0x80100000, 60, 35964, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticClip clip;
    clip.Cards(2).Timecode({.first_frame = 86400}).Metadata(KtrxMetadataKey::FormatFrameRate, c.formatFrameRate);
    if (c.bcd) clip.Metadata(KtrxMetadataKey::MulticardTimecode, c.multicardTimecode);
    WrittenClip written(clip);
    FakeSidecarRecorder recorder;
    auto reader = OpenClip(written.path, FakeSidecarFactory({}, &recorder));
    EXPECT_EQ(reader->Timecode().framesPerSecond, c.fps);
    EXPECT_EQ(reader->Timecode().baseFrame, c.baseFrame);
    EXPECT_EQ(reader->Timecode().dropFrame, c.drop);
    EXPECT_TRUE(reader->Timecode().hasTimecode);
    // The sidecar is read with the final timecode, not the first file's.
    reader->EnsureSidecar();
    EXPECT_EQ(recorder.context.timecodeRate, c.fps);
    EXPECT_EQ(recorder.context.timecodeBase, c.baseFrame);
    EXPECT_EQ(recorder.context.dropFrame, c.drop);
  }
}

TEST(ClipReaderOpen, AMulticardRateBelowHalfAFrameIsRefused) {
  SyntheticClip clip;
  // 0x7FFF / 65536 is just under 0.5 and rounds to 0 frames per second, which no timecode can
  // count with.
  clip.Cards(2).Metadata(KtrxMetadataKey::FormatFrameRate, std::uint32_t(0x7FFF));
  WrittenClip written(clip);
  ExpectOpenFails(written.path, Message::kFrameRate);
}

TEST(ClipReaderOpen, TheSidecarMayOverrideTheMulticardValues) {
  SyntheticClip clip;
  // The clip's own count of 5 does not match its two files and would fail the open. It opens
  // because the sidecar says 2.
  clip.Cards(2).Metadata(KtrxMetadataKey::MulticardVolumeCount, std::uint32_t(5));
  WrittenClip written(clip);
  FakeSidecarRecorder recorder;
  FakeClipSidecar::Contents contents;
  contents.clip[KtrxMetadataKey::MulticardVolumeCount] = HostBytes(std::uint32_t(2));
  // Replaces the clip's own rate: 50u << 16 is 50.0 frames per second, and that value reaches both
  // the timecode and the sidecar's context.
  contents.clip[KtrxMetadataKey::FormatFrameRate] = HostBytes(std::uint32_t(50u << 16));
  auto reader = OpenClip(written.path, FakeSidecarFactory(contents, &recorder));
  EXPECT_EQ(reader->Timecode().framesPerSecond, 50u);
  // One holder read for the check, then the clip's own, read with the final timecode.
  EXPECT_EQ(recorder.created, 2);
  EXPECT_EQ(recorder.loads, 2);
  EXPECT_EQ(recorder.context.timecodeRate, 50u);
  EXPECT_TRUE(reader->IsSidecarAttached());
  // The five characters cut off are the ".ktrx" at the end of the path.
  EXPECT_EQ(recorder.basePath, written.path.substr(0, written.path.size() - 5));
}

// What is cut is the last ".ktrx" in the path wherever it stands, a folder name included, and
// whatever follows it is kept. The match is case-sensitive, so ".KTRX" stays. For a further card,
// "/a/clip.ktrx2" gives "/a/clip2", which is not the base path of the first file.
TEST(ClipReaderOpen, TheSidecarBasePathDropsTheLastExtensionOnly) {
  EXPECT_EQ(ClipSidecarBasePath("/a/clip.ktrx"), "/a/clip");
  EXPECT_EQ(ClipSidecarBasePath("/a/clip.ktrx.ktrx"), "/a/clip.ktrx");
  EXPECT_EQ(ClipSidecarBasePath("/a.ktrx/clip"), "/a/clip");
  EXPECT_EQ(ClipSidecarBasePath("/a/clip.KTRX"), "/a/clip.KTRX");
  EXPECT_EQ(ClipSidecarBasePath("/a/clip.ktrx2"), "/a/clip2");
}

}  // namespace
}  // namespace kestrix::test
