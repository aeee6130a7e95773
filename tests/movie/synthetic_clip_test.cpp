/*
 * Writes synthetic clips into a temporary directory, loads them back and compares the atom tree,
 * sample tables and sample bytes with what the generator says it produced. Two readers take turns:
 * MovieFile exposes atoms and raw bytes by path, and QTMovieReader shows that the container reader
 * accepts the same files. Expected values come mostly from the clip object itself, so it has to
 * stay alive and unchanged after Write. The last test edits a written file's atoms and loads the
 * results again, because other tests start from such edited files.
 */
#include "support/synthetic_clip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "colour/camera_model.h"
#include "colour/camera_tables.h"
#include "movie/frame_header.h"
#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"
#include "movie/qtmovie/qt_movie_reader.h"
#include "support/atom_builder.h"
#include "support/atom_walker.h"
#include "support/temp_directory.h"

namespace kestrix::test {
namespace {

using HVNQTMovie::FourCC;
using HVNQTMovie::LoadU32BE;

// The movie metadata items by key name: {data type, value bytes}.
std::map<std::string, std::pair<uint32_t, std::vector<uint8_t>>> Items(const MovieFile& file) {
  // Joins two atoms: "keys" gives the names in order, and "ilst" gives values that refer to those
  // names by number. A key that occurs twice keeps its last value.
  std::map<std::string, std::pair<uint32_t, std::vector<uint8_t>>> out;
  const auto keys = file.Payload(file.Get("moov/meta/keys"));
  std::vector<std::string> names;
  // Eight bytes of version, flags and entry count come before the first key. A key's size counts
  // its own 8-byte header, so the name runs from pos + 8 to pos + size.
  for (size_t pos = 8; pos + 8 <= keys.size();) {
    const uint32_t size = LoadU32BE(&keys[pos]);
    names.emplace_back(keys.begin() + long(pos) + 8, keys.begin() + long(pos + size));
    pos += size;
  }
  const auto items = file.Payload(file.Get("moov/meta/ilst"));
  // An item is an 8-byte header around a data atom: 8 bytes of header, 4 of type, 4 of locale,
  // then the value. That puts the type at byte 16 and the value at byte 24.
  for (size_t pos = 0; pos + 24 <= items.size();) {
    const uint32_t size = LoadU32BE(&items[pos]);
    const uint32_t index = LoadU32BE(&items[pos + 4]);
    // Item indices start at 1. An index of 0 or one past the last key makes at() throw instead of
    // reading a wrong name.
    out[names.at(index - 1)] = {LoadU32BE(&items[pos + 16]),
                                std::vector<uint8_t>(items.begin() + long(pos) + 24, items.begin() + long(pos + size))};
    pos += size;
  }
  return out;
}

// Returns the position of the first track whose handler has this subtype, or -1 when no track has
// it.
int TrackOfHandler(const MovieFile& file, uint32_t subtype) {
  // Find returning null for the index after the last track is what ends the loop.
  for (size_t t = 0; const AtomNode* trak = file.Find("moov/trak[" + std::to_string(t) + "]"); ++t) {
    // The subtype follows 4 bytes of version and flags and 4 bytes of component type in the "hdlr"
    // payload.
    if (LoadU32BE(file.Payload(file.Get("moov/trak[" + std::to_string(t) + "]/mdia/hdlr")).data() + 8) == subtype) {
      return int(t);
    }
    (void)trak;
  }
  return -1;
}

TEST(SyntheticClipTest, DefaultClipCarriesTheIdentityKeysAndValidFrames) {
  TempDirectory dir;
  SyntheticClip clip;
  clip.FrameSize(320, 192).FrameCount(5);
  const auto paths = clip.Write(dir.File("clip.ktrx"));
  ASSERT_EQ(paths, (std::vector<std::string>{dir.File("clip.ktrx")}));
  MovieFile file = MovieFile::Load(paths[0]);

  const auto items = Items(file);
  ASSERT_TRUE(items.count("camera_type"));
  EXPECT_EQ(items.at("camera_type").first, 1u);
  const std::string camera(items.at("camera_type").second.begin(), items.at("camera_type").second.end());
  uint32_t camera_index = 0;
  ASSERT_TRUE(LookupCameraTypeIndex(camera.c_str(), &camera_index)) << camera;
  // The two bytes are a big-endian 5, the same number that is passed to LookupCameraModel below.
  EXPECT_EQ(items.at("viewing_hvngen"), (std::pair<uint32_t, std::vector<uint8_t>>{76, {0, 5}}));
  EXPECT_TRUE(LookupCameraModel(camera_index, 1, 5).IsValid()) << "the clip's camera must open";
  EXPECT_EQ(items.at("analog_gain").first, 23u);
  EXPECT_EQ(items.at("format_frame_rate").first, 77u);
  EXPECT_EQ(LoadU32BE(items.at("format_frame_rate").second.data()), clip.FormatFrameRate());
  // The rate is 24000 / 1001 = 23.976, so the integer half of the 16.16 value is 23, not 24.
  EXPECT_EQ(clip.FormatFrameRate() >> 16, 23u) << "23.976 fps in 16.16";

  ASSERT_EQ(TrackOfHandler(file, FourCC("vide")), 0);
  EXPECT_EQ(file.Get("moov").CountChildren(FourCC("trak")), 1u);
  const auto stsd = file.Payload(file.Get("moov/trak/mdia/minf/stbl/stsd"));
  // The offset skips 8 bytes of version, flags and entry count, the 86-byte video entry, a 12-byte
  // extension and the 8-byte header of the next one, which lands on payload byte 114. Reordering
  // the extensions breaks this check.
  EXPECT_EQ(LoadU32BE(stsd.data() + 8 + 86 + 12 + 8), 1u) << "ctrn";

  const auto samples = file.Samples(0);
  ASSERT_EQ(samples.sizes.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    // Sample offsets count from the start of the file, not from the start of the media data.
    const uint8_t* sample = file.Bytes().data() + samples.offsets[i];
    // A sample opens with a 256-byte "hvnf" atom, and the bitstream starts right behind it.
    EXPECT_EQ(LoadU32BE(sample), 256u);
    EXPECT_EQ(LoadU32BE(sample + 4), FourCC("hvnf"));
    const uint64_t bitstream_size = samples.sizes[i] - 256;
    // Stops the test before the copy below could read a header that the sample is too short to
    // hold.
    ASSERT_GE(bitstream_size, sizeof(FrameHeader));
    FrameHeader header;
    // Copied out because nothing guarantees that the sample's address in the file buffer is
    // aligned for FrameHeader.
    std::memcpy(&header, sample + 256, sizeof(header));
    EXPECT_TRUE(FrameHeader::Validate(header, bitstream_size)) << "frame " << i;
    EXPECT_EQ(header.frameWidth, 320);
    EXPECT_EQ(header.frameHeight, 192);
    const auto expected = clip.FrameBitstream(i);
    EXPECT_EQ(std::vector<uint8_t>(sample + 256, sample + samples.sizes[i]), expected);
  }
}

TEST(SyntheticClipTest, AudioTimecodeAndMotionTracks) {
  struct Case {
    SyntheticAudio audio;
    bool drop_frame;
  };
  const Case cases[] = {{{16, 1, 48000}, false}, {{24, 2, 48000}, true}, {{32, 6, 44100}, false}};
  for (const auto& c : cases) {
    TempDirectory dir;
    SyntheticClip clip;
    clip.FrameCount(30).Audio(c.audio).Timecode({.first_frame = 1234, .drop_frame = c.drop_frame})
        .Gyroscope(200).Accelerometer(100);
    MovieFile file = MovieFile::Load(clip.Write(dir.File("a.ktrx"))[0]);
    // Gives a failure a readable case number: 24-bit stereo shows as 2402.
    SCOPED_TRACE(c.audio.bits * 100 + c.audio.channels);

    const int sound = TrackOfHandler(file, FourCC("soun"));
    ASSERT_GE(sound, 0);
    const std::string stbl = "moov/trak[" + std::to_string(sound) + "]/mdia/minf/stbl";
    // The sample count sits after the version word and the common sample size. For PCM one sample
    // is one frame across the channels.
    EXPECT_EQ(file.PayloadU32(file.Get(stbl + "/stsz"), 8), clip.AudioSampleFrames());
    // 30 frames last 30 * 1001 / 24000 = 1.25125 s, which is 60060 sample frames at 48 kHz. At
    // 44.1 kHz the exact value is 55180.125, and the division drops the fraction.
    EXPECT_EQ(clip.AudioSampleFrames(), 30u * 1001 * c.audio.sample_rate / 24000);
    // The first chunk starts with sample frame 0, little-endian.
    const auto& co64 = file.Get(stbl + "/co64");
    // The first 64-bit chunk offset follows the version word and the entry count.
    const uint64_t first = file.U64(co64.PayloadOffset() + 8);
    const uint32_t bytes = c.audio.bits / 8;
    for (uint32_t ch = 0; ch < c.audio.channels; ++ch) {
      uint32_t v = 0;
      for (uint32_t b = 0; b < bytes; ++b) v |= uint32_t(file.Bytes()[first + ch * bytes + b]) << (8 * b);
      // Sign extension: the sample's top bit is moved to bit 31 and shifted back arithmetically.
      // For 24 bits 0xFFFFFF becomes 0xFFFFFF00 and then -1; for 32 bits both shifts are 0.
      const int32_t value = int32_t(v << (32 - c.audio.bits)) >> (32 - c.audio.bits);
      EXPECT_EQ(value, SyntheticClip::AudioSample(c.audio.bits, 0, ch));
    }

    const int timecode = TrackOfHandler(file, FourCC("tmcd"));
    ASSERT_GE(timecode, 0);
    const auto tc = file.Samples(size_t(timecode));
    EXPECT_EQ(file.U32(tc.offsets.at(0)), 1234u);
    const auto entry = file.Payload(file.Get("moov/trak[" + std::to_string(timecode) + "]/mdia/minf/stbl/stsd"));
    // The flags word comes after the 8-byte table header and 20 bytes of the entry; its lowest bit
    // marks drop frame.
    EXPECT_EQ(LoadU32BE(entry.data() + 8 + 20) & 1, c.drop_frame ? 1u : 0u);

    const int motion = TrackOfHandler(file, FourCC("meta"));
    ASSERT_GE(motion, 0);
    for (uint32_t kind = 0; kind < 2; ++kind) {
      // The gyroscope track comes first and the accelerometer track directly after it, so the kind
      // is added to the index of the first "meta" track.
      const std::string m = "moov/trak[" + std::to_string(motion + int(kind)) + "]/mdia/minf/stbl";
      EXPECT_EQ(file.PayloadU32(file.Get(m + "/stsz"), 8), clip.MotionSampleCount(kind));
      // A motion sample takes 20 bytes: 8 bytes of header with the key id in its second half, then
      // three 4-byte floats. This points at sample 7, and the value read below is its axis 1.
      const uint64_t at = file.U64(file.Get(m + "/co64").PayloadOffset() + 8) + 20 * 7;
      EXPECT_EQ(file.U32(at + 4), HVNQTMovie::MotionDataTrack::kLocalKeyIds[kind]);
      EXPECT_EQ(HVNQTMovie::LoadF32BE(&file.Bytes()[at + 8 + 4]), SyntheticClip::MotionSample(kind, 7, 1));
    }
    // The count rounds up: 30030 * 200 / 24000 is 250.25, which gives 251 samples.
    EXPECT_EQ(clip.MotionSampleCount(0), (30u * 1001 * 200 + 23999) / 24000);
  }
}

TEST(SyntheticClipTest, MultiCardFilesShareTheFramesRoundRobin) {
  TempDirectory dir;
  SyntheticClip clip;
  // Frame 4 is left out of the file, and the frame before it on the same card is lengthened to
  // cover the gap.
  clip.FrameCount(7).Cards(3).Audio({}).DropFrames({4});
  const auto paths = clip.Write(dir.File("mc.ktrx"));
  ASSERT_EQ(paths, (std::vector<std::string>{dir.File("mc.ktrx"), dir.File("mc.ktrx2"), dir.File("mc.ktrx3")}));
  // Card 0 holds frames 0, 3, 6; card 1 frames 1 and 4 (dropped: frame 1 lasts two); card 2 frames 2, 5.
  const std::vector<std::vector<uint32_t>> durations = {{1001, 1001, 1001}, {2002}, {1001, 1001}};
  for (uint32_t card = 0; card < 3; ++card) {
    MovieFile file = MovieFile::Load(paths[card]);
    const auto items = Items(file);
    EXPECT_EQ(LoadU32BE(items.at("multicard_volume_count").second.data()), 3u);
    // Volume numbers start at 1 while the card index starts at 0.
    EXPECT_EQ(LoadU32BE(items.at("multicard_volume_number").second.data()), card + 1);
    EXPECT_EQ(LoadU32BE(items.at("format_frame_rate").second.data()), clip.FormatFrameRate());
    EXPECT_EQ(file.Samples(0).durations, durations[card]) << card;
    EXPECT_EQ(TrackOfHandler(file, FourCC("soun")) >= 0, card == 0) << "audio lives in the first file";
    const auto samples = file.Samples(0);
    // Dealing the frames in turn makes card n start with frame n. The dropped frame 4 is not first
    // on its card, so it does not disturb this.
    const uint64_t first_frame = card;
    EXPECT_EQ(std::vector<uint8_t>(file.Bytes().begin() + long(samples.offsets[0]) + 256,
                                   file.Bytes().begin() + long(samples.offsets[0] + samples.sizes[0])),
              clip.FrameBitstream(first_frame));
  }
  // 3 * 23.976 = 71.93, so the rate describes the whole clip and not the frames of one card.
  EXPECT_EQ(clip.FormatFrameRate() >> 16, 71u) << "three cards of 23.976 fps";
}

TEST(SyntheticClipTest, PayloadsAndMetadataArePluggable) {
  TempDirectory dir;
  SyntheticClip clip;
  // The callback replaces the default frame generator. Its extra last byte differs per frame, so a
  // truncated or swapped payload shows up.
  clip.FrameCount(3)
      .Bitstream([](uint64_t index) {
        auto bits = SyntheticClip::FillerBitstream(128, 64, index);
        bits.push_back(uint8_t(0xA0 + index));
        return bits;
      })
      .Metadata(KtrxMetadataKey::ReelName, std::string("A007"))
      .Metadata(KtrxMetadataKey::SafeArea, std::pair<float, float>(0.9f, 0.8f))
      .OmitMetadata(KtrxMetadataKey::AnalogGain);
  MovieFile file = MovieFile::Load(clip.Write(dir.File("p.ktrx"))[0]);
  const auto samples = file.Samples(0);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(file.Bytes()[samples.offsets[i] + samples.sizes[i] - 1], 0xA0 + i);
  }
  const auto items = Items(file);
  EXPECT_EQ(items.at("reel_name").second, (std::vector<uint8_t>{'A', '0', '0', '7'}));
  // The type code has to follow from the value's C++ type, here a pair of floats.
  EXPECT_EQ(items.at("safe_area").first, 71u);
  EXPECT_FALSE(items.count("analog_gain"));

