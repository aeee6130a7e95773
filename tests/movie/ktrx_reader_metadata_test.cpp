// Clip metadata through the iterator with sidecar overrides, the per-frame
// iterator, the sidecar overlay of frame reads, and the sidecar setters.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "movie/ktrx_metadata_iterator.h"
#include "movie/ktrx_movie_reader.h"
#include "support/fake_clip_sidecar.h"
#include "support/atom_builder.h"
#include "support/qt_reader_movie_builder.h"
#include "ktrx_reader_test_util.h"

namespace kestrix::test {
namespace {

using Value = SyntheticClip::MetadataValue;

// A distinct value of the key's type for every clip key; the identity keys
// keep values a clip opens with.
Value MovieValueFor(std::size_t index) {
  // The values depend on the index, so a value delivered under a neighbouring key fails the
  // comparison.
  const ClipMetadataKeyInfo& key = GetClipMetadataKeyInfoAt(index);
  // The cast relies on the enumerators having the same order as the key table. The same assumption
  // lets the tests below walk the keys by number.
  switch (static_cast<KtrxMetadataKey>(index)) {
    case KtrxMetadataKey::CameraType: return std::string(SyntheticClip::kDefaultCameraType);
    case KtrxMetadataKey::ViewingGeneration: return std::uint16_t(5);
    case KtrxMetadataKey::AnalogGain: return 1.0f;
    default: break;
  }
  switch (key.valueType) {
    case MetadataValueType::String: return "movie " + std::string(key.name);
    case MetadataValueType::U16: return std::uint16_t(100 + index);
    // The bytes of this number differ from one another, so a value read in the wrong byte order
    // cannot pass by chance.
    case MetadataValueType::U32: return std::uint32_t(0x01020300 + index);
    case MetadataValueType::Float32: return float(index) + 0.5f;
    // The second half is the negative of the first, which exposes swapped halves for every index
    // but 0.
    case MetadataValueType::Float32Pair: return std::pair<float, float>(float(index), -float(index));
    // Length and content both follow the index: key 5 would get five bytes of value 5.
    case MetadataValueType::Bytes: return std::vector<std::uint8_t>(index, std::uint8_t(index));
    // A key table that gains a type not handled here stops the test with this exception, so that
    // no key goes through unchecked.
    default: throw std::logic_error("no clip key has this type");
  }
}

// What the iterator should deliver for a value: typed values in host order.
void ExpectIteratorValue(const KtrxMetadataIterator& it, const Value& expected) {
  // The type held by the expected value selects the getter, so the same check serves movie values
  // and sidecar values. Whichever source a number came from, its getter must return it in host
  // order.
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>) {
          std::string text(it.GetDataSize(), '\0');
          // The size goes in as the room available and comes back as the bytes delivered. The
          // buffer must be sized from the iterator first, or a long value would be cut.
          std::uint64_t size = text.size();
          it.GetData(text.data(), &size);
          EXPECT_EQ(size, text.size());
          EXPECT_EQ(text, v);
        } else if constexpr (std::is_same_v<V, std::vector<std::uint8_t>>) {
          std::vector<std::uint8_t> bytes(it.GetDataSize());
          std::uint64_t size = bytes.size();
          it.GetData(bytes.data(), &size);
          EXPECT_EQ(bytes, v);
        } else if constexpr (std::is_same_v<V, std::uint16_t>) {
          EXPECT_EQ(it.GetU16(), v);
        } else if constexpr (std::is_same_v<V, std::uint32_t>) {
          EXPECT_EQ(it.GetU32(), v);
        } else if constexpr (std::is_same_v<V, float>) {
          EXPECT_EQ(it.GetFloat(), v);
        } else {
          EXPECT_EQ(it.GetFloatPair(), v);
        }
      },
      expected);
}

FakeClipSidecar::Bytes SidecarBytes(const Value& value) {
  // Puts a value into the form the fake sidecar holds, with numbers in the machine's own byte
  // order. This is the counterpart of the movie items, which are stored big-endian.
  return std::visit(
      [](const auto& v) -> FakeClipSidecar::Bytes {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>) return TextBytes(v);
        else if constexpr (std::is_same_v<V, std::vector<std::uint8_t>>) return v;
        else if constexpr (std::is_same_v<V, std::pair<float, float>>) {
          // The halves are copied through an array, which is sure to be contiguous, while the
          // layout of std::pair is not laid down.
          const float pair[2] = {v.first, v.second};
          FakeClipSidecar::Bytes bytes(8);
          std::memcpy(bytes.data(), pair, 8);
          return bytes;
        } else return HostBytes(v);
      },
      value);
}

