/*
 * Holds the clip and per-frame metadata key tables to fixed expectations: row order, names, flags,
 * types, record layout, the validator each row points at, and which cameras support a key. Some
 * tests walk a whole table, so a new row is checked without being listed here; others pin exact
 * rows and counts and must change along with the tables. The value tests reach a validator through
 * the row that ClipKey or FrameKey finds by name, so a wrong assignment in the table fails just as
 * a wrong validator does.
 */
#include "movie/metadata_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

#include "colour/camera_model.h"
#include "movie/per_frame_record.h"
#include "tests/movie/metadata_test_values.h"

namespace kestrix {
namespace {

using test::Candidate;
using test::Cleared;
using test::StringCandidate;

// Names are compared by their text. A name that is not in the table throws, so a mistyped row in a
// test fails at once rather than checking another key.
const ClipMetadataKeyInfo& ClipKey(std::string_view name) {
  for (const ClipMetadataKeyInfo& row : GetClipMetadataKeyTable()) {
    if (name == row.name) return row;
  }
  throw std::invalid_argument(std::string(name));
}

const PerFrameMetadataKeyInfo& FrameKey(std::string_view name) {
  for (const PerFrameMetadataKeyInfo& row : GetPerFrameMetadataKeyTable()) {
    if (name == row.name) return row;
  }
  throw std::invalid_argument(std::string(name));
}

TEST(MetadataKeyTables, RowsAreIndexedByKeyAndNamesAreUnique) {
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kClipMetadataKeyCount; ++i) {
    const ClipMetadataKeyInfo& row = GetClipMetadataKeyInfoAt(i);
    EXPECT_EQ(row.key, i);
    // Addresses are compared, so the lookup by key and the one by index must give the same row,
    // not an equal copy. A row out of its place would hand callers another key's type and
    // validator.
    EXPECT_EQ(&row, &GetClipMetadataKeyInfo(static_cast<KtrxMetadataKey>(i)));
    EXPECT_NE(row.validator, nullptr) << row.name;
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
  }
  // Names have to be unique within a table; the clip table and the per-frame table may share one.
  names.clear();
  for (std::size_t i = 0; i < kPerFrameMetadataKeyCount; ++i) {
    const PerFrameMetadataKeyInfo& row = GetPerFrameMetadataKeyInfoAt(i);
    EXPECT_EQ(row.key, i);
    EXPECT_EQ(&row, &GetPerFrameMetadataKeyInfo(static_cast<KtrxMetadataPerFrameKey>(i)));
    EXPECT_NE(row.validator, nullptr) << row.name;
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
  }
}

TEST(MetadataKeyTables, EditableAndPrivateFlags) {
  std::size_t editable = 0;
  std::set<std::uint32_t> privateKeys;
  for (const ClipMetadataKeyInfo& row : GetClipMetadataKeyTable()) {
    editable += row.userEditable;
    if (row.isPrivate) privateKeys.insert(row.key);
    EXPECT_FALSE(row.userEditable && row.isPrivate) << row.name;
  }
  // A pinned total: making one more clip key editable has to be matched here, and a new private
  // key in the set below.
  EXPECT_EQ(editable, 42u);
  EXPECT_EQ(privateKeys, (std::set<std::uint32_t>{67, 69, 70}));
  EXPECT_FALSE(ClipKey("post_3dlut_embedded_data").userEditable);
  EXPECT_TRUE(ClipKey("post_3dlut_sidecar_data").userEditable);

  std::set<std::string_view> editableFrameKeys;
  for (const PerFrameMetadataKeyInfo& row : GetPerFrameMetadataKeyTable()) {
    if (row.userEditable) editableFrameKeys.insert(row.name);
  }
  // The sets are compared whole, so an extra editable key fails as much as a missing one.
  EXPECT_EQ(editableFrameKeys,
            (std::set<std::string_view>{"aperture", "exposure", "focal_length", "distance", "iso",
                                        "white_balance_kelvin", "white_balance_tint"}));
}

TEST(MetadataKeyTables, TypesAgreeWithContainerDataTypes) {
  // A clip key's value type and its movie item's data type must describe the same bytes.
  for (const ClipMetadataKeyInfo& row : GetClipMetadataKeyTable()) {
    std::uint32_t expected = 0;
    switch (row.valueType) {
      case MetadataValueType::String: expected = 1; break;
      case MetadataValueType::Bytes: expected = 22; break;
      case MetadataValueType::Float32: expected = 23; break;
      case MetadataValueType::Float32Pair: expected = 71; break;
      case MetadataValueType::U16: expected = 76; break;
      case MetadataValueType::U32: expected = 77; break;
      default: ADD_FAILURE() << row.name << " has a type no clip key uses";
    }
    EXPECT_EQ(row.dataType, expected) << row.name;
  }
}

TEST(MetadataKeyTables, PerFrameRowsDescribeTheirRecordFields) {
  // The element size is the unit in which bytes are swapped: 4 for a pair of 32-bit values, not 8,
  // and 1 for a string, whose bytes keep their order.
  struct Row {
    const char* name;
    const char* tag;
    MetadataValueType type;
    std::uint64_t elementSize;
  };
  const Row rows[] = {
      {"sensor_rate", "srte", MetadataValueType::U32Pair, 4},
      {"shutter_value", "shtv", MetadataValueType::FixedString, 1},
      {"analog_gain", "agpf", MetadataValueType::Float32, 4},
      {"as_shot_tint", "asti", MetadataValueType::S16, 2},
      {"iso", "isoe", MetadataValueType::U32, 4},
      {"white_balance_tint", "wtin", MetadataValueType::S16, 2},
  };
  for (const Row& row : rows) {
    const PerFrameMetadataKeyInfo& key = FrameKey(row.name);
    // The first letter goes in the highest byte, so "isoe" is 0x69736F65. The cast through uint8_t
    // keeps a negative char from spreading its sign bits over the others.
    const std::uint32_t tag = (std::uint32_t(std::uint8_t(row.tag[0])) << 24) |
                              (std::uint32_t(std::uint8_t(row.tag[1])) << 16) |
                              (std::uint32_t(std::uint8_t(row.tag[2])) << 8) | std::uint8_t(row.tag[3]);
    EXPECT_EQ(key.tag, tag) << row.name;
    EXPECT_EQ(key.valueType, row.type) << row.name;
    EXPECT_EQ(key.elementSize, row.elementSize) << row.name;
  }
  // Fields lie inside the record, do not overlap and swap in whole elements.
  std::uint64_t end = 0;
  for (const PerFrameMetadataKeyInfo& key : GetPerFrameMetadataKeyTable()) {
    // Comparing with the end of the row before also requires the rows to stand in the order of
    // their offsets; gaps between fields are allowed.
    EXPECT_GE(key.offset, end) << key.name;
    EXPECT_EQ(key.size % key.elementSize, 0u) << key.name;
    EXPECT_EQ(key.offset % key.elementSize, 0u) << key.name;
    end = key.offset + key.size;
  }
  EXPECT_LE(end, sizeof(PerFrameMetadataRecord));

  // Writing through the offset column lands in the named member.
  PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
  const std::uint32_t iso = 1600;
  // The bytes go in through the offset alone, and reading them back by member name ties the
  // table's column to the struct. The kelvin default of 5500, checked last, shows that these
  // writes left that field untouched.
  std::memcpy(reinterpret_cast<char*>(&record) + FrameKey("iso").offset, &iso, sizeof iso);
  const std::int16_t tint = -42;
  std::memcpy(reinterpret_cast<char*>(&record) + FrameKey("white_balance_tint").offset, &tint,
              sizeof tint);
  EXPECT_EQ(record.iso, 1600u);
  EXPECT_EQ(record.whiteBalanceTint, -42);
  EXPECT_EQ(record.whiteBalanceKelvin, 5500u);
}

TEST(MetadataKeyTables, KeysOutsideTheTablesThrow) {
  auto expectOutOfRange = [](auto&& call) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& error) {
      // The message is part of what is checked. An exception of another type is not caught here
      // and fails the test as well.
      EXPECT_STREQ(error.what(), "invalid array<T, N> subscript");
    }
  };
  // Both ends are tried: a signed check of the upper bound alone would let a negative key through,
  // and adding 1 to the largest index would wrap to 0. Key 70 is among the private keys above, so
  // 71 is the first value past it.
  expectOutOfRange([] { GetClipMetadataKeyInfo(static_cast<KtrxMetadataKey>(71)); });
  expectOutOfRange([] { GetClipMetadataKeyInfo(static_cast<KtrxMetadataKey>(-1)); });
  expectOutOfRange([] { GetClipMetadataKeyInfoAt(71); });
  expectOutOfRange([] { GetClipMetadataKeyInfoAt(std::numeric_limits<std::uint64_t>::max()); });
  expectOutOfRange([] { GetPerFrameMetadataKeyInfo(static_cast<KtrxMetadataPerFrameKey>(13)); });
  expectOutOfRange([] { GetPerFrameMetadataKeyInfo(static_cast<KtrxMetadataPerFrameKey>(-1)); });
  expectOutOfRange([] { GetPerFrameMetadataKeyInfoAt(13); });
  EXPECT_EQ(GetClipMetadataKeyInfo(KtrxMetadataKey::MulticardTimecode).name,
            std::string_view(".multicard_timecode"));
}

