// The constants and tone-curve tear-offs: ranges and lists for a camera
// type, and the default tone curves of the gammas that have one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/codec_test_support.h"
#include "colour/camera_model.h"
#include "colour/camera_type_names.h"
#include "movie/metadata_keys.h"

namespace kestrix {
namespace {

// Owns a BSTR made from a literal for the life of the object, so value can be lent to calls but
// must not be freed by the test. Each byte is widened to one UTF-16 unit without decoding, which
// is right for ASCII text only.
struct Bstr {
  explicit Bstr(const char* utf8) {
    std::u16string wide(utf8, utf8 + std::char_traits<char>::length(utf8));
    value = SysAllocString(wide.c_str());
  }
  ~Bstr() { SysFreeString(value); }
  BSTR value;
};

// Cuts each UTF-16 unit down to a char, so it suits ASCII text only. The string is not freed here:
// it still belongs to the VARIANT it came from.
std::string Narrow(BSTR text) { return std::string(text, text + SysStringLen(text)); }

// The first camera type whose constants model (variant 1, generation 5)
// satisfies `wanted`.
std::string CameraWhere(bool (*wanted)(const CameraModel&)) {
  for (const NamedColourIndex& named : kCameraTypeNames) {
    const CameraModel model = LookupCameraModel(named.index, 1, 5);
    // A name may have no valid model for this variant and generation; it is passed over before the
    // predicate sees it.
    if (model.IsValid() && wanted(model)) return std::string(named.name);
  }
  // An empty name means that no camera matched. SetUp and the ISO test fail on it, while the
  // pre-balanced check is skipped.
  return {};
}

// Gives each test both tear-offs of one codec and the first camera type with a valid model.
// TearDown releases the tear-offs while fake still exists, since members are destroyed only after
// it.
class ConstantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.codec->QueryInterface(IID_IKestrixConstants, reinterpret_cast<void**>(&constants));
    fake.codec->QueryInterface(IID_IKestrixToneCurve, reinterpret_cast<void**>(&toneCurve));
    camera = CameraWhere([](const CameraModel&) { return true; });
    // A fatal failure here keeps the test body from running with an empty camera name; TearDown
    // still runs.
    ASSERT_FALSE(camera.empty());
  }
  void TearDown() override {
    constants->Release();
    toneCurve->Release();
  }
  test::FakeCodec fake;
  IKestrixConstants* constants = nullptr;
  IKestrixToneCurve* toneCurve = nullptr;
  std::string camera;
};

