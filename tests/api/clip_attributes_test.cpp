// Clip processing attributes on both holders: the clip (changes go into the
// sidecar) and the detached copy (changes stay in the object).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "api/clip_processing_attributes.h"
#include "api/clip_processing_settings.h"
#include "clip_test_support.h"
#include "sidecar/lut3d_data.h"

namespace kestrix::api::test {
namespace {

// Reads and writes processing attributes through a clip and through clones detached from it,
// checking result codes, stored values and what reaches the sidecar. Attributes and Clone give the
// two kinds of holder as owned references, and FloatOf, U16Of and TextOf read one attribute
// through either and check its variant type. The tests open a SyntheticClip as a TestClip and work
// from there. Order matters within a test: a clone starts from the clip's settings at the moment
// it is made, so it sees earlier changes to the clip, and rows or steps that share a holder build
// on one another.
ComRef<IKestrixClipProcessingAttributes> Attributes(TestClip& test) {
  return test.As<IKestrixClipProcessingAttributes>(IID_IKestrixClipProcessingAttributes);
}

// The call hands over a reference the caller owns. Adopt takes it without adding another, so the
// ComRef's release balances it. The EXPECT does not stop the test: a failed call that leaves the
// pointer alone gives an empty reference.
ComRef<IKestrixClipProcessingAttributes> Clone(TestClip& test) {
  IKestrixClipProcessingAttributes* clone = nullptr;
  EXPECT_EQ(test.clip->CloneClipProcessingAttributes(&clone), S_OK);
  return ComRef<IKestrixClipProcessingAttributes>::Adopt(clone);
}

// Both checks are non-fatal, so fltVal is read even when the type is wrong; a type failure here
// makes the value comparison in the caller meaningless.
float FloatOf(IKestrixClipProcessingAttributes* holder, std::uint32_t attribute) {
  Variant value;
  EXPECT_EQ(holder->GetClipAttribute(static_cast<KestrixClipProcessingAttribute>(attribute), &value), S_OK);
  EXPECT_EQ(value.value.vt, VT_R4);
  return value.value.fltVal;
}

std::uint16_t U16Of(IKestrixClipProcessingAttributes* holder, std::uint32_t attribute) {
  Variant value;
  EXPECT_EQ(holder->GetClipAttribute(static_cast<KestrixClipProcessingAttribute>(attribute), &value), S_OK);
  EXPECT_EQ(value.value.vt, VT_UI2);
  return value.value.uiVal;
}

std::u16string TextOf(IKestrixClipProcessingAttributes* holder, std::uint32_t attribute) {
  Variant value;
  EXPECT_EQ(holder->GetClipAttribute(static_cast<KestrixClipProcessingAttribute>(attribute), &value), S_OK);
  EXPECT_EQ(value.value.vt, VT_BSTR);
  // Unlike the numeric readers, this one must test the type before it uses the value: bstrVal is a
  // pointer, and the bits of another type would be followed as an address. The text is copied, so
  // the result does not depend on the Variant.
  return value.value.vt == VT_BSTR ? std::u16string(value.value.bstrVal) : u"";
}

// Both holders leave the table of live settings sources before they let go of
// their codec: that release may be the library's last reference, after which
// DllCanUnloadNow lets the host unload it while the destructor still ran.
TEST(ClipAttributes, BothHoldersLeaveTheLiveSourcesBeforeTheyLetGoOfTheirCodec) {
  SyntheticClip synthetic;
  synthetic.FrameCount(2);
  TestClip test(synthetic);
  ASSERT_TRUE(test.clip);
  ComRef<IKestrixClipProcessingAttributes> clone = Clone(test);
  ASSERT_TRUE(clone);
  // The addresses are taken while both objects are alive, because the test asks about them again
  // after the objects have been released.
  const ClipSettingsSource* holders[] = {&test.Object(), static_cast<ClipProcessingAttributes*>(clone.Get())};
  std::vector<bool> listedAtRelease;
  // Each codec release records whether either holder is still listed at that moment. A release
  // made by the clone may rightly record true, since the clip is still open and listed, so only
  // the last entry is judged below.
  test.codec.codec.onRelease = [&] {
    listedAtRelease.push_back(IsLiveSettingsSource(holders[0]) || IsLiveSettingsSource(holders[1]));
  };
  clone = {};
  test.clip = {};
  // The callback refers to locals that are destroyed before test is, so it is removed here; a
  // later release from test's destructor would otherwise write into a dead vector.
  test.codec.codec.onRelease = nullptr;
  EXPECT_FALSE(IsLiveSettingsSource(holders[0]) || IsLiveSettingsSource(holders[1]));
  // This has to be fatal, since back() on an empty vector is undefined. It also shows that the
  // callback ran at all.
  ASSERT_FALSE(listedAtRelease.empty());
  EXPECT_FALSE(listedAtRelease.back()) << "the last codec reference went while a holder was still listed";
}

TEST(ClipAttributes, DefaultsOfAClipWithoutProcessingKeysOnBothHolders) {
  SyntheticClip synthetic;
  synthetic.FrameCount(2).Generation(4);
  TestClip test(synthetic);
  auto clip = Attributes(test);
  auto clone = Clone(test);
  for (IKestrixClipProcessingAttributes* holder : {clip.Get(), clone.Get()}) {
    EXPECT_EQ(U16Of(holder, kestrixClipProcessingAttributeColorScienceGen), 4);
    EXPECT_EQ(TextOf(holder, kestrixClipProcessingAttributeGamma), u"Corwyn Film");
    EXPECT_EQ(TextOf(holder, kestrixClipProcessingAttributeGamut), u"Corwyn");
    EXPECT_EQ(FloatOf(holder, kestrixClipProcessingAttributeToneCurveContrast), 1.0f);
    EXPECT_EQ(FloatOf(holder, kestrixClipProcessingAttributeToneCurveSaturation), 1.0f);
    EXPECT_EQ(FloatOf(holder, kestrixClipProcessingAttributeToneCurveMidpoint), 0.5f);
    EXPECT_EQ(FloatOf(holder, kestrixClipProcessingAttributeToneCurveHighlights), 1.0f);
    EXPECT_EQ(FloatOf(holder, kestrixClipProcessingAttributeToneCurveShadows), 1.0f);
    EXPECT_EQ(FloatOf(holder, kestrixClipProcessingAttributeToneCurveBlackLevel), 0.0f);
    EXPECT_EQ(FloatOf(holder, kestrixClipProcessingAttributeToneCurveWhiteLevel), 1.0f);
    EXPECT_EQ(U16Of(holder, kestrixClipProcessingAttributeToneCurveVideoBlackLevel), 0);
    EXPECT_EQ(U16Of(holder, kestrixClipProcessingAttributeHighlightRecovery), 0);
    EXPECT_EQ(TextOf(holder, kestrixClipProcessingAttributePost3DLUTMode), u"Disabled");
    EXPECT_EQ(U16Of(holder, kestrixClipProcessingAttributeGamutCompressionEnable), 0);
    Variant none;
    // Two kinds of refusal are kept apart: a known attribute with nothing to report gives E_FAIL,
    // an id that names no attribute gives E_INVALIDARG.
    EXPECT_EQ(holder->GetClipAttribute(kestrixClipProcessingAttributeEmbeddedPost3DLUTName, &none), E_FAIL);
    EXPECT_EQ(holder->GetClipAttribute(static_cast<KestrixClipProcessingAttribute>(0x41424344), &none), E_INVALIDARG);
    // The pointer starts non-null so that a call which returned S_OK without writing its result
    // would fail the null check. It is never dereferenced.
    IKestrixPost3DLUT* lut = reinterpret_cast<IKestrixPost3DLUT*>(1);
    EXPECT_EQ(holder->GetPost3DLUT(&lut), S_OK);
    EXPECT_EQ(lut, nullptr);
  }
  // Gamut compression follows the generation while the clip names none.
  for (IKestrixClipProcessingAttributes* holder : {clip.Get(), clone.Get()}) {
    // Generation 4 gave 0 for gamut compression above. Setting only the generation to 5 must turn
    // the same read into 1, so neither holder may keep the value it reported earlier.
    Variant five;
    SetVariantU16(&five, 5);
    EXPECT_EQ(holder->SetClipAttribute(kestrixClipProcessingAttributeColorScienceGen, &five), S_OK);
    EXPECT_EQ(U16Of(holder, kestrixClipProcessingAttributeGamutCompressionEnable), 1);
  }
}

TEST(ClipAttributes, ValueChecksOnBothHolders) {
  SyntheticClip synthetic;
  synthetic.FrameCount(2);
  TestClip test(synthetic);
  auto clip = Attributes(test);
  auto clone = Clone(test);
  using Make = std::function<void(VARIANT*)>;
  // There are two expected results because the holders do not refuse alike: for black level -1.5
  // and for the mode "sidecar" the clip gives E_FAIL and the clone E_INVALIDARG. The other rows
  // expect the same from both.
  struct Case {
    const char* name;
    std::uint32_t attribute;
    Make make;
    HRESULT onClip;
    HRESULT onClone;
  };
  // The makers run later, in the loop, so each inner lambda captures its value by copy. The text
  // maker copies only the pointer, so it needs text that outlives the table, as string literals
  // do.
  auto r4 = [](float f) -> Make { return [f](VARIANT* v) { SetVariantFloat32(v, f); }; };
  auto u2 = [](std::uint16_t u) -> Make { return [u](VARIANT* v) { SetVariantU16(v, u); }; };
  auto text = [](const char* t) -> Make { return [t](VARIANT* v) { SetVariantText(v, t); }; };
  // The rows run in this order on the same two holders, and accepted values stay. Contrast 1.998
  // is followed by a refused integer, and gamma "Rec.709" by a refused name, so the reads after
  // the loop also show that a refused value leaves the earlier one in place. A new row for either
  // attribute that is accepted later changes what those reads must expect.
  const Case cases[] = {
      {"contrast 2.0", kestrixClipProcessingAttributeToneCurveContrast, r4(2.0f), E_INVALIDARG, E_INVALIDARG},
      {"contrast 1.998", kestrixClipProcessingAttributeToneCurveContrast, r4(1.998f), S_OK, S_OK},
      {"contrast as u16", kestrixClipProcessingAttributeToneCurveContrast, u2(1), E_INVALIDARG, E_INVALIDARG},
      {"black level -1.5", kestrixClipProcessingAttributeToneCurveBlackLevel, r4(-1.5f), E_FAIL, E_INVALIDARG},
      {"black level -0.5", kestrixClipProcessingAttributeToneCurveBlackLevel, r4(-0.5f), S_OK, S_OK},
      {"video black 2", kestrixClipProcessingAttributeToneCurveVideoBlackLevel, u2(2), E_INVALIDARG, E_INVALIDARG},
      {"generation 6", kestrixClipProcessingAttributeColorScienceGen, u2(6), E_INVALIDARG, E_INVALIDARG},
      {"gamma Rec.709", kestrixClipProcessingAttributeGamma, text("Rec.709"), S_OK, S_OK},
      {"gamma unknown", kestrixClipProcessingAttributeGamma, text("Nope"), E_INVALIDARG, E_INVALIDARG},
      {"mode Sidecar without LUT", kestrixClipProcessingAttributePost3DLUTMode, text("Sidecar"), E_INVALIDARG,
       E_INVALIDARG},
      {"mode sidecar", kestrixClipProcessingAttributePost3DLUTMode, text("sidecar"), E_FAIL, E_INVALIDARG},
      {"mode Disabled", kestrixClipProcessingAttributePost3DLUTMode, text("Disabled"), S_OK, S_OK},
      {"analog gain", kestrixClipProcessingAttributeAnalogGain, r4(1.0f), E_INVALIDARG, E_INVALIDARG},
      {"analog gain constant", kestrixClipProcessingAttributeAnalogGainIsConstant, u2(1), E_INVALIDARG,
       E_INVALIDARG},
      {"embedded name", kestrixClipProcessingAttributeEmbeddedPost3DLUTName, text("x"), E_INVALIDARG, E_INVALIDARG},
      {"gamut compression 1", kestrixClipProcessingAttributeGamutCompressionEnable, u2(1), S_OK, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each holder gets a variant of its own, so nothing one call does to its argument can affect
    // the other.
    Variant a, b;
    c.make(&a);
    c.make(&b);
    EXPECT_EQ(clip->SetClipAttribute(static_cast<KestrixClipProcessingAttribute>(c.attribute), &a), c.onClip);
    EXPECT_EQ(clone->SetClipAttribute(static_cast<KestrixClipProcessingAttribute>(c.attribute), &b), c.onClone);
  }
  EXPECT_EQ(clip->SetClipAttribute(kestrixClipProcessingAttributeGamma, nullptr), E_INVALIDARG);
  // 1.998 was set by the second row and survived the wrongly typed third.
  EXPECT_EQ(FloatOf(clip.Get(), kestrixClipProcessingAttributeToneCurveContrast), 1.998f);
  EXPECT_EQ(TextOf(clip.Get(), kestrixClipProcessingAttributeGamma), u"Rec.709");
  // The clone changed only itself; the clip's change is in its sidecar.
  auto second = Clone(test);
  EXPECT_EQ(TextOf(second.Get(), kestrixClipProcessingAttributeGamma), u"Rec.709");
  Bstr key("tone_curve_contrast");
  Variant stored;
  // The attribute can also be read as clip metadata under its key name. The exact comparison holds
  // only if the float comes back without rounding or a change of type.
  EXPECT_EQ(test.clip->GetMetadata(key.text, &stored), S_OK);
  EXPECT_EQ(stored.value.fltVal, 1.998f);
}

// Size and origin are judged separately. The origin holds a NaN in each row, so x and y always
// fall back, yet a usable size is still kept, with its fractions cut off: 3840.9 by 2160.2 becomes
// 3840 by 2160.
TEST(ClipAttributes, HostileCropValuesAreIgnored) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::pair<float, float> size;
    bool kept;
  };
  // One bad component discards the whole pair: with a NaN width, the valid height of 100 is
  // dropped too. The 3.0e9 rows are finite, so a check for NaN and infinity alone would let them
  // through.
  const Case cases[] = {{{3840.9f, 2160.2f}, true}, {{nan, 100.0f}, false}, {{100.0f, inf}, false},
                        {{-inf, 1.0f}, false},      {{3.0e9f, 10.0f}, false}, {{-3.0e9f, 10.0f}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.first);
    SyntheticClip synthetic;
    synthetic.FrameSize(4096, 2304).FrameCount(2).Metadata(KtrxMetadataKey::CropSize, c.size)
        .Metadata(KtrxMetadataKey::CropOrigin, std::pair<float, float>(nan, 8.0f));
    TestClip test(synthetic);
    const ClipProcessingSettings settings = test.Object().SnapshotSettings();
    // The expected fallback is computed from the same 4096 by 2304 that the clip was written with,
    // so the two must be changed together.
    const SettingsCropRect fallback = DefaultCropRect(4096, 2304);
    EXPECT_EQ(settings.cropRect.x, fallback.x);
    EXPECT_EQ(settings.cropRect.y, fallback.y);
    EXPECT_EQ(settings.cropRect.width, c.kept ? 3840 : fallback.width);
    EXPECT_EQ(settings.cropRect.height, c.kept ? 2160 : fallback.height);
  }
}

TEST(ClipAttributes, SidecarLutKeysOnTheClipMakeALutOnceAllFourAreSet) {
  SyntheticClip synthetic;
  synthetic.FrameCount(2);
  TestClip test(synthetic);
  auto clip = Attributes(test);
  // The array is sized from the same edge length, 2, that the size key below carries, with three
  // floats for each lattice entry.
  std::vector<float> lattice(Lut3DEntryCount(2) * 3, 0.25f);
  Variant name, title, size, data;
  SetVariantText(&name, "look");
  SetVariantText(&title, "A look");
  SetVariantU16(&size, 2);
  SetVariantFloat32Array(&data, lattice.data(), lattice.size());
  // S_FALSE is a success code: the value was taken but the set is still incomplete. A check for
  // mere success could not tell these three calls from the one that completes the LUT.
  EXPECT_EQ(clip->SetClipAttribute(kestrixClipProcessingAttributeSidecarPost3DLUTName, &name), S_FALSE);
  EXPECT_EQ(clip->SetClipAttribute(kestrixClipProcessingAttributeSidecarPost3DLUTTitle, &title), S_FALSE);
  EXPECT_EQ(clip->SetClipAttribute(kestrixClipProcessingAttributeSidecarPost3DLUTSize, &size), S_FALSE);
  EXPECT_EQ(clip->SetClipAttribute(kestrixClipProcessingAttributeSidecarPost3DLUTData, &data), S_OK);
  Variant mode;
  SetVariantText(&mode, "Sidecar");
  // The mode comes after the fourth key because "Sidecar" is refused while there is no LUT, as the
  // value checks above show.
  EXPECT_EQ(clip->SetClipAttribute(kestrixClipProcessingAttributePost3DLUTMode, &mode), S_OK);
  IKestrixPost3DLUT* lut = nullptr;
  EXPECT_EQ(clip->GetPost3DLUT(&lut), S_OK);
  ASSERT_NE(lut, nullptr);
  // The result of GetSize is not looked at; starting from 0 makes a call that wrote nothing fail
  // the comparison with 2.
  std::uint32_t points = 0;
  lut->GetSize(&points);
  EXPECT_EQ(points, 2u);
  lut->Release();
  // The LUT keys are in the clip's sidecar now: a reload keeps them and
  // rebuilds the LUT from what the sidecar holds.
  EXPECT_EQ(test.clip->SaveSidecarFile(), S_OK);
  // The save comes first so that the file being reloaded already holds the four keys.
  EXPECT_EQ(test.clip->ReloadSidecarFile(), S_OK);
  EXPECT_EQ(TextOf(clip.Get(), kestrixClipProcessingAttributeSidecarPost3DLUTName), u"look");
}

TEST(ClipAttributes, DetachedSidecarLutNeedsAllFourPendingValues) {
  SyntheticClip synthetic;
  synthetic.FrameCount(2);
  TestClip test(synthetic);
  std::vector<float> lattice(Lut3DEntryCount(3) * 3, 0.5f);
  // Each row lists indices into values and attributes. The set is completed by the data in the
  // first order, by the name in the second and by the title in the third, so completion cannot
  // hang on one particular key coming last.
  const std::uint32_t orders[][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 3, 1}};
  for (const auto& order : orders) {
    // A fresh clone for each order: pending values stay in the object, so a reused one would
    // already have all four and its first step could not be expected to give S_FALSE.
    auto clone = Clone(test);
    Variant values[4];
    SetVariantText(&values[0], "n");
    SetVariantText(&values[1], "t");
    SetVariantU16(&values[2], 3);
    SetVariantFloat32Array(&values[3], lattice.data(), lattice.size());
    const std::uint32_t attributes[4] = {kestrixClipProcessingAttributeSidecarPost3DLUTName,
                                         kestrixClipProcessingAttributeSidecarPost3DLUTTitle,
                                         kestrixClipProcessingAttributeSidecarPost3DLUTSize,
                                         kestrixClipProcessingAttributeSidecarPost3DLUTData};
    for (int step = 0; step < 4; ++step) {
      const std::uint32_t which = order[step];
      EXPECT_EQ(clone->SetClipAttribute(static_cast<KestrixClipProcessingAttribute>(attributes[which]), &values[which]),
                step < 3 ? S_FALSE : S_OK);
    }
    Variant mode;
    SetVariantText(&mode, "Sidecar");
    EXPECT_EQ(clone->SetClipAttribute(kestrixClipProcessingAttributePost3DLUTMode, &mode), S_OK);
    IKestrixPost3DLUT* lut = nullptr;
    EXPECT_EQ(clone->GetPost3DLUT(&lut), S_OK);
    ASSERT_NE(lut, nullptr);
    lut->Release();
  }
  // A byte array is not a float lattice for the detached object.
  auto clone = Clone(test);
  Variant bytes;
  const std::uint8_t raw[12] = {};
  SetVariantBytes(&bytes, raw, sizeof raw);
  // The refusal comes at once, with no other LUT value pending, instead of the S_FALSE that a
  // float array gets as a first value.
  EXPECT_EQ(clone->SetClipAttribute(kestrixClipProcessingAttributeSidecarPost3DLUTData, &bytes), E_INVALIDARG);
}