// Fills the movie with every key but one, overrides some from the sidecar, and lets the expected
// map take the same two steps in the same order. The overrides cover each value type that the
// helpers can convert.
TEST(ClipReaderMetadata, EveryClipKeyIsVisitedOnceWithTheSidecarWinning) {
  SyntheticClip clip;
  std::map<KtrxMetadataKey, Value> expected;
  for (std::size_t index = 0; index < kClipMetadataKeyCount; ++index) {
    const auto key = static_cast<KtrxMetadataKey>(index);
    if (key == KtrxMetadataKey::Location) continue;  // only the sidecar has it
    clip.Metadata(key, MovieValueFor(index));
    expected[key] = MovieValueFor(index);
  }
  const std::map<KtrxMetadataKey, Value> overrides = {
      {KtrxMetadataKey::ReelName, std::string("sidecar reel")},
      {KtrxMetadataKey::CodecBitrate, std::uint32_t(0xA1B2C3D4)},
      {KtrxMetadataKey::ToneCurveContrast, 0.25f},
      {KtrxMetadataKey::SafeArea, std::pair<float, float>(0.9f, 0.8f)},
      {KtrxMetadataKey::Post3DLutSidecarData, std::vector<std::uint8_t>{1, 2, 3}},
      {KtrxMetadataKey::Location, std::string("sidecar only")},
  };
  FakeClipSidecar::Contents contents;
  for (const auto& [key, value] : overrides) {
    contents.clip[key] = SidecarBytes(value);
    // Replaces the movie's value where there is one and adds the location, which the movie does
    // not have. The map then holds every clip key, as the count at the end requires.
    expected[key] = value;
  }
  WrittenClip written(clip);
  FakeSidecarRecorder recorder;
  auto reader = OpenClip(written.path, FakeSidecarFactory(contents, &recorder));

  std::size_t visited = 0;
  // Starting at -1 lets index 0 pass the first comparison. Strictly rising indexes rule out a
  // second visit to a key, and together with the final count they prove that none was left out.
  std::int64_t previous = -1;
  for (KtrxMetadataIterator it = reader->MetadataIterator(); !it.IsEnd(); it.Next(), ++visited) {
    SCOPED_TRACE(it.GetName());
    EXPECT_GT(std::int64_t(it.Index()), previous);
    previous = std::int64_t(it.Index());
    EXPECT_EQ(it.GetValueType(), GetClipMetadataKeyInfoAt(it.Index()).valueType);
    const bool overridden = overrides.count(it.GetKey()) != 0;
    EXPECT_EQ(it.FromSidecar(), overridden);
    char probe[4];
    bool bigEndian = !overridden;
    it.ReadValue(probe, sizeof probe, &bigEndian);
    EXPECT_EQ(bigEndian, !overridden);
    ExpectIteratorValue(it, expected.at(it.GetKey()));
  }
  EXPECT_EQ(visited, kClipMetadataKeyCount);
  // Reading every value must not load the sidecar again.
  EXPECT_EQ(recorder.loads, 1);
}