TEST_F(ConstantsTest, ListsAreCountedFirstThenFilled) {
  Bstr type(camera.c_str());
  struct Case {
    KestrixClipProcessingAttribute attribute;
    uint32_t count;
    const char* first;
  };
  const Case cases[] = {{kestrixClipProcessingAttributeGamma, 16, "Corwyn Film"},
                        {kestrixClipProcessingAttributeGamut, 14, "Corwyn"},
                        {kestrixClipProcessingAttributePost3DLUTMode, 3, "Embedded"}};
  for (const Case& c : cases) {
    uint32_t count = 0, readOnly = 7;
    // Without an array the call only reports the length, 16 for the gammas. The second call then
    // gets an array of just that length.
    ASSERT_EQ(constants->GetClipProcessingAttributeList(type.value, c.attribute, nullptr, &count, &readOnly), S_OK);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(readOnly, 0u);
    std::vector<VARIANT> values(count);
    ASSERT_EQ(constants->GetClipProcessingAttributeList(type.value, c.attribute, values.data(), &count, nullptr), S_OK);
    ASSERT_EQ(values[0].vt, VT_BSTR);
    EXPECT_EQ(Narrow(values[0].bstrVal), c.first);
    // Each VARIANT owns its BSTR, and destroying the vector would not free it.
    for (VARIANT& value : values) VariantClear(&value);
  }
  VARIANT generations[2];
  // count goes in as 0 and both entries are still filled, so it is not read as a capacity here:
  // the array must have room for the whole list.
  uint32_t count = 0;
  ASSERT_EQ(constants->GetClipProcessingAttributeList(type.value, kestrixClipProcessingAttributeColorScienceGen,
                                                      generations, &count, nullptr),
            S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(generations[0].vt, VT_UI2);
  EXPECT_EQ(generations[0].uiVal, 4);
  EXPECT_EQ(generations[1].uiVal, 5);
  EXPECT_EQ(constants->GetClipProcessingAttributeList(type.value, kestrixClipProcessingAttributeToneCurveContrast,
                                                      nullptr, &count, nullptr),
            E_INVALIDARG);
}

TEST_F(ConstantsTest, RangesCarryTheirTypesAndReadOnlyFlags) {
  Bstr type(camera.c_str());
  VARIANT low, high;
  uint32_t readOnly = 7;
  ASSERT_EQ(constants->GetClipProcessingAttributeRange(type.value, kestrixClipProcessingAttributeToneCurveSaturation,
                                                       &low, &high, &readOnly),
            S_OK);
  EXPECT_EQ(low.vt, VT_R4);
  EXPECT_EQ(low.fltVal, 0.0f);
  EXPECT_EQ(high.fltVal, 4.0f);
  EXPECT_EQ(readOnly, 0u);
  ASSERT_EQ(constants->GetClipProcessingAttributeRange(type.value, kestrixClipProcessingAttributeToneCurveContrast,
                                                       &low, &high, nullptr),
            S_OK);
  // The range lies evenly around 1: 1 - 0.998 and 1 + 0.998.
  EXPECT_EQ(low.fltVal, 0.002f);
  EXPECT_EQ(high.fltVal, 1.998f);
  ASSERT_EQ(constants->GetFrameProcessingAttributeRange(type.value, kestrixFrameProcessingAttributeWhiteBalanceTint,
                                                        &low, &high, nullptr),
            S_OK);
  EXPECT_EQ(low.vt, VT_I2);
  EXPECT_EQ(low.iVal, -150);
  EXPECT_EQ(high.iVal, 150);
  // ISO is offered as a list, so there is no range to report; the same holds for Gamma below.
  EXPECT_EQ(constants->GetFrameProcessingAttributeRange(type.value, kestrixFrameProcessingAttributeISO, &low, &high,
                                                        nullptr),
            E_INVALIDARG);
  EXPECT_EQ(constants->GetClipProcessingAttributeRange(type.value, kestrixClipProcessingAttributeGamma, &low, &high,
                                                       nullptr),
            E_INVALIDARG);
  EXPECT_EQ(constants->GetClipProcessingAttributeRange(type.value, kestrixClipProcessingAttributeHighlightRecovery,
                                                       nullptr, &high, nullptr),
            E_POINTER);

  // The camera table is not assumed to have a pre-balanced model; without one this part is
  // skipped.
  const std::string preBalanced = CameraWhere([](const CameraModel& m) { return m.IsPreBalanced(); });
  if (!preBalanced.empty()) {
    Bstr other(preBalanced.c_str());
    // readOnly was last written as 0, by the saturation query, so the 1 below must come from this
    // call.
    ASSERT_EQ(constants->GetClipProcessingAttributeRange(other.value, kestrixClipProcessingAttributeHighlightRecovery,
                                                         &low, &high, &readOnly),
              S_OK);
    EXPECT_EQ(readOnly, 1u);
  }
  Bstr unknown("No Such Camera");
  EXPECT_EQ(constants->GetClipProcessingAttributeRange(unknown.value, kestrixClipProcessingAttributeHighlightRecovery,
                                                       &low, &high, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(constants->GetClipProcessingAttributeRange(nullptr, kestrixClipProcessingAttributeHighlightRecovery, &low,
                                                       &high, nullptr),
            E_INVALIDARG);
}

TEST_F(ConstantsTest, IsoListsFollowTheAnalogGain) {
  // At least two ISOs are needed so that a capacity of 1 below really cuts the list short.
  const std::string withIsos = CameraWhere([](const CameraModel& m) { return m.CountIsoForAnalogGain(1.0f) >= 2; });
  ASSERT_FALSE(withIsos.empty());
  Bstr type(withIsos.c_str());
  uint32_t count = 0, readOnly = 7;
  ASSERT_EQ(constants->GetISOListForAnalogGain(type.value, 1.0f, 0, nullptr, &count, &readOnly), S_OK);
  EXPECT_GE(count, 2u);
  EXPECT_EQ(readOnly, 1u);  // a gain that is not constant never lets the ISO change
  // The zeros make an overrun visible: an uncut list would put its second ISO in isos[1].
  std::vector<uint32_t> isos(count + 4, 0);
  uint32_t capacity = 1;
  ASSERT_EQ(constants->GetISOListForAnalogGain(type.value, 1.0f, 1, isos.data(), &capacity, &readOnly), S_OK);
  EXPECT_EQ(capacity, 1u);  // never more than the array holds
  EXPECT_EQ(isos[1], 0u);
  EXPECT_EQ(constants->GetISOListForAnalogGain(type.value, 1.0f, 1, isos.data(), nullptr, &readOnly), E_INVALIDARG);
  // The general ISO list is as long as the one for a gain of 1.0, so count can size this array.
  // The 0 that listed starts with does not limit the call.
  std::vector<VARIANT> values(count);
  uint32_t listed = 0;
  ASSERT_EQ(constants->GetFrameProcessingAttributeList(type.value, kestrixFrameProcessingAttributeISO, values.data(),
                                                       &listed, nullptr),
            S_OK);
  EXPECT_EQ(listed, count);
  EXPECT_EQ(values[0].vt, VT_UI4);
}

TEST_F(ConstantsTest, ToneCurvesExistOnlyForTheirGammas) {
  Bstr type(camera.c_str());
  struct Golden {
    const char* gamma;
    float values[8];
  };
  // The eight values follow the order of the output pointers and are compared exactly. The two
  // gammas differ only at indexes 2 and 6.
  const Golden goldens[] = {
      {"Corwyn Film", {1, 1, 0.38356164f, 1, 1, 0, 1, 0}},
      {"Corwyn Custom", {1, 1, 0.40900773f, 1, 1, 0, 0, 0}},
  };
  for (const Golden& g : goldens) {
    Bstr gamma(g.gamma);
    float v[8];
    ASSERT_EQ(toneCurve->GetToneCurve(type.value, gamma.value, 5, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]),
              S_OK)
        << g.gamma;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(v[i], g.values[i]) << g.gamma << " value " << i;
  }
  for (const char* refused : {"Rec.709", "Linear", "No Such Gamma"}) {
    Bstr gamma(refused);
    // The -9 marks show that a refused call leaves the first output alone.
    float v[8] = {-9, -9, -9, -9, -9, -9, -9, -9};
    EXPECT_EQ(toneCurve->GetToneCurve(type.value, gamma.value, 5, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]),
              E_INVALIDARG)
        << refused;
    EXPECT_EQ(v[0], -9);
  }
  // One null output is enough for a refusal, even with a valid camera and gamma.
  Bstr gamma("Corwyn Film");
  float v[8];
  EXPECT_EQ(toneCurve->GetToneCurve(type.value, gamma.value, 5, nullptr, &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]),
            E_POINTER);
}