  SyntheticClip wrong;
  wrong.Metadata(KtrxMetadataKey::ReelName, uint32_t(5));
  // The mismatch surfaces in Write; the Metadata call above only records the value.
  EXPECT_THROW(wrong.Write(dir.File("w.ktrx")), std::invalid_argument) << "value type must match the key";
}

}  // namespace
}  // namespace kestrix::test

namespace kestrix::test {
namespace {

// The container reader takes every track the writers produce.
TEST(SyntheticClipTest, ContainerReaderAcceptsEveryTrack) {
  TempDirectory dir;
  SyntheticClip clip;
  clip.FrameCount(12).Audio({.bits = 24, .channels = 2}).Timecode({.first_frame = 100}).Gyroscope(200).Accelerometer(50);
  const auto path = clip.Write(dir.File("r.ktrx"))[0];
  HVNQTMovie::QTMovieReader reader;
  reader.Open(path);
  // The indices used below rely on this count and on the order video, audio, timecode, gyroscope,
  // accelerometer.
  ASSERT_EQ(reader.TrackCount(), 5u);
  using HVNQTMovie::QTTrackType;
  EXPECT_EQ(reader.GetTrackType(0), QTTrackType::Video);
  EXPECT_EQ(reader.GetTrackType(1), QTTrackType::Audio);
  EXPECT_EQ(reader.GetTrackType(2), QTTrackType::Timecode);
  EXPECT_EQ(reader.GetTrackType(3), QTTrackType::TimedMetadata);
  EXPECT_EQ(reader.GetTrackType(4), QTTrackType::TimedMetadata);
  EXPECT_EQ(reader.GetSampleCount(0), 12u);
  HVNQTMovie::VideoFormat video;
  ASSERT_TRUE(reader.GetVideoFormat(0, video));
  EXPECT_EQ(video.width, clip.Width());
  HVNQTMovie::AudioFormat audio;
  ASSERT_TRUE(reader.GetAudioFormat(1, audio));
  EXPECT_EQ(audio.bitsPerSample, 24u);
  EXPECT_TRUE(audio.littleEndian);
  EXPECT_EQ(audio.format, FourCC("lpcm"));
  EXPECT_EQ(reader.GetMediaTimeScale(1), 48000u);
  EXPECT_EQ(reader.GetSampleCount(1), clip.AudioSampleFrames());
  EXPECT_EQ(reader.GetSampleCount(3), clip.MotionSampleCount(0));
  // Track 4 is the accelerometer, so its one key has to match entry 1 of the motion tables.
  const auto& keys = reader.Track(4).timedMetadata->keys;
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].localKeyId, FourCC("moac"));
  EXPECT_EQ(keys[0].datatypeText, HVNQTMovie::MotionDataTrack::kKeyNames[1]);
  uint32_t bver = 0;
  uint64_t size = 4;
  ASSERT_TRUE(reader.FindExtensionAtom(0, FourCC("bver"), size, &bver));
  // The atom's bytes arrive unconverted in the variable, so they still need a big-endian load.
  EXPECT_EQ(HVNQTMovie::LoadU32BE(reinterpret_cast<uint8_t*>(&bver)), 1u);
}

}  // namespace
}  // namespace kestrix::test