TEST(ClipReaderMetadata, AMovieItemOfAnotherDataTypeIsNotVisited) {
  TempDirectory dir;
  TestMovie movie;
  TestTrack video = VideoTrack(4, 5000);
  video.sampleEntry = VideoEntry("ktrx", 256, 128, Concat({U32Atom("bver", 1), U32Atom("bfdn", 1001)}));
  movie.tracks = {video};
  const std::string camera = SyntheticClip::kDefaultCameraType;
  // The bit rate carries data type code 22 and is passed over without failing the open, as is the
  // name that no clip key has.
  movie.metadata = {{"camera_type", 1, {camera.begin(), camera.end()}},
                    {"viewing_hvngen", 76, {0, 5}},
                    {"analog_gain", 23, {0x3F, 0x80, 0, 0}},
                    {"ktrx_codec_bitrate", 22, {0, 0, 1, 0}},
                    {"reel_name", 1, {'A'}},
                    {"reel_name", 1, {'B', 'C'}},  // a later item replaces an earlier one
                    {"not_a_clip_key", 1, {'x'}}};
  const std::string path = dir.File("typed.ktrx");
  WriteFileBytes(path, BuildMovie(movie).bytes);
  auto reader = OpenClip(path);
  std::vector<std::string> names;
  for (KtrxMetadataIterator it = reader->MetadataIterator(); !it.IsEnd(); it.Next()) {
    names.push_back(it.GetName());
    if (it.GetKey() == KtrxMetadataKey::ReelName) {
      EXPECT_EQ(it.GetDataSize(), 2u);
      ExpectIteratorValue(it, std::string("BC"));
    }
  }
  // The order is that of the key table and not of the file: viewing_hvngen is stored second but
  // visited last. Neither the bit rate nor the unknown name appears, and reel_name appears once.
  EXPECT_EQ(names, (std::vector<std::string>{"camera_type", "analog_gain", "reel_name", "viewing_hvngen"}));
}

// Covers an iterator with nothing to stand on. It must be at its end at once, and asking for data
// must set the size to 0 without touching the null destination.
TEST(ClipReaderMetadata, WithoutAnyValueTheIteratorStartsAtTheEnd) {
  ClipItemLocations none{};
  KtrxMetadataIterator it(nullptr, &none, nullptr);
  EXPECT_TRUE(it.IsEnd());
  EXPECT_EQ(it.GetDataSize(), 0u);
  std::uint64_t size = 5;
  it.GetData(nullptr, &size);
  EXPECT_EQ(size, 0u);
}

TEST(ClipReaderMetadata, TypedGettersZeroWhatAShortValueLeaves) {
  SyntheticClip clip;
  WrittenClip written(clip);
  FakeClipSidecar::Contents contents;
  // On a little-endian machine these are the two low bytes of 0x00001234. The getter must clear
  // the upper two, or they would hold whatever was in memory before.
  contents.clip[KtrxMetadataKey::CodecBitrate] = {0x34, 0x12};  // 2 of 4 bytes
  FakeSidecarRecorder recorder;
  auto reader = OpenClip(written.path, FakeSidecarFactory(contents, &recorder));
  for (KtrxMetadataIterator it = reader->MetadataIterator(); !it.IsEnd(); it.Next()) {
    if (it.GetKey() == KtrxMetadataKey::CodecBitrate) {
      EXPECT_EQ(it.GetU32(), 0x1234u);
    }
  }
}

// ---- per-frame iterator ----

TEST(ClipReaderMetadata, ThePerFrameIteratorWalksTheThirteenFields) {
  // The expected values below are read from the record the iterator walks, or are the fixed
  // defaults of the synthetic clip.
  const PerFrameMetadataRecord record = SyntheticClip::DefaultRecord(3);
  std::vector<std::string> names;
  for (PerFrameMetadataIterator it(record); !it.IsEnd(); it.Next()) {
    names.push_back(it.GetName());
    EXPECT_EQ(it.GetValueType(), GetPerFrameMetadataKeyInfo(it.GetKey()).valueType);
    std::uint64_t size = 0;
    // With a null destination the call answers with the size needed, even though the size passed
    // in is 0.
    it.GetData(nullptr, &size);
    EXPECT_EQ(size, it.GetDataSize());
    switch (it.GetKey()) {
      case KtrxMetadataPerFrameKey::ShutterValue: {
        EXPECT_EQ(size, 4u);  // "1/48", not the field's 24 bytes
        // The zeroed array ends the string, since a copy cut to two bytes brings no terminator of
        // its own. The returned capacity is the number of bytes copied.
        char text[8] = {};
        std::uint64_t capacity = 2;
        it.GetData(text, &capacity);
        EXPECT_EQ(capacity, 2u);
        EXPECT_STREQ(text, "1/");
        break;
      }
      case KtrxMetadataPerFrameKey::SensorRate:
        EXPECT_EQ(it.GetU32Pair(), (std::pair<std::uint32_t, std::uint32_t>(24000, 1001)));
        break;
      case KtrxMetadataPerFrameKey::Iso: EXPECT_EQ(it.GetU32(), 800u); break;
      // The tint is signed but comes through the unsigned getter, so the cast brings a negative
      // value back.
      case KtrxMetadataPerFrameKey::AsShotTint: EXPECT_EQ(std::int16_t(it.GetU16()), record.asShotTint); break;
      case KtrxMetadataPerFrameKey::AsShotKelvin: EXPECT_EQ(it.GetU32(), record.asShotKelvin); break;
      default: break;
    }
  }
  EXPECT_EQ(names.size(), kPerFrameMetadataKeyCount);
  EXPECT_EQ(names.front(), "sensor_rate");
  EXPECT_EQ(names.back(), "white_balance_tint");
}