TEST_F(ConstantsTest, EvaluatedCurvesIgnoreSaturation) {
  Bstr type(camera.c_str());
  std::vector<float> plain(64), saturated(64);
  ASSERT_EQ(toneCurve->EvaluateToneCurve(type.value, 5, 1.2f, 1.0f, 0.4f, 1.0f, 1.0f, 0.0f, 1.0f, 0, plain.data(), 64),
            S_OK);
  ASSERT_EQ(toneCurve->EvaluateToneCurve(type.value, 5, 1.2f, 2.5f, 0.4f, 1.0f, 1.0f, 0.0f, 1.0f, 0, saturated.data(), 64),
            S_OK);
  EXPECT_EQ(plain, saturated);
  // Both vectors started as zeros, so equality alone would also hold if nothing had been written;
  // a last value above the first rules that out.
  EXPECT_LT(plain.front(), plain.back());
  // A length of 0 is a bad argument even with a valid pointer, while a null pointer with a length
  // of 4 is E_POINTER.
  EXPECT_EQ(toneCurve->EvaluateToneCurve(type.value, 5, 1, 1, 0.4f, 1, 1, 0, 1, 0, plain.data(), 0), E_INVALIDARG);
  EXPECT_EQ(toneCurve->EvaluateToneCurve(type.value, 5, 1, 1, 0.4f, 1, 1, 0, 1, 0, nullptr, 4), E_POINTER);
  Bstr unknown("No Such Camera");
  EXPECT_EQ(toneCurve->EvaluateToneCurve(unknown.value, 5, 1, 1, 0.4f, 1, 1, 0, 1, 0, plain.data(), 4), E_INVALIDARG);
}

}  // namespace
}  // namespace kestrix