namespace kestrix::test {
namespace {

// The edits of written files that the malformed-input tests start from.
TEST(AtomBuilderTest, EditsKeepEnclosingSizesAndReadBack) {
  TempDirectory dir;
  SyntheticClip clip;
  clip.FrameCount(6).Audio({.bits = 16, .channels = 2});
  const MovieFile original = MovieFile::Load(clip.Write(dir.File("e.ktrx"))[0]);

  // 32-bit chunk offsets: same samples, "stco" in place of "co64".
  const MovieFile stco(ChunkOffsetsAs32Bit(original, 0));
  EXPECT_EQ(stco.Find("moov/trak[0]/mdia/minf/stbl/co64"), nullptr);
  // The samples lie before "moov", so shrinking a table inside "moov" moves none of them and the
  // offsets can stay as they are.
  EXPECT_EQ(stco.Samples(0).offsets, original.Samples(0).offsets);
  EXPECT_EQ(stco.Get("moov").End(), stco.Bytes().size()) << "moov still ends the file";
  WriteFileBytes(dir.File("stco.ktrx"), stco.Bytes());
  HVNQTMovie::QTMovieReader stco_reader;
  stco_reader.Open(dir.File("stco.ktrx"));
  ASSERT_EQ(stco_reader.TrackCount(), 2u);
  EXPECT_EQ(stco_reader.GetSampleCount(0), 6u);

  // A version-0 sound description still describes 16-bit stereo at 48 kHz.
  const MovieFile v0(SoundDescriptionVersion0(original, 1));
  // 8 bytes of table header, then a 16-byte sample entry start and 20 bytes of version-0 sound
  // fields.
  EXPECT_EQ(v0.Get("moov/trak[1]/mdia/minf/stbl/stsd").PayloadSize(), 8u + 36u);
  WriteFileBytes(dir.File("v0.ktrx"), v0.Bytes());
  HVNQTMovie::QTMovieReader v0_reader;
  v0_reader.Open(dir.File("v0.ktrx"));
  HVNQTMovie::AudioFormat audio;
  ASSERT_TRUE(v0_reader.GetAudioFormat(1, audio));
  EXPECT_EQ(audio.channelCount, 2u);
  EXPECT_EQ(audio.bitsPerSample, 16u);
  EXPECT_EQ(audio.sampleRate, 48000u);

  // A second "mvhd" is refused by the reader.
  WriteFileBytes(dir.File("mvhd.ktrx"), DuplicateAtom(original, "moov/mvhd"));
  HVNQTMovie::QTMovieReader twice;
  try {
    twice.Open(dir.File("mvhd.ktrx"));
    FAIL() << "two mvhd atoms accepted";
  } catch (const std::invalid_argument& e) {
    // Comparing the text proves that this check refused the file and not some other one that
    // throws the same type.
    EXPECT_STREQ(e.what(), "Only support one mvhd atom, corrupt file?");
  }

  // Tables the writer never produces: a zero delta, a chunk past the end of the file.
  const std::string stbl = "moov/trak[0]/mdia/minf/stbl";
  // The pairs are runs of {count, delta}: five frames of 1001 and then one of 0.
  const MovieFile zero(ReplaceAtom(original, stbl + "/stts", TimeToSampleAtom({{5, 1001}, {1, 0}})));
  EXPECT_EQ(zero.Samples(0).durations, (std::vector<uint32_t>{1001, 1001, 1001, 1001, 1001, 0}));
  const uint64_t past_end = original.Bytes().size() + 4096;
  // Six offsets for six frames, one per chunk. Only the last lies beyond the data, and MovieFile
  // reports it without refusing the file.
  const MovieFile far(ReplaceAtom(original, stbl + "/co64", ChunkOffsetAtom({4096, 8192, 12288, 16384, 20480, past_end})));
  EXPECT_EQ(far.Samples(0).offsets.back(), past_end);
  EXPECT_EQ(far.Get("moov").End(), far.Bytes().size());

  // Built atoms: nested sizes, forced sizes and the 64-bit form.
  const auto built = AtomBuilder().Begin("moov").Begin("zero").ForceSize(0).End().BeginLarge("free").U32(7).End().End().Take();
  // "moov" has an 8-byte header, "zero" is a bare 8-byte header, and "free" has a 16-byte header
  // with 4 bytes of payload.
  ASSERT_EQ(built.size(), 8u + 8u + 20u);
  EXPECT_EQ(HVNQTMovie::LoadU32BE(&built[0]), 36u);
  // Forcing the stored size leaves the real bytes alone, so the parent above still counts 8 for
  // this atom.
  EXPECT_EQ(HVNQTMovie::LoadU32BE(&built[8]), 0u);
  // A size of 1 announces that the real size follows the type as 64 bits.
  EXPECT_EQ(HVNQTMovie::LoadU32BE(&built[16]), 1u);
  EXPECT_EQ(HVNQTMovie::LoadU64BE(&built[24]), 20u);
}

}  // namespace
}  // namespace kestrix::test