// Each row goes through the validator the table assigns to the key.
struct ClipValidation {
  const char* key;
  MetadataEntry value;
  bool accepted;
};

TEST(MetadataKeyTables, ClipKeyValidators) {
  // A NaN compares false with every bound, so it is refused only by a check that accepts what lies
  // inside the range; one that rejects what lies below or above would let it through.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Limits are tried from both sides for some keys: contrast accepts 0.002 and 1.998 and refuses
  // 0.0019 and 1.999. Keys with like names differ: shadows accept 2.0, while highlights refuse
  // 1.999. Listed names have to match in full, so another case or a trailing space is refused. The
  // last two rows show keys that take free text and even a NaN.
  const ClipValidation cases[] = {
      {"tone_curve_contrast", Candidate(0.002f), true},
      {"tone_curve_contrast", Candidate(1.998f), true},
      {"tone_curve_contrast", Candidate(0.0019f), false},
      {"tone_curve_contrast", Candidate(1.999f), false},
      {"tone_curve_contrast", Candidate(nan), false},
      {"tone_curve_saturation", Candidate(4.0f), true},
      {"tone_curve_saturation", Candidate(-0.001f), false},
      {"tone_curve_midpoint", Candidate(1.0f), true},
      {"tone_curve_midpoint", Candidate(1.001f), false},
      {"tone_curve_highlights", Candidate(0.0f), true},
      {"tone_curve_highlights", Candidate(1.999f), false},
      {"tone_curve_shadows", Candidate(2.0f), true},
      {"tone_curve_shadows", Candidate(0.0019f), false},
      {"tone_curve_black_level", Candidate(-1.0f), true},
      {"tone_curve_black_level", Candidate(-1.001f), false},
      {"tone_curve_white_level", Candidate(2.0f), true},
      {"tone_curve_white_level", Candidate(std::numeric_limits<float>::infinity()), false},
      {"viewing_hvngen", Candidate<std::uint16_t>(4), true},
      {"viewing_hvngen", Candidate<std::uint16_t>(5), true},
      {"viewing_hvngen", Candidate<std::uint16_t>(3), false},
      {"viewing_hvngen", Candidate<std::uint16_t>(6), false},
      {"ois_enable", Candidate<std::uint16_t>(0), true},
      {"ois_enable", Candidate<std::uint16_t>(1), true},
      {"ois_enable", Candidate<std::uint16_t>(2), false},
      {"highlight_recovery", Candidate<std::uint16_t>(0xFFFF), false},
      {"gamut_compression_enable", Candidate<std::uint16_t>(1), true},
      {"viewing_gamma", StringCandidate("Corwyn Film"), true},
      {"viewing_gamma", StringCandidate("corwyn film"), false},
      {"viewing_gamma", StringCandidate("ARRI LogC4"), true},
      {"viewing_gamma", StringCandidate("Corwyn Film "), false},
      {"viewing_gamut", StringCandidate("CIE 1931 XYZ D50 (PCS)"), true},
      {"viewing_gamut", StringCandidate("Rec.2100"), false},
      {"anamorphic", StringCandidate("2x"), true},
      {"anamorphic", StringCandidate("1.33x"), true},
      {"anamorphic", StringCandidate("2.0x"), false},
      {"anamorphic", StringCandidate(""), false},
      {"post_3dlut_mode", StringCandidate("Disabled"), true},
      {"post_3dlut_mode", StringCandidate("Embedded"), true},
      {"post_3dlut_mode", StringCandidate("disabled"), false},
      {"reel_name", StringCandidate("any \"text\" at all"), true},
      {"safe_area", Candidate(nan), true},
  };
  for (const ClipValidation& c : cases) {
    const ClipMetadataKeyInfo& row = ClipKey(c.key);
    EXPECT_EQ(row.validator(nullptr, 0, &c.value), c.accepted) << c.key;
  }
}