// ---- sidecar overlay of frames ----

// ISOs of the camera at the gain step of analog gain 1.0 and at another step.
struct IsoPair {
  // Zero stands for not found, which the caller has to rule out before it uses either number.
  std::uint32_t sameStep = 0, otherStep = 0;
};
IsoPair FindIsos(const CameraModel& camera) {
  IsoPair isos;
  // A gain without a step leaves this empty. No entry then counts as the same step, and sameStep
  // stays 0.
  const auto step = camera.GainStepOf(1.0f);
  for (const IsoGroup& group : camera.Record()->isoGroups) {
    for (const IsoEntry& entry : group.entries) {
      // The clip's own frames are at ISO 800, so an edit to 800 would look the same whether it was
      // kept or refused.
      if (entry.iso == 800) continue;
      const bool same = step && entry.gainStep == *step;
      // An ISO listed at both steps would pass either way.
      if (same && !isos.sameStep) isos.sameStep = entry.iso;
      if (!same && !isos.otherStep && !camera.FindIsoEntryForGain(entry.iso, 1.0f)) isos.otherStep = entry.iso;
    }
  }
  return isos;
}

// A sidecar value holds from the frame it is set at until a later one replaces it. The three edits
// start at frames 4, 0 and 2, so the six frames read here cross each starting point, and fields
// without an edit keep the movie's value.
TEST(ClipReaderMetadata, SidecarPerFrameValuesOverlayFramesFromWhereTheyAreSet) {
  SyntheticClip clip;
  WrittenClip written(clip);
  FakeSidecarRecorder recorder;
  FakeClipSidecar::Contents contents;
  contents.perFrame[KtrxMetadataPerFrameKey::WhiteBalanceKelvin][4] = HostBytes(std::uint32_t(3200));
  contents.perFrame[KtrxMetadataPerFrameKey::Exposure][0] = HostBytes(1.5f);
  contents.perFrame[KtrxMetadataPerFrameKey::ShutterValue][2] = {'1', '/', '5', '0', 0};
  auto reader = OpenClip(written.path, FakeSidecarFactory(contents, &recorder));
  for (std::uint64_t frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE(frame);
    PerFrameMetadataRecord plain{}, overlaid{};
    // The same frame is read without the flag and with it. The plain read shows that loading a
    // sidecar does not change what an ordinary read returns.
    reader->ReadFrame(frame, &plain, nullptr, 0, nullptr, nullptr, nullptr, 0);
    reader->ReadFrame(frame, &overlaid, nullptr, 0, nullptr, nullptr, nullptr, kReadFrameApplySidecar);
    EXPECT_EQ(plain.whiteBalanceKelvin, 5600u);
    EXPECT_EQ(overlaid.whiteBalanceKelvin, frame >= 4 ? 3200u : 5600u);
    EXPECT_EQ(overlaid.exposure, 1.5f);
    EXPECT_EQ(FixedStringText(overlaid.shutterValue), frame >= 2 ? "1/50" : "1/48");
    EXPECT_EQ(overlaid.asShotKelvin, plain.asShotKelvin);
    PerFrameMetadataRecord copied{};
    // Applying the overrides to a record already read must give the same bytes as reading with the
    // flag, so a caller may keep the plain record and overlay it later.
    reader->ApplySidecarPerFrameOverrides(frame, &plain, &copied);
    EXPECT_EQ(std::memcmp(&copied, &overlaid, sizeof copied), 0);
  }
  EXPECT_EQ(recorder.loads, 1);
}

