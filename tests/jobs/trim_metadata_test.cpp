/*
 * Trims synthetic clips and reads back the metadata of the result: keys copied from the source,
 * items of unusual width, values replaced by clip or frame attributes, and the post 3D LUT. Each
 * test builds a SyntheticClip, opens it through a TrimHost, trims a short range into a file in the
 * host's directory and opens that file again. The output is read in one of two ways: as an
 * IKestrixClip, where keys go by name and values arrive as VARIANTs, or through the reader from
 * OpenOutput, which gives raw item bytes and per-frame records. The trim must have returned S_OK
 * before the output is opened.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/clip.h"
#include "api/frame_processing_attributes.h"
#include "api/variant_arrays.h"
#include "jobs/trim_test_support.h"
#include "movie/ktrx_metadata_iterator.h"
#include "support/other_width_items.h"

namespace kestrix::test {
namespace {

using api::ComRef;

using api::test::Variant;


// The key's value as the output clip reports it; nullopt when it has none.
std::optional<std::string> Text(IKestrixClip* clip, const char* key) {
  Bstr name(key);
  Variant value;
  // A value of another variant type also gives nullopt, so comparing the text checks the reported
  // type as well.
  if (FAILED(clip->GetMetadata(name.text, &value)) || value.value.vt != VT_BSTR) return std::nullopt;
  std::string text;
  api::BstrToUtf8(value.value.bstrVal, text);
  return text;
}
std::optional<float> Float(IKestrixClip* clip, const char* key) {
  Bstr name(key);
  Variant value;
  // Nothing is converted: a number reported as anything but VT_R4 reads as nullopt and fails the
  // comparison.
  if (FAILED(clip->GetMetadata(name.text, &value)) || value.value.vt != VT_R4) return std::nullopt;
  return value.value.fltVal;
}
// Widens both unsigned widths to 32 bits, so callers compare the number alone; a match does not
// tell which width the clip reported.
std::optional<uint32_t> Unsigned(IKestrixClip* clip, const char* key) {
  Bstr name(key);
  Variant value;
  if (FAILED(clip->GetMetadata(name.text, &value))) return std::nullopt;
  if (value.value.vt == VT_UI2) return value.value.uiVal;
  if (value.value.vt == VT_UI4) return value.value.ulVal;
  return std::nullopt;
}
bool Has(IKestrixClip* clip, const char* key) {
  Bstr name(key);
  Variant value;
  // A successful call that leaves the variant empty counts as absent, just as a failed call does.
  return SUCCEEDED(clip->GetMetadata(name.text, &value)) && value.value.vt != VT_EMPTY;
}

// A cube of size * size * size entries, each three 4-byte floats: size 2 gives 8 entries, 24
// floats, 96 bytes. The floats repeat 0, scale, 2 * scale, so tables built with different scales
// differ in their bytes and a test can tell which one was written.
std::vector<uint8_t> LutBytes(uint32_t size, float scale) {
  std::vector<uint8_t> bytes(size_t(size) * size * size * 12);
  for (size_t i = 0; i < bytes.size() / 4; ++i) {
    const float value = float(i % 3) * scale;
    std::memcpy(bytes.data() + i * 4, &value, 4);
  }
  return bytes;
}

// Fills the four items of one LUT, under either the embedded or the sidecar keys, so two calls can
// give a clip both. The size item and the size passed to LutBytes must stay equal, here 2.
void AddLut(SyntheticClip& clip, bool embedded, const std::string& name, float scale) {
  clip.Metadata(embedded ? KtrxMetadataKey::Post3DLutEmbeddedName : KtrxMetadataKey::Post3DLutSidecarName, name)
      .Metadata(embedded ? KtrxMetadataKey::Post3DLutEmbeddedTitle : KtrxMetadataKey::Post3DLutSidecarTitle,
                name + " title")
      .Metadata(embedded ? KtrxMetadataKey::Post3DLutEmbeddedSize : KtrxMetadataKey::Post3DLutSidecarSize,
                uint16_t(2))
      .Metadata(embedded ? KtrxMetadataKey::Post3DLutEmbeddedData : KtrxMetadataKey::Post3DLutSidecarData,
                LutBytes(2, scale));
}

TEST(TrimMetadataTest, ClipMetadataIsCopiedKeyByKey) {
  TrimHost host;
  SyntheticClip source;
  source.Metadata(KtrxMetadataKey::ReelName, std::string("A017"))
      .Metadata(KtrxMetadataKey::ToneCurveContrast, 1.0f)
      .Metadata(KtrxMetadataKey::ToneCurveBlackLevel, 0.25f)
      .Metadata(KtrxMetadataKey::SafeArea, std::pair<float, float>(0.9f, 0.8f));
  ComRef<IKestrixClip> clip = host.Open(source);
  const std::string output = host.dir.File("out.ktrx");
  ASSERT_EQ(host.Trim(clip.Get(), output, 2, 3).result, S_OK);
  ComRef<IKestrixClip> out = host.OpenPath(output);
  ASSERT_TRUE(out);
  EXPECT_EQ(Text(out.Get(), "reel_name"), "A017");
  // The camera type, the generation and the frame rate are not set in this test; SyntheticClip
  // supplies them, and they must survive the trim like the keys set above.
  EXPECT_EQ(Text(out.Get(), "camera_type"), SyntheticClip::kDefaultCameraType);
  EXPECT_EQ(Float(out.Get(), "tone_curve_contrast"), 1.0f);
  EXPECT_EQ(Float(out.Get(), "tone_curve_black_level"), 0.25f);
  EXPECT_EQ(Unsigned(out.Get(), "viewing_hvngen"), 5u);
  EXPECT_EQ(Unsigned(out.Get(), "format_frame_rate"), source.FormatFrameRate());
  Bstr safeArea("safe_area");
  Variant pair;
  ASSERT_EQ(out->GetMetadata(safeArea.text, &pair), S_OK);
  std::vector<uint8_t> floats;
  ASSERT_TRUE(api::CopyArrayElements(&pair.value, VT_R4, floats));
  // The elements come back as raw bytes, two floats of 4 bytes each. The size is asserted first
  // because the memcpy below reads 8 bytes.
  ASSERT_EQ(floats.size(), 8u);
  float values[2];
  std::memcpy(values, floats.data(), 8);
  // Exact comparison is right here: the floats are copied without arithmetic, so their bits do not
  // change.
  EXPECT_EQ(values[0], 0.9f);
  EXPECT_EQ(values[1], 0.8f);
}

// An item of a fixed-width type holding another number of bytes goes into
// the trimmed clip as it is; with the host's attributes, those it carries
// (the tone curve) stand in for the clip's item.
TEST(TrimMetadataTest, AnItemOfAnotherSizeIsCopiedAsItIs) {
  TrimHost host;
  SyntheticClip source;
  source.Metadata(KtrxMetadataKey::ReelName, std::string("A017"));
  AddOtherWidthItems(source);
  ComRef<IKestrixClip> clip = host.Open(source);
  ASSERT_TRUE(clip);
  IKestrixClipProcessingAttributes* raw = nullptr;
  ASSERT_EQ(clip->CloneClipProcessingAttributes(&raw), S_OK);
  ComRef<IKestrixClipProcessingAttributes> attributes = ComRef<IKestrixClipProcessingAttributes>::Adopt(raw);
  // The same open clip is trimmed twice, into two files. The cast on nullptr gives both list
  // elements one type, without which the list's type could not be deduced.
  for (IKestrixClipProcessingAttributes* given : {static_cast<IKestrixClipProcessingAttributes*>(nullptr),
                                                   attributes.Get()}) {
    SCOPED_TRACE(given ? "with clip attributes" : "without clip attributes");
    const std::string output = host.dir.File(given ? "with.ktrx" : "without.ktrx");
    ASSERT_EQ(host.Trim(clip.Get(), output, 0, 2, given).result, S_OK);
    auto out = OpenOutput(output);
    std::map<KtrxMetadataKey, std::vector<uint8_t>> items;
    // Raw items are collected from the reader because the byte count itself is under test, which a
    // typed VARIANT would not show.
    for (KtrxMetadataIterator it = out->MetadataIterator(); !it.IsEnd(); it.Next()) {
      std::vector<uint8_t> bytes(it.GetDataSize());
      uint64_t size = bytes.size();
      // An empty item is not read, as an empty vector may have no storage to point to, but it
      // still gets its entry in the map.
      if (size != 0) it.GetData(bytes.data(), &size);
      items[it.GetKey()] = bytes;
    }
    for (const OtherWidthItem& item : OtherWidthItems()) {
      const char* name = GetClipMetadataKeyInfo(item.key).name;
      // The cloned attributes carry a saturation, so the trim writes that as a 4-byte float and
      // the clip's odd-sized item is gone. Only the size is checked.
      if (given != nullptr && item.key == KtrxMetadataKey::ToneCurveSaturation) {
        EXPECT_EQ(items[item.key].size(), 4u) << name;  // the attribute, a float
        continue;
      }
      EXPECT_EQ(items[item.key], item.bytes) << name;
      // Locations are indexed by the key's numeric value. The item keeps the data type the key
      // table gives it, even though its length does not fit that type.
      EXPECT_EQ(out->ItemLocations()[static_cast<size_t>(item.key)].dataType,
                GetClipMetadataKeyInfo(item.key).dataType)
          << name;
    }
    // The string item is stored as its four characters, without a terminating zero.
    EXPECT_EQ(items[KtrxMetadataKey::ReelName], (std::vector<uint8_t>{'A', '0', '1', '7'}));
  }
}

// The contrast is among the keys that clip attributes replace, so 1.2 wins over the clip's 1.0.
// The black level is not, so 0.25 comes from the clip although attributes were given.
TEST(TrimMetadataTest, ClipAttributesReplaceTheToneCurveAndTheRestComesFromTheClip) {
  TrimHost host;
  SyntheticClip source;
  source.Metadata(KtrxMetadataKey::ToneCurveContrast, 1.0f).Metadata(KtrxMetadataKey::ToneCurveBlackLevel, 0.25f);
  ComRef<IKestrixClip> clip = host.Open(source);
  IKestrixClipProcessingAttributes* raw = nullptr;
  ASSERT_EQ(clip->CloneClipProcessingAttributes(&raw), S_OK);
  ComRef<IKestrixClipProcessingAttributes> attributes = ComRef<IKestrixClipProcessingAttributes>::Adopt(raw);
  // A plain VARIANT will do: a VT_R4 value owns no memory, so nothing has to be cleared.
  VARIANT contrast;
  VariantInit(&contrast);
  contrast.vt = VT_R4;
  contrast.fltVal = 1.2f;
  ASSERT_EQ(attributes->SetClipAttribute(kestrixClipProcessingAttributeToneCurveContrast, &contrast), S_OK);

  const std::string output = host.dir.File("out.ktrx");
  ASSERT_EQ(host.Trim(clip.Get(), output, 0, 2, attributes.Get()).result, S_OK);
  ComRef<IKestrixClip> out = host.OpenPath(output);
  ASSERT_TRUE(out);
  EXPECT_EQ(Float(out.Get(), "tone_curve_contrast"), 1.2f);
  EXPECT_EQ(Float(out.Get(), "tone_curve_black_level"), 0.25f);
  EXPECT_EQ(Unsigned(out.Get(), "viewing_hvngen"), 5u);
}

TEST(TrimMetadataTest, FrameAttributesAreCarriedByEveryWrittenFrame) {
  TrimHost host;
  SyntheticClip source;
  source.FrameCount(8);
  ComRef<IKestrixClip> clip = host.Open(source);
  // One record, built from frame 0's defaults with two fields changed, is meant for the whole
  // range: source frames 1 to 5 must all read back 3200 and 1600.
  PerFrameMetadataRecord record = SyntheticClip::DefaultRecord(0);
  record.whiteBalanceKelvin = 3200;
  record.iso = 1600;
  // SnapshotSettings is reached through the concrete class, so this cast holds only while the host
  // hands out api::Clip objects.
  api::Clip& object = *static_cast<api::Clip*>(clip.Get());
  ComRef<IKestrixFrameProcessingAttributes> attributes = ComRef<IKestrixFrameProcessingAttributes>::Adopt(
      api::FrameProcessingAttributes::Create(object.SnapshotSettings(), record));

  const std::string output = host.dir.File("out.ktrx");
  ASSERT_EQ(host.Trim(clip.Get(), output, 1, 5, nullptr, attributes.Get()).result, S_OK);
  auto out = OpenOutput(output);
  ASSERT_EQ(out->VideoSampleCount(), 5u);
  for (uint64_t frame = 0; frame < 5; ++frame) {
    PerFrameMetadataRecord read = DefaultPerFrameMetadataRecord();
    // Asks for the metadata record alone; no buffer is given, so the picture is not compared here.
    out->ReadFrame(frame, &read, nullptr, 0, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(read.whiteBalanceKelvin, 3200u) << frame;
    EXPECT_EQ(read.iso, 1600u) << frame;
  }
}

// Whichever LUT is kept ends up under the embedded keys, and the mode is rewritten to match:
// Embedded if the source's mode selected that LUT, otherwise Disabled. With both LUTs and mode
// Sidecar, "side" is written as the embedded LUT with mode Embedded; with an embedded LUT only and
// mode Sidecar, "emb" is written but Disabled. Without a LUT the mode stays as it was.
TEST(TrimMetadataTest, ThePost3DLutTheTrimmedClipCarries) {
  struct Case {
    bool embedded, sidecar;
    const char* mode;
    const char* writtenLut;  // null: none
    const char* writtenMode;
  } cases[] = {
      {true, false, "Embedded", "emb", "Embedded"},  {true, false, "Sidecar", "emb", "Disabled"},
      {true, false, "Disabled", "emb", "Disabled"},  {false, true, "Sidecar", "side", "Embedded"},
      {false, true, "Embedded", "side", "Disabled"}, {false, true, "Disabled", "side", "Disabled"},
      {true, true, "Embedded", "emb", "Embedded"},   {true, true, "Sidecar", "side", "Embedded"},
      {true, true, "Disabled", "side", "Disabled"},  {false, false, "Sidecar", nullptr, "Sidecar"},
      {false, false, "Disabled", nullptr, "Disabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.embedded ? "E " : "- ") + (c.sidecar ? "S " : "- ") + c.mode);
    TrimHost host;
    SyntheticClip source;
    source.Metadata(KtrxMetadataKey::Post3DLutMode, std::string(c.mode));
    // The different scales mark the data, so the byte comparison at the end shows that name and
    // table come from the same LUT.
    if (c.embedded) AddLut(source, true, "emb", 1.0f);
    if (c.sidecar) AddLut(source, false, "side", 0.5f);
    ComRef<IKestrixClip> clip = host.Open(source);
    const std::string output = host.dir.File("out.ktrx");
    ASSERT_EQ(host.Trim(clip.Get(), output, 0, 1).result, S_OK);
    ComRef<IKestrixClip> out = host.OpenPath(output);
    ASSERT_TRUE(out);
    EXPECT_EQ(Text(out.Get(), "post_3dlut_mode"), c.writtenMode);
    // Source LUT keys are never copied as they stand.
    EXPECT_FALSE(Has(out.Get(), "post_3dlut_sidecar_name"));
    EXPECT_FALSE(Has(out.Get(), "post_3dlut_sidecar_data"));
    EXPECT_FALSE(Has(out.Get(), "post_3dlut_embedded_hvn_gamma"));
    if (!c.writtenLut) {
      EXPECT_FALSE(Has(out.Get(), "post_3dlut_embedded_name"));
      EXPECT_FALSE(Has(out.Get(), "post_3dlut_embedded_data"));
      continue;
    }
    EXPECT_EQ(Text(out.Get(), "post_3dlut_embedded_name"), c.writtenLut);
    EXPECT_EQ(Text(out.Get(), "post_3dlut_embedded_title"), std::string(c.writtenLut) + " title");
    EXPECT_EQ(Unsigned(out.Get(), "post_3dlut_embedded_size"), 2u);
    Bstr dataKey("post_3dlut_embedded_data");
    Variant data;
    ASSERT_EQ(out->GetMetadata(dataKey.text, &data), S_OK);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(api::CopyArrayElements(&data.value, VT_UI1, bytes));
    EXPECT_EQ(bytes, LutBytes(2, std::string(c.writtenLut) == "emb" ? 1.0f : 0.5f));
  }
}

}  // namespace
}  // namespace kestrix::test