TEST(MetadataKeyTables, PerFrameKeyValidators) {
  const CameraModel camera = LookupCameraModel(1, 1, 5);
  // The iso validator refuses 800 for an invalid camera, so without this stop the accepted iso
  // rows would fail for a reason unrelated to their values.
  ASSERT_TRUE(camera.IsValid());
  struct Case {
    const char* key;
    MetadataEntry value;
    bool accepted;
  };
  // Ranges include their ends: 2000 to 50000 kelvin, -150 to 150 tint, -5 to 5 exposure. An iso is
  // not judged by range alone: 850 lies between the accepted 800 and 25600 and is still refused.
  const Case cases[] = {
      {"as_shot_kelvin", Candidate<std::uint32_t>(2000), true},
      {"as_shot_kelvin", Candidate<std::uint32_t>(50000), true},
      {"as_shot_kelvin", Candidate<std::uint32_t>(1999), false},
      {"as_shot_kelvin", Candidate<std::uint32_t>(50001), false},
      {"white_balance_kelvin", Candidate<std::uint32_t>(0), false},
      {"as_shot_tint", Candidate<std::int16_t>(-150), true},
      {"as_shot_tint", Candidate<std::int16_t>(150), true},
      {"as_shot_tint", Candidate<std::int16_t>(-151), false},
      {"white_balance_tint", Candidate<std::int16_t>(151), false},
      {"exposure", Candidate(-5.0f), true},
      {"exposure", Candidate(5.0f), true},
      {"exposure", Candidate(5.0001f), false},
      {"exposure", Candidate(std::numeric_limits<float>::quiet_NaN()), false},
      {"iso", Candidate<std::uint32_t>(800), true},
      {"iso", Candidate<std::uint32_t>(25600), true},
      {"iso", Candidate<std::uint32_t>(850), false},
      {"aperture", StringCandidate("f/2.8"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameKey(c.key).validator(&camera, 0, &c.value), c.accepted) << c.key;
  }
}

TEST(MetadataKeyTables, ClearingPassesEveryValidator) {
  const MetadataEntry cleared = Cleared();
  for (const ClipMetadataKeyInfo& row : GetClipMetadataKeyTable()) {
    EXPECT_TRUE(row.validator(nullptr, 0, &cleared)) << row.name;
  }
  const CameraModel camera = LookupCameraModel(1, 1, 5);
  for (const PerFrameMetadataKeyInfo& row : GetPerFrameMetadataKeyTable()) {
    EXPECT_TRUE(row.validator(&camera, 0, &cleared)) << row.name;
    // Without a camera the iso validator refuses 800, yet a cleared value has to pass, so clearing
    // must be recognised whether or not there is a camera.
    EXPECT_TRUE(row.validator(nullptr, 0, &cleared)) << row.name;
  }
}

TEST(MetadataKeyTables, IsoValidatorWithoutCameraRefuses) {
  const MetadataEntry iso = Candidate<std::uint32_t>(800);
  // A default-built model is not valid, and the validator has to treat it like no camera at all.
  const CameraModel invalid;
  EXPECT_FALSE(ValidateIso(nullptr, 0, &iso));
  EXPECT_FALSE(ValidateIso(&invalid, 0, &iso));
}

TEST(MetadataKeyTables, CameraGates) {
  const CameraModel adjustable = LookupCameraModel(1, 1, 4);
  const CameraModel baked = LookupCameraModel(26, 1, 5);
  // Differs from the model above only in the second argument, which is enough to bring white
  // balance back: kelvin and tint are refused for (26, 1, 5) and supported for (26, 2, 5), while
  // iso is refused for both.
  const CameraModel bakedSecondVariant = LookupCameraModel(26, 2, 5);
  ASSERT_TRUE(adjustable.IsValid() && baked.IsValid() && bakedSecondVariant.IsValid());

  EXPECT_TRUE(IsClipKeySupportedByCamera(&adjustable, KtrxMetadataKey::HighlightRecovery));
  EXPECT_FALSE(IsClipKeySupportedByCamera(&baked, KtrxMetadataKey::HighlightRecovery));
  // The gate works key by key: the camera that lacks highlight recovery still has contrast.
  EXPECT_TRUE(IsClipKeySupportedByCamera(&baked, KtrxMetadataKey::ToneCurveContrast));

  using K = KtrxMetadataPerFrameKey;
  struct Gate {
    const CameraModel* camera;
    K key;
    bool supported;
  };
  const Gate gates[] = {
      {&adjustable, K::Iso, true},
      {&adjustable, K::WhiteBalanceKelvin, true},
      {&baked, K::Iso, false},
      {&baked, K::WhiteBalanceKelvin, false},
      {&baked, K::WhiteBalanceTint, false},
      {&baked, K::Exposure, true},
      {&bakedSecondVariant, K::WhiteBalanceKelvin, true},
      {&bakedSecondVariant, K::WhiteBalanceTint, true},
      {&bakedSecondVariant, K::Iso, false},
  };
  for (const Gate& gate : gates) {
    EXPECT_EQ(IsPerFrameKeySupportedByCamera(gate.camera, gate.key), gate.supported)
        << static_cast<int>(gate.key);
  }
}

}  // namespace
}  // namespace kestrix