TEST(ClipReaderMetadata, ASidecarIsoStandsOnlyAtTheFramesGainStep) {
  SyntheticClip clip;
  WrittenClip written(clip);
  // This reader serves to look up the camera. The ISOs must come from its own table, as which of
  // them share a gain step depends on the model.
  std::unique_ptr<KtrxMovieReader> probe = OpenClip(written.path);
  const IsoPair isos = FindIsos(probe->Camera());
  // Without one ISO of each sort the loop below would prove nothing, so the test stops here.
  ASSERT_NE(isos.sameStep, 0u);
  ASSERT_NE(isos.otherStep, 0u);
  for (const auto& [iso, kept] : {std::pair{isos.sameStep, true}, std::pair{isos.otherStep, false}}) {
    SCOPED_TRACE(iso);
    FakeSidecarRecorder recorder;
    FakeClipSidecar::Contents contents;
    contents.perFrame[KtrxMetadataPerFrameKey::Iso][0] = HostBytes(iso);
    auto reader = OpenClip(written.path, FakeSidecarFactory(contents, &recorder));
    PerFrameMetadataRecord record{};
    // The edit is set at frame 0 and read at frame 1, so the gain step rule is checked on a value
    // carried forward. A refused edit leaves the movie's 800 in place.
    reader->ReadFrame(1, &record, nullptr, 0, nullptr, nullptr, nullptr, kReadFrameApplySidecar);
    EXPECT_EQ(record.iso, kept ? iso : 800u);
  }
  // With a sidecar analog gain that is no gain at all, no ISO edit stands.
  FakeSidecarRecorder recorder;
  FakeClipSidecar::Contents contents;
  // This is the ISO that was kept above, so the gain edit in the next line is all that can turn it
  // down. The ISO is judged by the gain after the overlay: -1 reaches the record, and the ISO edit
  // does not.
  contents.perFrame[KtrxMetadataPerFrameKey::Iso][0] = HostBytes(isos.sameStep);
  contents.perFrame[KtrxMetadataPerFrameKey::AnalogGain][0] = HostBytes(-1.0f);
  auto reader = OpenClip(written.path, FakeSidecarFactory(contents, &recorder));
  PerFrameMetadataRecord record{};
  reader->ReadFrame(0, &record, nullptr, 0, nullptr, nullptr, nullptr, kReadFrameApplySidecar);
  EXPECT_EQ(record.iso, 800u);
  EXPECT_EQ(record.analogGain, -1.0f);
}

// ---- setters, clearers and the load rule ----

TEST(ClipReaderMetadata, SetAndClearThroughTheSidecar) {
  SyntheticClip clip;
  clip.Metadata(KtrxMetadataKey::ReelName, std::string("A001"));
  WrittenClip written(clip);
  FakeSidecarRecorder recorder;
  auto reader = OpenClip(written.path, FakeSidecarFactory({}, &recorder));
  // Makes a new iterator for each call, so every answer reflects the sidecar as it stands at that
  // moment.
  auto reelName = [&]() {
    for (KtrxMetadataIterator it = reader->MetadataIterator(); !it.IsEnd(); it.Next()) {
      if (it.GetKey() != KtrxMetadataKey::ReelName) continue;
      std::string text(it.GetDataSize(), '\0');
      std::uint64_t size = text.size();
      it.GetData(text.data(), &size);
      return text;
    }
    return std::string("<none>");
  };
  EXPECT_EQ(reelName(), "A001");
  EXPECT_TRUE(reader->SetSidecarClipString(KtrxMetadataKey::ReelName, "B002"));
  EXPECT_EQ(reelName(), "B002");
  // Clearing removes the override and not the item, so the name stored in the movie shows again.
  EXPECT_TRUE(reader->ClearSidecarClipValue(KtrxMetadataKey::ReelName));
  EXPECT_EQ(reelName(), "A001");

  // Both fields are set at frame 3. Frame 5 must then show them and frame 2 must not, since an
  // edit does not reach back.
  EXPECT_TRUE(reader->SetSidecarFrameU32(3, KtrxMetadataPerFrameKey::WhiteBalanceKelvin, 4300));
  EXPECT_TRUE(reader->SetSidecarFrameS16(3, KtrxMetadataPerFrameKey::WhiteBalanceTint, -7));
  PerFrameMetadataRecord record{};
  reader->ReadFrame(5, &record, nullptr, 0, nullptr, nullptr, nullptr, kReadFrameApplySidecar);
  EXPECT_EQ(record.whiteBalanceKelvin, 4300u);
  EXPECT_EQ(record.whiteBalanceTint, -7);
  reader->ReadFrame(2, &record, nullptr, 0, nullptr, nullptr, nullptr, kReadFrameApplySidecar);
  EXPECT_EQ(record.whiteBalanceKelvin, 5600u);
  // The clear names the frame at which the value was set, not one that merely inherits it. It
  // takes away one field, so the tint set at the same frame is still there at frame 5.
  EXPECT_TRUE(reader->ClearSidecarFrameValue(3, KtrxMetadataPerFrameKey::WhiteBalanceKelvin));
  reader->ReadFrame(5, &record, nullptr, 0, nullptr, nullptr, nullptr, kReadFrameApplySidecar);
  EXPECT_EQ(record.whiteBalanceKelvin, 5600u);
  EXPECT_EQ(record.whiteBalanceTint, -7);
  // Reads, setters and clears must share one holder, as edits made through a second one would not
  // be seen by the first.
  EXPECT_EQ(recorder.created, 1);
}

