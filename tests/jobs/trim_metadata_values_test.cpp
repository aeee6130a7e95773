/*
 * Tests the steps that carry metadata into a trimmed clip one by one, without writing a clip:
 * finding a key's row by name, writing a VARIANT with the setter its row calls for, choosing the
 * LUT and mode, and replacing keys from processing attributes. CopyMetadataValue and
 * WriteAttributeOverride accept any writer with the right setters, so a RecordingWriter takes the
 * place of a real one and the tests inspect which setter ran and with what. The VARIANTs fed in
 * are held by Value objects.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/bstr_conversion.h"
#include "jobs/trim_attribute_overrides.h"
#include "jobs/trim_key_map.h"
#include "jobs/trim_metadata_values.h"
#include "jobs/trim_post_lut_choice.h"

namespace kestrix {
namespace {

// Records the setter called last.
struct RecordingWriter {
  // Stays empty until a setter runs, which is how the tests see that nothing was written. The
  // value fields are not reset between calls, so read only the one that belongs to the setter
  // named here.
  std::string setter;
  KtrxMetadataKey key{};
  std::vector<uint8_t> bytes;
  float floats[2] = {};
  uint32_t integer = 0;
  std::string text;

  void SetMetadataData(KtrxMetadataKey k, const void* data, size_t length) {
    Record("data", k);
    // Copies the bytes, so they remain valid after the caller lets go of its array.
    bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
  }
  void SetMetadataFloat(KtrxMetadataKey k, float value) {
    Record("float", k);
    floats[0] = value;
  }
  void SetMetadataFloatPair(KtrxMetadataKey k, float first, float second) {
    Record("pair", k);
    floats[0] = first;
    floats[1] = second;
  }
  void SetMetadataString(KtrxMetadataKey k, const char* value) {
    Record("string", k);
    // Reads up to the terminating zero, so the value must be a non-null, zero-terminated string.
    text = value;
  }
  void SetMetadataU16(KtrxMetadataKey k, uint16_t value) {
    Record("u16", k);
    // Both integer setters store here; only the recorded name tells a 16-bit write from a 32-bit
    // one.
    integer = value;
  }
  void SetMetadataU32(KtrxMetadataKey k, uint32_t value) {
    Record("u32", k);
    integer = value;
  }
  void Record(const char* name, KtrxMetadataKey k) {
    setter = name;
    key = k;
  }
};

// Owns a VARIANT for one case.
struct Value {
  VARIANT v;
  Value() { VariantInit(&v); }
  ~Value() { VariantClear(&v); }
  // Builds a one-dimensional array whose indices start at lowerBound and copies count elements
  // into it; three VT_R4 elements are 12 bytes. The variant's tag says only that it holds an
  // array, so the element type has to be asked of the array itself.
  static Value Array(VARTYPE type, const void* data, ULONG count, LONG lowerBound = 0) {
    Value value;
    value.v.vt = VT_SAFEARRAY;
    value.v.parray = SafeArrayCreateVector(type, lowerBound, count);
    void* elements = nullptr;
    SafeArrayAccessData(value.v.parray, &elements);
    // With no elements there is nothing to copy, and data may then be null.
    if (count != 0) std::memcpy(elements, data, count * SafeArrayGetElemsize(value.v.parray));
    SafeArrayUnaccessData(value.v.parray);
    return value;
  }
  // Moves the contents and leaves the source VT_EMPTY, so they have one owner. Declaring this
  // constructor also removes the copy constructor, which would have left two objects clearing the
  // same string.
  Value(Value&& other) noexcept : v(other.v) { VariantInit(&other.v); }
};

const ClipMetadataKeyInfo& Key(const char* name) {
  const ClipMetadataKeyInfo* info = FindTrimKey(name);
  EXPECT_NE(info, nullptr) << name;
  return *info;
}

TEST(TrimKeyMapTest, EveryTableNameFindsItsRow) {
  for (const ClipMetadataKeyInfo& row : GetClipMetadataKeyTable()) {
    const ClipMetadataKeyInfo* found = FindTrimKey(row.name);
    ASSERT_NE(found, nullptr) << row.name;
    EXPECT_EQ(found->key, row.key);
    EXPECT_EQ(found->valueType, row.valueType);
  }
  // The lookup is exact: a capital letter, a trailing space or an empty name finds nothing.
  EXPECT_EQ(FindTrimKey("Tone_curve_contrast"), nullptr);
  EXPECT_EQ(FindTrimKey("tone_curve_contrast "), nullptr);
  // The explicit length keeps what follows the zero: nine characters, the zero and an x make 11. A
  // lookup that stopped at the zero would wrongly find reel_name.
  EXPECT_EQ(FindTrimKey(std::string_view("reel_name\0x", 11)), nullptr);
  EXPECT_EQ(FindTrimKey(""), nullptr);
}

TEST(TrimKeyMapTest, LutKeysAreRecognisedByTheirPrefix) {
  EXPECT_TRUE(IsPost3DLutKeyName("post_3dlut_mode"));
  EXPECT_TRUE(IsPost3DLutKeyName("post_3dlut_sidecar_data"));
  // The bare prefix counts as a LUT key; one character less does not.
  EXPECT_TRUE(IsPost3DLutKeyName("post_3dlut"));
  EXPECT_FALSE(IsPost3DLutKeyName("post_3dlu"));
  EXPECT_FALSE(IsPost3DLutKeyName("viewing_gamma"));
}

// The row's value type decides which setter runs, and the variant must be of the type that goes
// with it. One writer serves all the blocks, so each checks the setter's name before the value.
TEST(TrimMetadataValuesTest, EachValueTypeIsWrittenWithItsSetter) {
  RecordingWriter writer;
  {
    Value value;
    value.v.vt = VT_BSTR;
    // The two escaped bytes are one character in UTF-8, so the text must survive the way into a
    // BSTR and back out.
    value.v.bstrVal = api::MakeBstr("Reel \xC3\xA9");
    CopyMetadataValue(writer, Key("reel_name"), value.v);
    EXPECT_EQ(writer.setter, "string");
    EXPECT_EQ(writer.key, KtrxMetadataKey::ReelName);
    EXPECT_EQ(writer.text, "Reel \xC3\xA9");
  }
  {
    Value value;
    value.v.vt = VT_UI2;
    value.v.uiVal = 1;
    CopyMetadataValue(writer, Key("highlight_recovery"), value.v);
    EXPECT_EQ(writer.setter, "u16");
    EXPECT_EQ(writer.integer, 1u);
  }
  {
    Value value;
    value.v.vt = VT_UI4;
    value.v.ulVal = 123456789;
    CopyMetadataValue(writer, Key("ktrx_codec_bitrate"), value.v);
    EXPECT_EQ(writer.setter, "u32");
    EXPECT_EQ(writer.integer, 123456789u);
  }
  {
    Value value;
    value.v.vt = VT_R4;
    value.v.fltVal = 1.2f;
    CopyMetadataValue(writer, Key("tone_curve_contrast"), value.v);
    EXPECT_EQ(writer.setter, "float");
    EXPECT_EQ(writer.floats[0], 1.2f);
  }
  {
    // A pair takes the first two elements and ignores the rest, here 9.0. The lower bound of -4
    // shows that elements are taken by position, not from index 0.
    const float pair[3] = {0.25f, 0.75f, 9.0f};
    Value value = Value::Array(VT_R4, pair, 3, -4);
    CopyMetadataValue(writer, Key("crop_origin"), value.v);
    EXPECT_EQ(writer.setter, "pair");
    EXPECT_EQ(writer.floats[0], 0.25f);
    EXPECT_EQ(writer.floats[1], 0.75f);
  }
  {
    // Byte data is written at its full length, again whatever the lower bound.
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    Value value = Value::Array(VT_UI1, bytes, 5, 3);
    CopyMetadataValue(writer, Key("post_3dlut_embedded_data"), value.v);
    EXPECT_EQ(writer.setter, "data");
    EXPECT_EQ(writer.bytes, std::vector<uint8_t>(bytes, bytes + 5));
  }
}

TEST(TrimMetadataValuesTest, MismatchedVariantsFailTheCopy) {
  const float one = 1.0f;
  const uint8_t bytes[2] = {1, 2};
  const uint16_t shorts[2] = {1, 2};
  struct Case {
    const char* key;
    Value value;
  };
  std::vector<Case> cases;
  // Sets the tag over a payload of 1. For the floating types that payload is no meaningful number,
  // which does not matter, as the tag alone must cause the refusal.
  auto scalar = [](VARTYPE type) {
    Value value;
    value.v.vt = type;
    value.v.ulVal = 1;
    return value;
  };
  cases.push_back({"tone_curve_contrast", scalar(VT_R8)});
  cases.push_back({"highlight_recovery", scalar(VT_UI4)});
  // The value 1 would fit an unsigned integer, yet a signed variant is refused: types are matched,
  // not converted.
  cases.push_back({"ktrx_codec_bitrate", scalar(VT_I4)});
  cases.push_back({"reel_name", scalar(VT_UI4)});
  cases.push_back({"crop_origin", Value::Array(VT_R4, &one, 1)});  // fewer than two elements
  cases.push_back({"crop_origin", scalar(VT_R4)});
  cases.push_back({"crop_origin", Value::Array(VT_UI1, bytes, 2)});
  cases.push_back({"post_3dlut_embedded_data", Value::Array(VT_UI2, shorts, 2)});
  {
    Value text;
    text.v.vt = VT_BSTR;
    text.v.bstrVal = api::MakeBstr("12");
    // Value cannot be copied, so a named one has to be moved into the list.
    cases.push_back({"post_3dlut_embedded_data", std::move(text)});
  }
  {
    // Four floats are more than a pair needs; it is the second dimension that must be refused.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    Value value;
    value.v.vt = VT_SAFEARRAY;
    value.v.parray = SafeArrayCreate(VT_R4, 2, bounds);
    cases.push_back({"crop_size", std::move(value)});
  }
  {
    Value value;
    value.v.vt = VT_SAFEARRAY;
    // Tagged as an array but without one: this must end in the same error, not in a null access.
    value.v.parray = nullptr;
    cases.push_back({"crop_size", std::move(value)});
  }
  for (Case& c : cases) {
    RecordingWriter writer;
    try {
      CopyMetadataValue(writer, Key(c.key), c.value.v);
      ADD_FAILURE() << c.key << " accepted VARIANT type " << c.value.v.vt;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Variant read failed") << c.key;
    }
    // No setter ran, so a variant is refused before the writer is touched and leaves no partial
    // item behind.
    EXPECT_TRUE(writer.setter.empty()) << c.key;
  }
}

TEST(TrimMetadataValuesTest, ValueTypesWithoutAClipFormFail) {
  for (MetadataValueType type : {MetadataValueType::U32Pair, MetadataValueType::S16, MetadataValueType::S32}) {
    // A copy of the row, so that changing its value type leaves the shared key table as it was.
    ClipMetadataKeyInfo info = Key("reel_name");
    info.valueType = type;
    Value value;
    value.v.vt = VT_UI4;
    RecordingWriter writer;
    EXPECT_THROW(CopyMetadataValue(writer, info, value.v), std::runtime_error);
  }
}

// With both LUTs present, only mode Embedded picks the embedded one; Sidecar and Disabled both
// pick the sidecar. The written mode describes the trimmed clip, where the chosen LUT is embedded,
// so Sidecar turns into Embedded when the sidecar LUT is taken. With neither LUT, all three modes
// pass through unchanged.
TEST(TrimPostLutChoiceTest, TheLutAndModeTheTrimmedClipCarries) {
  using M = Post3DLutMode;
  using S = TrimLutSource;
  struct Case {
    bool embedded, sidecar;
    M mode;
    S source;
    M written;
  };
  const Case cases[] = {
      {true, false, M::Embedded, S::Embedded, M::Embedded}, {true, false, M::Sidecar, S::Embedded, M::Disabled},
      {true, false, M::Disabled, S::Embedded, M::Disabled}, {false, true, M::Sidecar, S::Sidecar, M::Embedded},
      {false, true, M::Embedded, S::Sidecar, M::Disabled},  {false, true, M::Disabled, S::Sidecar, M::Disabled},
      {true, true, M::Embedded, S::Embedded, M::Embedded},  {true, true, M::Sidecar, S::Sidecar, M::Embedded},
      {true, true, M::Disabled, S::Sidecar, M::Disabled},   {false, false, M::Embedded, S::None, M::Embedded},
      {false, false, M::Sidecar, S::None, M::Sidecar},      {false, false, M::Disabled, S::None, M::Disabled},
  };
  for (const Case& c : cases) {
    const TrimLutChoice choice = ChooseTrimLut(c.embedded, c.sidecar, c.mode);
    EXPECT_EQ(choice.source, c.source) << c.embedded << c.sidecar << static_cast<int>(c.mode);
    EXPECT_EQ(choice.mode, c.written) << c.embedded << c.sidecar << static_cast<int>(c.mode);
  }
  // These names are the text form of the mode, as a clip's post_3dlut_mode item holds it.
  EXPECT_STREQ(Post3DLutModeName(M::Embedded), "Embedded");
  EXPECT_STREQ(Post3DLutModeName(M::Sidecar), "Sidecar");
  EXPECT_STREQ(Post3DLutModeName(M::Disabled), "Disabled");
}

// Attributes hold the viewing gamma and gamut as indices, but the clip stores names: index 4 is
// written as "Linear" and gamut index 1 as "Rec.709". The generation is written as a number from
// colorScienceGen. For a key outside the set the function returns false and writes nothing, which
// leaves the clip's own value to be copied; the black and white levels belong there despite their
// tone curve names.
TEST(TrimAttributeOverridesTest, OnlyTheToneCurveViewingAndGenerationKeysAreReplaced) {
  TrimAttributeOverrides values;
  values.toneCurveContrast = 1.2f;
  values.toneCurveSaturation = 0.9f;
  values.toneCurveMidpoint = 0.4f;
  values.toneCurveHighlights = 0.3f;
  values.toneCurveShadows = 0.2f;
  values.toneCurveVideoBlackLevel = 1;
  values.gammaIndex = 4;
  values.gamutIndex = 1;
  values.colorScienceGen = 5;
  struct Case {
    KtrxMetadataKey key;
    // An empty name marks a key that must not be replaced.
    const char* setter;
    float number;
    const char* text;
  };
  const Case cases[] = {
      {KtrxMetadataKey::ToneCurveContrast, "float", 1.2f, ""},
      {KtrxMetadataKey::ToneCurveSaturation, "float", 0.9f, ""},
      {KtrxMetadataKey::ToneCurveMidpoint, "float", 0.4f, ""},
      {KtrxMetadataKey::ToneCurveHighlights, "float", 0.3f, ""},
      {KtrxMetadataKey::ToneCurveShadows, "float", 0.2f, ""},
      {KtrxMetadataKey::ToneCurveVideoBlackLevel, "u16", 1, ""},
      {KtrxMetadataKey::ViewingGamma, "string", 0, "Linear"},
      {KtrxMetadataKey::ViewingGamut, "string", 0, "Rec.709"},
      {KtrxMetadataKey::ViewingGeneration, "u16", 5, ""},
      {KtrxMetadataKey::ToneCurveBlackLevel, "", 0, ""},
      {KtrxMetadataKey::ToneCurveWhiteLevel, "", 0, ""},
      {KtrxMetadataKey::HighlightRecovery, "", 0, ""},
      {KtrxMetadataKey::ReelName, "", 0, ""},
  };
  for (const Case& c : cases) {
    RecordingWriter writer;
    const bool written = WriteAttributeOverride(writer, c.key, values);
    EXPECT_EQ(written, *c.setter != 0) << static_cast<int>(c.key);
    EXPECT_EQ(writer.setter, c.setter) << static_cast<int>(c.key);
    if (writer.setter == "float") {
      EXPECT_EQ(writer.floats[0], c.number);
    } else if (writer.setter == "u16") {
      // The table keeps integers as floats too; 1 and 5 are exact in a float, so the cast back
      // loses nothing.
      EXPECT_EQ(writer.integer, static_cast<uint32_t>(c.number));
    } else if (writer.setter == "string") {
      EXPECT_EQ(writer.text, c.text);
    }
  }
  // An index without a name must throw rather than put a wrong gamma into the clip.
  values.gammaIndex = 16;
  RecordingWriter writer;
  EXPECT_THROW(WriteAttributeOverride(writer, KtrxMetadataKey::ViewingGamma, values), std::out_of_range);
}

}  // namespace
}  // namespace kestrix