TEST(ClipAttributes, RangesAndListsComeFromTheCamera) {
  SyntheticClip synthetic;
  synthetic.FrameCount(2);
  TestClip test(synthetic);
  auto clip = Attributes(test);
  Variant low, high;
  std::uint32_t readOnly = 7;
  EXPECT_EQ(clip->GetClipAttributeRange(kestrixClipProcessingAttributeToneCurveSaturation, &low, &high, &readOnly),
            S_OK);
  EXPECT_EQ(low.value.fltVal, 0.0f);
  EXPECT_EQ(high.value.fltVal, 4.0f);
  std::uint32_t count = 0;
  // With no buffer the call only reports how many entries there are; the second call passes an
  // array of that size to be filled.
  EXPECT_EQ(clip->GetClipAttributeList(kestrixClipProcessingAttributeGamma, nullptr, &count, &readOnly), S_OK);
  EXPECT_EQ(count, 16u);
  std::vector<VARIANT> names(count);
  // These are plain VARIANTs without a destructor: they are initialised before the call writes to
  // them, and the strings they receive are freed by VariantClear below.
  for (VARIANT& v : names) VariantInit(&v);
  EXPECT_EQ(clip->GetClipAttributeList(kestrixClipProcessingAttributeGamma, names.data(), &count, &readOnly), S_OK);
  // The first entry is also the gamma that a clip without processing keys reports.
  EXPECT_EQ(std::u16string(names[0].bstrVal), u"Corwyn Film");
  for (VARIANT& v : names) VariantClear(&v);
  std::uint32_t isos = 0;
  EXPECT_EQ(clip->GetISOList(nullptr, &isos, &readOnly), S_OK);
  Bstr camera;
  EXPECT_EQ(test.clip->GetCameraType(&camera.text), S_OK);
  EXPECT_EQ(camera.Utf8(), SyntheticClip::kDefaultCameraType);
}

}  // namespace
}  // namespace kestrix::api::test