TEST(ClipReaderMetadata, WithoutAHolderSettersRefuseAndMovieValuesStand) {
  SyntheticClip clip;
  WrittenClip written(clip);
  // A factory that returns null is a valid outcome. The clip opens, each setter and clear reports
  // false, and a read that asks for the overlay gives the movie's values.
  auto reader = OpenClip(written.path, [](const platform::Folder&, const std::string&, const std::string&,
                                          SidecarParseReporter*) { return nullptr; });
  EXPECT_FALSE(reader->SetSidecarClipString(KtrxMetadataKey::ReelName, "B002"));
  EXPECT_FALSE(reader->SetSidecarFrameU32(0, KtrxMetadataPerFrameKey::Iso, 1600));
  EXPECT_FALSE(reader->ClearSidecarClipValue(KtrxMetadataKey::ReelName));
  EXPECT_FALSE(reader->IsSidecarAttached());
  PerFrameMetadataRecord record{};
  reader->ReadFrame(0, &record, nullptr, 0, nullptr, nullptr, nullptr, kReadFrameApplySidecar);
  EXPECT_EQ(record.iso, 800u);
}

TEST(ClipReaderMetadata, AMissingOrBrokenSidecarIsTriedOnce) {
  // A missing file and a failed parse must count as an answer just as a good parse does, or every
  // later read would try the disk again.
  for (ClipSidecarState state : {ClipSidecarState::NoFile, ClipSidecarState::ParseFailed, ClipSidecarState::Parsed}) {
    SyntheticClip clip;
    WrittenClip written(clip);
    FakeSidecarRecorder recorder;
    FakeClipSidecar::Contents contents;
    contents.stateAfterLoad = state;
    contents.clip[KtrxMetadataKey::ReelName] = TextBytes("R");
    auto reader = OpenClip(written.path, FakeSidecarFactory(contents, &recorder));
    // Each round makes two calls that need the sidecar, six in all, and a single load has to serve
    // them.
    for (int i = 0; i < 3; ++i) {
      PerFrameMetadataRecord record{};
      reader->ReadFrame(0, &record, nullptr, 0, nullptr, nullptr, nullptr, kReadFrameApplySidecar);
      reader->MetadataIterator();
    }
    EXPECT_EQ(recorder.loads, 1);
    // Having a holder is not enough: the sidecar counts as attached after a successful parse and
    // in neither of the other two states.
    EXPECT_EQ(reader->IsSidecarAttached(), state == ClipSidecarState::Parsed);
    // The records are compared by address where Record returns a pointer, and the gain must be the
    // clip's own. The sidecar is given both at load time, so they have to be known before the
    // first load.
    EXPECT_EQ(recorder.context.camera.Record(), reader->Camera().Record());
    EXPECT_EQ(recorder.context.analogGain, reader->ClipAnalogGain());
    EXPECT_TRUE(recorder.context.mergePerFrameEdits);
  }
}

}  // namespace
}  // namespace kestrix::test
