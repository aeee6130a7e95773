// The metadata VARIANT conversion over a real clip's cursors: every clip key
// of a synthetic clip, and every field of a per-frame record, arrive in the
// shape of their value type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/bstr_conversion.h"
#include "api/metadata_variant.h"
#include "movie/ktrx_metadata_iterator.h"
#include "movie/ktrx_reader_test_util.h"

namespace kestrix::test {
namespace {

// Gives each key a value that depends only on its index. The test can therefore call it once to
// write the clip and again to get the expected text, without storing anything. Three keys get
// fixed values; the others follow from the value type in the key table, whose positions match the
// enumeration.
SyntheticClip::MetadataValue ValueFor(std::size_t index) {
  const ClipMetadataKeyInfo& key = GetClipMetadataKeyInfoAt(index);
  switch (static_cast<KtrxMetadataKey>(index)) {
    case KtrxMetadataKey::CameraType: return std::string(SyntheticClip::kDefaultCameraType);
    case KtrxMetadataKey::ViewingGeneration: return std::uint16_t(5);
    case KtrxMetadataKey::AnalogGain: return 1.0f;
    default: break;
  }
  switch (key.valueType) {
    // The bytes C3 A9 are the UTF-8 form of a single accented letter. They make the text test the
    // conversion to UTF-16 and back, which pure ASCII would hardly do.
    case MetadataValueType::String: return "value \xC3\xA9 " + std::string(key.name);
    case MetadataValueType::U16: return std::uint16_t(100 + index);
    case MetadataValueType::U32: return std::uint32_t(0x01020300 + index);
    case MetadataValueType::Float32: return float(index) + 0.5f;
    case MetadataValueType::Float32Pair: return std::pair<float, float>(float(index), -float(index));
    // The length runs from 0 to 4 with the index, so a byte array may also be empty. Index 7, for
    // example, gives two bytes of value 7.
    case MetadataValueType::Bytes: return std::vector<std::uint8_t>(index % 5, std::uint8_t(index));
    default: throw std::logic_error("no clip key has this type");
  }
}

// The VARIANT type and, for arrays, element type and count of a value type.
void ExpectShape(MetadataValueType type, const VARIANT& v, std::size_t bytes) {
  switch (type) {
    case MetadataValueType::U16: EXPECT_EQ(v.vt, VT_UI2); break;
    case MetadataValueType::S16: EXPECT_EQ(v.vt, VT_I2); break;
    case MetadataValueType::U32: EXPECT_EQ(v.vt, VT_UI4); break;
    case MetadataValueType::S32: EXPECT_EQ(v.vt, VT_I4); break;
    case MetadataValueType::Float32: EXPECT_EQ(v.vt, VT_R4); break;
    case MetadataValueType::FixedString:
    case MetadataValueType::String:
      // A failed ASSERT leaves only this function, before the string pointer is looked at; the
      // calling loop goes on with the next key.
      ASSERT_EQ(v.vt, VT_BSTR);
      EXPECT_NE(v.bstrVal, nullptr);
      break;
    default: {
      ASSERT_EQ(v.vt, api::kVariantTypeArray);
      VARTYPE element = 0;
      SafeArrayGetVartype(v.parray, &element);
      // Bytes and U32Pair have their own element types, and whatever else reaches this default
      // branch is expected to be floats. The count is the cursor's data size for Bytes and 2 for
      // the rest.
      const VARTYPE expected = type == MetadataValueType::Bytes     ? VT_UI1
                               : type == MetadataValueType::U32Pair ? VT_UI4
                                                                    : VT_R4;
      EXPECT_EQ(element, expected);
      EXPECT_EQ(v.parray->rgsabound[0].cElements, type == MetadataValueType::Bytes ? bytes : 2u);
    }
  }
}

TEST(MetadataValueToVariant, EveryKeyOfASyntheticClip) {
  SyntheticClip clip;
  for (std::size_t i = 0; i < kClipMetadataKeyCount; ++i) {
    if (static_cast<KtrxMetadataKey>(i) == KtrxMetadataKey::Location) continue;
    clip.Metadata(static_cast<KtrxMetadataKey>(i), ValueFor(i));
  }
  WrittenClip written(clip);
  // The values go through a written file and a reader, so the cursor under test walks over real
  // clip data and not over the values in memory.
  auto reader = OpenClip(written.path);
  std::size_t visited = 0;
  for (KtrxMetadataIterator it = reader->MetadataIterator(); !it.IsEnd(); it.Next(), ++visited) {
    SCOPED_TRACE(it.GetName());
    // The VARIANT is not initialised, so the conversion must treat it as pure output and set its
    // type itself.
    VARIANT v;
    ASSERT_EQ(api::MetadataValueToVariant(it, &v), S_OK);
    ExpectShape(it.GetValueType(), v, it.GetDataSize());
    if (it.GetValueType() == MetadataValueType::String) {
      std::string text;
      api::BstrToUtf8(v.bstrVal, text);
      // The expected text is made again from the cursor's own index, so the check does not depend
      // on the order in which the keys are stored.
      EXPECT_EQ(text, std::get<std::string>(ValueFor(it.Index())));
    }
    // Frees the string or array the conversion allocated; without it each round would leak one.
    EXPECT_EQ(VariantClear(&v), S_OK);
  }
  // Guards against a cursor that ends at once, which would let the loop pass without checking
  // anything.
  EXPECT_GT(visited, 10u);
}

TEST(MetadataValueToVariant, EveryFieldOfAPerFrameRecord) {
  PerFrameMetadataRecord record{};
  std::strcpy(record.aperture, "f/2.8");
  record.whiteBalanceTint = -12;
  record.analogGain = 1.0f;
  std::size_t visited = 0;
  for (PerFrameMetadataIterator it(record); !it.IsEnd(); it.Next(), ++visited) {
    SCOPED_TRACE(it.GetName());
    VARIANT v;
    ASSERT_EQ(api::MetadataValueToVariant(it, &v), S_OK);
    ExpectShape(it.GetValueType(), v, it.GetDataSize());
    EXPECT_EQ(VariantClear(&v), S_OK);
  }
  // The count is exact here because a record always presents every field, including the many left
  // at zero.
  EXPECT_EQ(visited, kPerFrameMetadataKeyCount);
}

}  // namespace
}  // namespace kestrix::test
