// The clip object as a host uses it: opening, frame count and rate, metadata
// reads and writes, sidecar reports, motion, resolutions and decoding details.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "clip_test_support.h"
#include "colour/camera_model.h"
#include "colour/camera_type_names.h"
#include "movie/metadata_keys.h"
#include "support/frame_header_builder.h"
#include "support/other_width_items.h"

namespace kestrix::api::test {
namespace {

using kestrix::test::SyntheticAudio;

TEST(ClipObject, OnlySupportedCameraTypesOpen) {
  // Ids 0 to 40 are checked one by one against the five refused ones; 41 is the first id past the
  // range.
  for (std::uint32_t type = 0; type < 41; ++type) {
    const bool refused = type == 0 || type == 2 || type == 19 || type == 34 || type == 35;
    EXPECT_EQ(IsSupportedCameraId(type), !refused) << type;
  }
  EXPECT_FALSE(IsSupportedCameraId(41));
  // Refused types that the colour tables know still fail to open.
  for (const NamedColourIndex& named : kCameraTypeNames) {
    // Keeps the names of the five refused types and of type 1, which is the control: it must open
    // from a clip built in the same way, so a failure of the others comes from the camera type and
    // not from the clip.
    if (!(named.index == 0 || named.index == 2 || named.index == 19 || named.index == 34 || named.index == 35 ||
          named.index == 1)) {
      continue;
    }
    // A name whose colour model does not resolve is passed over, so the open below is tried on
    // types that the colour tables do know.
    if (!LookupCameraModel(named.index, 1, 5).IsValid()) continue;
    SCOPED_TRACE(std::string(named.name));
    TempDirectory dir;
    SyntheticClip synthetic;
    synthetic.CameraType(std::string(named.name)).FrameCount(2);
    synthetic.Write(dir.File("c.ktrx"));
    FakeClipCodec codec;
    HRESULT result = S_OK;
    ComRef<IKestrixClip> clip = OpenTestClip(codec, dir.File("c.ktrx"), &result);
    // The result code and the returned object are checked separately: a refused type must give
    // E_FAIL and also leave no clip behind.
    EXPECT_EQ(result, named.index == 1 ? S_OK : E_FAIL);
    EXPECT_EQ(clip.Get() == nullptr, named.index != 1);
  }
  FakeClipCodec codec;
  HRESULT result = S_OK;
  EXPECT_FALSE(OpenTestClip(codec, "/nonexistent/clip.ktrx", &result));
  EXPECT_EQ(result, E_FAIL);
  EXPECT_EQ(codec.codec.refs, 1u);  // a failed open keeps no codec reference
}

TEST(ClipObject, FramesCountByDurationSoADroppedFrameCounts) {
  SyntheticClip synthetic;
  // Frame 2 has no bitstream but keeps its place in time. With 86400 = 24 * 3600 as the first
  // frame, frame 5 is therefore 01:00:00:05, just as if nothing had been dropped.
  synthetic.FrameCount(6).DropFrames({2}).Timecode({.first_frame = 86400});
  TestClip test(synthetic);
  ASSERT_TRUE(test.clip);
  std::uint64_t count = 0;
  EXPECT_EQ(test.clip->GetFrameCount(&count), S_OK);
  EXPECT_EQ(count, 6u);
  float rate = 0;
  EXPECT_EQ(test.clip->GetFrameRate(&rate), S_OK);
  EXPECT_NEAR(rate, 23.976f, 0.001f);
  Bstr timecode;
  EXPECT_EQ(test.clip->GetTimecodeForFrame(5, &timecode.text), S_OK);
  EXPECT_EQ(timecode.Utf8(), "01:00:00:05");
  // Frame indices start at 0, so with six frames index 6 is the first one out of range.
  EXPECT_EQ(test.clip->GetTimecodeForFrame(6, &timecode.text), E_INVALIDARG);
  std::uint32_t files = 0;
  EXPECT_EQ(test.clip->GetMulticardFileCount(&files), E_NOTIMPL);
  EXPECT_EQ(test.clip->IsMulticardFilePresent(0, nullptr), E_NOTIMPL);
  auto ex = test.As<IKestrixClipEx>(IID_IKestrixClipEx);
  std::uint64_t max = 0, size = 0;
  EXPECT_EQ(ex->GetMaxBitStreamSizeBytes(&max), S_OK);
  EXPECT_EQ(ex->GetBitStreamSizeBytes(0, &size), S_OK);
  // The reported sizes are larger than the stored bitstream: by 15 bytes for a single frame and by
  // a further 256 for the maximum. A bitstream of 1000 bytes would give 1015 and 1271.
  EXPECT_EQ(size, synthetic.FrameBitstream(0).size() + 15);
  EXPECT_EQ(max, 256 + synthetic.FrameBitstream(0).size() + 15);
  // A dropped frame is a valid index without a bitstream, so it gets an error of its own rather
  // than the E_INVALIDARG of an index past the end.
  EXPECT_EQ(ex->GetBitStreamSizeBytes(2, &size), E_UNEXPECTED);  // dropped
}

// An item of a fixed-width type that holds another number of bytes is
// listed; only its value, which no typed read gives, fails.
TEST(ClipObject, AnItemOfAnotherSizeIsListedAndOnlyItsValueFails) {
  SyntheticClip plain;
  plain.FrameCount(2).Metadata(KtrxMetadataKey::ToneCurveContrast, 0.5f);
  // The copy is taken before the odd items are added, so the two clips differ in those items alone
  // and the plain one can serve as the reference.
  SyntheticClip synthetic = plain;
  kestrix::test::AddOtherWidthItems(synthetic);
  TestClip reference(plain);
  TestClip test(synthetic);
  ASSERT_TRUE(test.clip);
  // Walks a clip's items and maps each key to the result of reading its value. A failing value
  // does not end the walk, which is what lets the odd items show up in the map.
  auto listed = [](TestClip& clip) {
    auto filtered = clip.As<IKestrixFilteredMetadata>(IID_IKestrixFilteredMetadata);
    IKestrixMetadataIterator* raw = nullptr;
    EXPECT_EQ(filtered->GetFilteredMetadataIterator(kestrixMetadataIteratorPublicAndPrivate, &raw), S_OK);
    ComRef<IKestrixMetadataIterator> it = ComRef<IKestrixMetadataIterator>::Adopt(raw);
    std::map<std::string, HRESULT> keys;
    for (Bstr key; it->GetKey(&key.text) == S_OK;) {
      Variant value;
      keys[key.Utf8()] = it->GetData(&value);
      // GetKey writes a new string into key.text in each round. It is freed here and the pointer
      // cleared, so that nothing later frees the same string again.
      SysFreeString(key.text);
      key.text = nullptr;
      if (it->Next() != S_OK) break;
    }
    return keys;
  };
  std::map<std::string, HRESULT> expected = listed(reference);
  // The expectation is the reference's list with the odd keys set to E_FAIL. Comparing whole maps
  // catches an item that is left out as well as a good item that starts to fail.
  for (const auto& item : kestrix::test::OtherWidthItems()) expected[GetClipMetadataKeyInfo(item.key).name] = E_FAIL;
  EXPECT_EQ(listed(test), expected);

  // Reading by key must agree with the iterator, for the good items as well as the odd ones.
  for (const auto& [name, result] : expected) {
    Bstr key(name);
    Variant value;
    EXPECT_EQ(test.clip->GetMetadata(key.text, &value), result) << name;
  }
  // The settings take every other key; the saturation stays as without its item.
  auto attributes = test.As<IKestrixClipProcessingAttributes>(IID_IKestrixClipProcessingAttributes);
  auto referenceAttributes = reference.As<IKestrixClipProcessingAttributes>(IID_IKestrixClipProcessingAttributes);
  // Contrast has a readable item in both clips, so its 0.5 must arrive. Saturation must equal the
  // reference's value, which shows that an unreadable item does not disturb the setting.
  for (KestrixClipProcessingAttribute attribute :
       {kestrixClipProcessingAttributeToneCurveContrast, kestrixClipProcessingAttributeToneCurveSaturation}) {
    Variant got, want;
    EXPECT_EQ(attributes->GetClipAttribute(attribute, &got), S_OK);
    EXPECT_EQ(referenceAttributes->GetClipAttribute(attribute, &want), S_OK);
    // The type is asserted before fltVal is read, because a VARIANT is a union and another type
    // would make the comparison meaningless.
    ASSERT_EQ(got.value.vt, VT_R4);
    EXPECT_EQ(got.value.fltVal, want.value.fltVal) << attribute;
  }
}

TEST(ClipObject, MetadataIteratorsFilterPrivateKeysAndEndCleanly) {
  SyntheticClip synthetic;
  synthetic.FrameCount(2).Metadata(KtrxMetadataKey::ReelName, std::string("A001"));
  TestClip test(synthetic);
  // Collects the keys that a filter lets through and then checks the finished iterator. The filter
  // is a plain number here so that 0, which selects nothing, can be passed too.
  auto names = [&](std::uint32_t filter) {
    auto filtered = test.As<IKestrixFilteredMetadata>(IID_IKestrixFilteredMetadata);
    IKestrixMetadataIterator* it = nullptr;
    EXPECT_EQ(filtered->GetFilteredMetadataIterator(static_cast<KestrixMetadataIteratorFilter>(filter), &it), S_OK);
    std::vector<std::string> keys;
    Bstr key;
    while (it->GetKey(&key.text) == S_OK) {
      keys.push_back(key.Utf8());
      SysFreeString(key.text);
      key.text = nullptr;
      // Next stops returning S_OK once the last item has been passed. With filter 0 the loop is
      // never entered, because the first GetKey already fails.
      if (it->Next() != S_OK) break;
    }
    // Past the end, or on an empty list, the key, the data and a further step must all fail
    // instead of repeating the last item.
    EXPECT_EQ(it->GetKey(&key.text), E_FAIL);
    Variant data;
    EXPECT_EQ(it->GetData(&data), E_FAIL);
    EXPECT_EQ(it->Next(), E_FAIL);
    // The iterator came as a raw pointer that holds a reference, so it is released by hand.
    it->Release();
    return keys;
  };
  const auto all = names(2);
  const auto pub = names(1);
  EXPECT_TRUE(names(0).empty());
  EXPECT_GT(all.size(), 0u);
  // Looks up the row of each listed key in the key table and checks that the row is not marked
  // private.
  for (const std::string& key : pub) {
    const auto& table = GetClipMetadataKeyTable();
    for (const auto& row : table) {
      if (key == row.name) {
        EXPECT_FALSE(row.isPrivate) << key;
      }
    }
  }
  EXPECT_NE(std::find(pub.begin(), pub.end(), "reel_name"), pub.end());
  Variant reel;
  Bstr key("reel_name");
  EXPECT_EQ(test.clip->GetMetadata(key.text, &reel), S_OK);
  ASSERT_EQ(reel.value.vt, VT_BSTR);
  Bstr missing("time_lapse_interval");
  Variant none;
  // A key without a value and a null key give the same E_INVALIDARG; a null place for the result
  // is told apart as E_POINTER.
  EXPECT_EQ(test.clip->GetMetadata(missing.text, &none), E_INVALIDARG);
  EXPECT_EQ(test.clip->GetMetadata(nullptr, &none), E_INVALIDARG);
  EXPECT_EQ(test.clip->GetMetadata(key.text, nullptr), E_POINTER);
}

TEST(ClipObject, SetMetadataChecksKeyAndVariantShape) {
  SyntheticClip synthetic;
  synthetic.FrameCount(2);
  TestClip test(synthetic);
  struct Case {
    const char* key;
    std::function<void(VARIANT*)> make;  // null: a null VARIANT pointer
    HRESULT expected;
  };
  // The cases run in order on one clip and their writes stay in effect. The last row clears the
  // B002 set by the third, and the checks after the loop rely on both that and the accepted gamma.
  // A wrong type gives E_INVALIDARG for reel_name, while safe_area answers a wrong shape, one
  // float instead of a pair, with E_FAIL. For tone_curve_contrast the type is right in both rows
  // and the value decides: 2.0 is refused and 1.5 accepted.
  const Case cases[] = {
      {"camera_type", [](VARIANT* v) { SetVariantText(v, "x"); }, E_INVALIDARG},
      {"no_such_key", [](VARIANT* v) { SetVariantText(v, "x"); }, E_INVALIDARG},
      {"reel_name", [](VARIANT* v) { SetVariantText(v, "B002"); }, S_OK},
      {"reel_name", [](VARIANT* v) { SetVariantU16(v, 3); }, E_INVALIDARG},
      {"safe_area", [](VARIANT* v) { const float one[] = {0.5f}; SetVariantFloat32Array(v, one, 1); }, E_FAIL},
      {"safe_area", [](VARIANT* v) { SetVariantFloat32(v, 0.5f); }, E_FAIL},
      {"safe_area", [](VARIANT* v) { SetVariantFloat32Pair(v, 0.9f, 0.8f); }, S_OK},
      {"tone_curve_contrast", [](VARIANT* v) { SetVariantFloat32(v, 2.0f); }, E_INVALIDARG},
      {"tone_curve_contrast", [](VARIANT* v) { SetVariantFloat32(v, 1.5f); }, S_OK},
      {"viewing_gamma", [](VARIANT* v) { SetVariantText(v, "No Such Gamma"); }, E_INVALIDARG},
      {"viewing_gamma", [](VARIANT* v) { SetVariantText(v, "Rec.709"); }, S_OK},
      {"reel_name", nullptr, S_OK},  // clears the sidecar value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Bstr key(c.key);
    Variant value;
    if (c.make) c.make(&value);
    EXPECT_EQ(test.clip->SetMetadata(key.text, c.make ? &value : nullptr), c.expected);
  }
  Bstr gamma("viewing_gamma");
  Variant read;
  EXPECT_EQ(test.clip->GetMetadata(gamma.text, &read), S_OK);
  EXPECT_EQ(std::u16string(read.value.bstrVal), u"Rec.709");
  // The written gamma must also be visible through the processing attributes, so a metadata write
  // has to reach both ways of reading it.
  auto attributes = test.As<IKestrixClipProcessingAttributes>(IID_IKestrixClipProcessingAttributes);
  Variant gammaAttribute;
  EXPECT_EQ(attributes->GetClipAttribute(kestrixClipProcessingAttributeGamma, &gammaAttribute), S_OK);
  EXPECT_EQ(std::u16string(gammaAttribute.value.bstrVal), u"Rec.709");
  Bstr reel("reel_name");
  Variant cleared;
  EXPECT_EQ(test.clip->GetMetadata(reel.text, &cleared), E_INVALIDARG);  // the clip itself has none
}

// A host that reads metadata from inside a sidecar report: the report comes
// with no clip lock held, whatever started the parse.
TEST(ClipObject, ACallbackMayReadTheClipInsideASidecarReport) {
  // Each round opens a fresh clip and touches it first in another way: 0 asks for an iterator, 1
  // reads a processing attribute and 2 writes a value. One shared clip would not do, since its
  // sidecar could already be parsed by the second round.
  for (int trigger = 0; trigger < 3; ++trigger) {
    SCOPED_TRACE(trigger);
    TempDirectory dir;
    const std::string path = dir.File("clip.ktrx");
    SyntheticClip synthetic;
    synthetic.FrameCount(2).Write(path);
    {
      std::FILE* sidecar = std::fopen(dir.File("clip.sidecar").c_str(), "w");
      // The unknown key is what raises a report; the valid reel_name gives the callback a value
      // that it can read successfully.
      std::fputs("{\n  \"reel_name\": \"R1\",\n  \"no_such_key\": 1\n}\n", sidecar);
      std::fclose(sidecar);
    }
    FakeClipCodec codec;
    int reentered = 0;
    // Set before the clip is opened, so that a report raised during the open would reach it too.
    // The read inside goes back into the same clip on the same thread, and would block if that
    // thread still held a lock the read needs.
    codec.onReport = [&](IKestrixClip* clip) {
      Bstr key("reel_name");
      Variant value;
      EXPECT_EQ(clip->GetMetadata(key.text, &value), S_OK);
      ++reentered;
    };
    ComRef<IKestrixClip> clip = OpenTestClip(codec, path);
    ASSERT_TRUE(clip);
    if (trigger == 0) {
      IKestrixMetadataIterator* it = nullptr;
      ASSERT_EQ(clip->GetMetadataIterator(&it), S_OK);
      it->Release();
    } else if (trigger == 1) {
      IKestrixClipProcessingAttributes* attributes = nullptr;
      clip->QueryInterface(IID_IKestrixClipProcessingAttributes, reinterpret_cast<void**>(&attributes));
      Variant gen;
      EXPECT_EQ(attributes->GetClipAttribute(kestrixClipProcessingAttributeColorScienceGen, &gen), S_OK);
      attributes->Release();
    } else {
      Bstr key("reel_name");
      Variant value;
      SetVariantText(&value, "R2");
      EXPECT_EQ(clip->SetMetadata(key.text, &value), S_OK);
    }
    EXPECT_GE(codec.reports.size(), 1u);
    // Together with the check above this proves that the callback ran: without at least one
    // report, 0 would equal 0 and the test would pass without having re-entered the clip.
    EXPECT_EQ(reentered, static_cast<int>(codec.reports.size()));
  }
}

TEST(ClipObject, MotionRangesAndOrientation) {
  SyntheticClip synthetic;
  synthetic.FrameCount(24).Gyroscope(200).Accelerometer(200);
  TestClip test(synthetic);
  auto gyro = test.As<IKestrixClipGyroscopeMotion>(IID_IKestrixClipGyroscopeMotion);
  float rate = 0;
  std::uint32_t count = 0, size = 0;
  EXPECT_EQ(gyro->GetSampleRate(&rate), S_OK);
  EXPECT_EQ(rate, 200.0f);
  EXPECT_EQ(gyro->GetSampleCount(&count), S_OK);
  EXPECT_EQ(count, synthetic.MotionSampleCount(0));
  EXPECT_EQ(gyro->GetSampleSize(&size), S_OK);
  EXPECT_EQ(size, 3u);
  // Three floats per sample, with room for the whole track, which the last case below reads at
  // once.
  std::vector<float> samples(3 * count);
  struct Case {
    std::uint64_t start;
    std::uint32_t count;
    HRESULT expected;
    std::uint32_t read;
  };
  // A count of 0 means the whole track, but just from start 0: {5, 0} is refused while {0, 0}
  // reads all samples. A range that runs past the end is refused as a whole, not shortened, as
  // {count - 1, 2} shows. The whole-track case must stay last, because the checks after the loop
  // expect its samples in the buffer and {count - 1, 1} puts the last sample at the front.
  const Case cases[] = {{count - 1, 1, S_OK, 1}, {5, 0, E_INVALIDARG, 0}, {count - 1, 2, E_INVALIDARG, 0},
                        {count, 1, E_INVALIDARG, 0}, {0, 0, S_OK, count}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    std::uint32_t read = 12345;
    EXPECT_EQ(gyro->GetSampleRange(c.start, c.count, samples.data(), &read), c.expected);
    // The number read is compared for successful calls alone; the 0 in the failing rows is a
    // filler.
    if (c.expected == S_OK) {
      EXPECT_EQ(read, c.read);
    }
  }
  EXPECT_EQ(samples[0], SyntheticClip::MotionSample(0, 0, 0));
  EXPECT_EQ(samples[3 * count - 1], SyntheticClip::MotionSample(0, count - 1, 2));
  // Orientation answers with four values per sample and the rate of 200 given to the other two
  // sensors, yet reading its samples is not implemented.
  auto orientation = test.As<IKestrixClipOrientationMotion>(IID_IKestrixClipOrientationMotion);
  EXPECT_EQ(orientation->GetSampleSize(&size), S_OK);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(orientation->GetSampleRate(&rate), S_OK);
  EXPECT_EQ(rate, 200.0f);
  std::uint32_t read = 0;
  EXPECT_EQ(orientation->GetSampleRange(0, 1, samples.data(), &read), E_NOTIMPL);
  // The motion objects' references are the clip's: the clip lives on them.
  IKestrixClip* raw = test.clip.Detach();
  // Detach has taken the reference out of test.clip, so this call gives it back exactly once, and
  // Release returns the number of references still held.
  EXPECT_EQ(raw->Release(), 2u);  // the gyroscope and orientation references remain
}

TEST(ClipObject, AClipWithoutMotionHasEmptyTracks) {
  SyntheticClip synthetic;
  synthetic.FrameCount(2);
  TestClip test(synthetic);
  auto accel = test.As<IKestrixClipAccelerometerMotion>(IID_IKestrixClipAccelerometerMotion);
  // Both values start at 1, so the zeros checked below must have been written by the calls.
  float rate = 1;
  std::uint32_t count = 1;
  EXPECT_EQ(accel->GetSampleRate(&rate), S_OK);
  EXPECT_EQ(accel->GetSampleCount(&count), S_OK);
  EXPECT_EQ(rate, 0.0f);
  EXPECT_EQ(count, 0u);
  float sample[3];
  std::uint32_t read = 0;
  // The same request for everything succeeds on a track with samples, but an empty track has
  // nothing to give and refuses it.
  EXPECT_EQ(accel->GetSampleRange(0, 0, sample, &read), E_INVALIDARG);
  auto orientation = test.As<IKestrixClipOrientationMotion>(IID_IKestrixClipOrientationMotion);
  EXPECT_EQ(orientation->GetSampleCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
}

TEST(ClipObject, ResolutionsAndDecodingDetailsFollowTheHeaderScale) {
  // Runs the same 1024 x 512 clip with a header that reduces the resolution by no step and by one
  // step.
  for (std::uint32_t reduction : {0u, 1u}) {
    SCOPED_TRACE(reduction);
    SyntheticClip synthetic;
    synthetic.FrameSize(1024, 512).FrameCount(2).Bitstream([reduction](std::uint64_t) {
      return kestrix::test::FrameHeaderBuilder().Frame(1024, 512).ResolutionReduction(reduction).Build();
    });
    TestClip test(synthetic);
    auto resolutions = test.As<IKestrixClipResolutions>(IID_IKestrixClipResolutions);
    std::uint32_t count = 0;
    EXPECT_EQ(resolutions->GetResolutionCount(&count), S_OK);
    // Full, half, quarter and eighth make four sizes. One step of reduction has already used up
    // the first halving, which leaves three.
    EXPECT_EQ(count, reduction == 0 ? 4u : 3u);
    std::uint32_t w0 = 0, h0 = 0, w = 0, h = 0;
    EXPECT_EQ(resolutions->GetResolution(0, &w0, &h0), S_OK);
    // An index past the end is answered with the last entry of the list: 7 gives entry 3 of four,
    // or entry 2 of three.
    EXPECT_EQ(resolutions->GetResolution(7, &w, &h), S_OK);
    std::uint32_t lastW = 0, lastH = 0;
    resolutions->GetResolution(count - 1, &lastW, &lastH);
    EXPECT_EQ(w, lastW);
    EXPECT_EQ(resolutions->GetClosestResolutionForScale(static_cast<KestrixResolutionScale>(0x12345678), &w, &h),
              E_INVALIDARG);
    KestrixResolutionScale scale{};
    // No listed size is as small as 1 x 1, so the smallest scale is the closest. The third
    // argument chooses between the upright and the upside-down form of that scale.
    EXPECT_EQ(resolutions->GetClosestScaleForResolution(1, 1, 1, &scale), S_OK);
    EXPECT_EQ(scale, kestrixResolutionScaleEighthUpsideDown);
    EXPECT_EQ(resolutions->GetClosestScaleForResolution(1, 1, 0, &scale), S_OK);
    EXPECT_EQ(scale, kestrixResolutionScaleEighth);
    // The first listed size maps to full scale in both rounds, so scales count from what the clip
    // offers and not from the size before the reduction.
    EXPECT_EQ(resolutions->GetClosestScaleForResolution(w0, h0, 0, &scale), S_OK);
    EXPECT_EQ(scale, kestrixResolutionScaleFull);
    std::uint32_t width = 0;
    EXPECT_EQ(test.clip->GetWidth(&width), S_OK);
    EXPECT_EQ(width, w0);

    auto details = test.As<IKestrixDecodingDetails>(IID_IKestrixDecodingDetails);
    KestrixResolutionScale effective{};
    struct Case {
      KestrixResolutionScale requested;
      KestrixResolutionScale withoutReduction;
      KestrixResolutionScale withOneStep;
    };
    // A step of reduction moves the request one scale down: full becomes half and half becomes
    // quarter. Eighth has nothing below it and stays, and an upside-down request remains upside
    // down.
    const Case cases[] = {
        {kestrixResolutionScaleFull, kestrixResolutionScaleFull, kestrixResolutionScaleHalf},
        {kestrixResolutionScaleHalf, kestrixResolutionScaleHalf, kestrixResolutionScaleQuarter},
        {kestrixResolutionScaleHalfUpsideDown, kestrixResolutionScaleHalfUpsideDown,
         kestrixResolutionScaleQuarterUpsideDown},
        {kestrixResolutionScaleEighth, kestrixResolutionScaleEighth, kestrixResolutionScaleEighth},
        {kestrixResolutionScaleQuarterUpsideDown, kestrixResolutionScaleQuarterUpsideDown,
         kestrixResolutionScaleEighthUpsideDown},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(details->GetEffectiveScale(c.requested, &effective), S_OK);
      EXPECT_EQ(effective, reduction == 0 ? c.withoutReduction : c.withOneStep) << c.requested;
    }
    std::uint32_t block = 0, full = 0;
    // The value 7 is accepted and answered like full scale, in contrast to
    // GetClosestResolutionForScale, which refuses the unknown scale above.
    EXPECT_EQ(details->GetLumaBlockSize(static_cast<KestrixResolutionScale>(7), &block), S_OK);
    EXPECT_EQ(details->GetLumaBlockSize(kestrixResolutionScaleFull, &full), S_OK);
    EXPECT_EQ(block, full);
    // One halving of the picture also halves the luma block, from 8 to 4.
    EXPECT_EQ(full, reduction == 0 ? 8u : 4u);
  }
}

// A clip that starts with frames without a sample (an empty edit) takes its
// size from the first frame that has a bitstream.
TEST(ClipObject, ResolutionsComeFromTheFirstFrameWithABitstream) {
  // The rows give the frame count, the dropped frames and the number of cards. With two cards the
  // first bitstream can lie on the second card, as when frame 0 alone is dropped, so both layouts
  // are covered.
  const kestrix::test::DroppedFramesClip cases[] = {
      {"frame 0 dropped", 3, {0}, 1},
      {"frames 0 to 2 dropped", 6, {0, 1, 2}, 1},
      {"frame 0 of two cards dropped", 6, {0}, 2},
      {"frames 0 and 1 of two cards dropped", 6, {0, 1}, 2},
  };
  auto listOf = [](TestClip& test) {
    auto resolutions = test.As<IKestrixClipResolutions>(IID_IKestrixClipResolutions);
    std::uint32_t count = 0;
    EXPECT_EQ(resolutions->GetResolutionCount(&count), S_OK);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t w = 0, h = 0;
      EXPECT_EQ(resolutions->GetResolution(i, &w, &h), S_OK);
      list.emplace_back(w, h);
    }
    return list;
  };
  for (const kestrix::test::DroppedFramesClip& c : cases) {
    SCOPED_TRACE(c.name);
    const SyntheticClip synthetic = c.Make();
    SyntheticClip whole = synthetic;
    // The reference is the same clip with an empty drop list, so its sizes come from frame 0.
    whole.DropFrames({});
    TestClip reference(whole);
    TestClip test(synthetic);
    ASSERT_TRUE(test.clip);
    const auto expected = listOf(reference);
    // Guards the comparison, since two empty lists would also be equal, and makes expected[0]
    // below valid to read.
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(listOf(test), expected);
    std::uint32_t width = 0, height = 0;
    EXPECT_EQ(test.clip->GetWidth(&width), S_OK);
    EXPECT_EQ(test.clip->GetHeight(&height), S_OK);
    EXPECT_EQ(std::make_pair(width, height), expected[0]);
    auto details = test.As<IKestrixDecodingDetails>(IID_IKestrixDecodingDetails);
    std::uint32_t block = 0;
    EXPECT_EQ(details->GetLumaBlockSize(kestrixResolutionScaleFull, &block), S_OK);
    EXPECT_EQ(block, 8u);
  }

  // Without any frame that has a sample the clip does not open at all.
  SyntheticClip none;
  none.FrameCount(3).DropFrames({0, 1, 2});
  TestClip test(none);
  EXPECT_FALSE(test.clip);
}

TEST(ClipObject, AudioOfAClipWithAndWithoutATrack) {
  SyntheticClip none;
  none.FrameCount(2);
  TestClip silent(none);
  auto audio = silent.As<IKestrixClipAudio>(IID_IKestrixClipAudio);
  // The nines make sure that the zeros found below were written by the calls and were not there
  // from the start.
  std::uint32_t depth = 9, channels = 9, rate = 9;
  std::uint64_t count = 9, samples = 9, bytes = 9;
  EXPECT_EQ(audio->GetAudioBitDepth(&depth), S_OK);
  EXPECT_EQ(audio->GetAudioChannelCount(&channels), S_OK);
  EXPECT_EQ(audio->GetAudioSampleRate(&rate), S_OK);
  EXPECT_EQ(audio->GetAudioSampleCount(&count), S_OK);
  EXPECT_EQ(depth + channels + rate + count, 0u);
  char buffer[64];
  // Reading from a clip without audio is no error but an empty read, so a host's read loop simply
  // ends.
  EXPECT_EQ(audio->GetAudioSamples(0, buffer, sizeof buffer, 10, &samples, &bytes), S_OK);
  EXPECT_EQ(samples + bytes, 0u);

  SyntheticClip withAudio;
  withAudio.FrameCount(24).Audio({.bits = 24, .channels = 2});
  TestClip loud(withAudio);
  auto track = loud.As<IKestrixClipAudio>(IID_IKestrixClipAudio);
  EXPECT_EQ(track->GetAudioSampleCount(&count), S_OK);
  EXPECT_EQ(count, withAudio.AudioSampleFrames());
  std::vector<std::uint8_t> pcm(600);  // 100 sample frames of 6 bytes; ask for more
  // The request is for 1000 sample frames but the buffer holds 600 / 6 = 100, so the size of the
  // buffer has to limit the read. The byte count must also match whole sample frames.
  EXPECT_EQ(track->GetAudioSamples(10, pcm.data(), pcm.size(), 1000, &samples, &bytes), S_OK);
  EXPECT_LE(bytes, pcm.size());
  EXPECT_EQ(bytes, samples * 6);
}

// A host reads until nothing comes back: the last sample frames come once,
// and at or past the end nothing is read.
TEST(ClipObject, AudioReadsEndWithTheLastSampleFrame) {
  struct Case {
    SyntheticAudio audio;
    std::uint64_t frames;
  };
  // The rows differ in sample width and channel count, so a sample frame takes 4, 3 and 16 bytes
  // in turn.
  const Case cases[] = {
      {{.bits = 16, .channels = 2, .sample_rate = 48000}, 24},
      {{.bits = 24, .channels = 1, .sample_rate = 48000}, 7},
      {{.bits = 32, .channels = 4, .sample_rate = 44100}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.audio.bits << " bits, " << c.audio.channels << " channels");
    SyntheticClip synthetic;
    synthetic.FrameCount(c.frames).Audio(c.audio);
    TestClip test(synthetic);
    auto audio = test.As<IKestrixClipAudio>(IID_IKestrixClipAudio);
    std::uint64_t count = 0;
    ASSERT_EQ(audio->GetAudioSampleCount(&count), S_OK);
    // The read below starts at count - 2, which would wrap around to a huge index on a shorter
    // track.
    ASSERT_GT(count, 2u);
    const std::uint64_t frameBytes = c.audio.channels * c.audio.bits / 8;
    std::vector<std::uint8_t> pcm(64 * frameBytes, 0xEE);
    std::uint64_t samples = 9, bytes = 9;
    // The buffer has room for all 64 sample frames asked for, so it is the end of the track that
    // cuts the read down to two.
    EXPECT_EQ(audio->GetAudioSamples(count - 2, pcm.data(), pcm.size(), 64, &samples, &bytes), S_OK);
    EXPECT_EQ(samples, 2u);
    EXPECT_EQ(bytes, 2 * frameBytes);
    for (std::uint64_t n = 0; n < 2; ++n) {
      for (std::uint32_t channel = 0; channel < c.audio.channels; ++channel) {
        std::int64_t value = 0;
        // Samples are interleaved by channel: with 16 bits and two channels, sample frame 1 of
        // channel 1 starts at byte (1 * 2 + 1) * 2 = 6.
        const std::uint8_t* at = pcm.data() + (n * c.audio.channels + channel) * (c.audio.bits / 8);
        // Puts the sample together with the lowest byte first: 0x34 followed by 0x12 gives 0x1234.
        for (std::uint32_t b = 0; b < c.audio.bits / 8; ++b) value |= std::int64_t{at[b]} << (8 * b);
        const std::int64_t expected = SyntheticClip::AudioSample(c.audio.bits, count - 2 + n, channel);
        // The value built from bytes has no sign extension, so the expected sample is masked to
        // its width: -1 at 16 bits is compared as 0xFFFF. The shift is done in 64 bits because a
        // width of 32 would overflow a 32-bit one.
        EXPECT_EQ(value, expected & ((std::int64_t{1} << c.audio.bits) - 1)) << "sample " << n;
      }
    }
    for (std::uint64_t index : {count, count + 1, count + 1000}) {
      // Reset in each round, as the zeros from the previous index would otherwise hide a call that
      // writes nothing.
      samples = 9, bytes = 9;
      EXPECT_EQ(audio->GetAudioSamples(index, pcm.data(), pcm.size(), 64, &samples, &bytes), S_OK);
      EXPECT_EQ(samples, 0u) << "from " << index;
      EXPECT_EQ(bytes, 0u) << "from " << index;
    }
  }
}

}  // namespace
}  // namespace kestrix::api::test

namespace kestrix::api::test {
namespace {

// A multi-card open reads the sidecar before the clip is complete: its
// problems reach the host once the open succeeded, and each only once.
TEST(ClipObject, AMultiCardClipReportsEachSidecarProblemOnce) {
  TempDirectory dir;
  const std::string path = dir.File("clip.ktrx");
  SyntheticClip synthetic;
  synthetic.Cards(2).FrameCount(4).Write(path);
  {
    std::FILE* sidecar = std::fopen(dir.File("clip.sidecar").c_str(), "w");
    // The unknown key is the problem to be reported; reel_name is valid and is read back further
    // down.
    std::fputs("{\n  \"no_such_key\": 1,\n  \"reel_name\": \"R1\"\n}\n", sidecar);
    std::fclose(sidecar);
  }
  FakeClipCodec codec;
  std::vector<IKestrixClip*> reportedClips;
  // The reports may come before OpenTestClip has returned, when clip is still empty, so the
  // pointers are collected here and compared after the open.
  codec.onReport = [&](IKestrixClip* clip) { reportedClips.push_back(clip); };
  ComRef<IKestrixClip> clip = OpenTestClip(codec, path);
  ASSERT_TRUE(clip);
  const std::size_t atOpen = codec.reports.size();
  EXPECT_GE(atOpen, 1u);
  // The object named in a report must be the very clip that the host receives, not one used on the
  // way while opening.
  for (IKestrixClip* reported : reportedClips) EXPECT_EQ(reported, clip.Get());
  IKestrixMetadataIterator* it = nullptr;
  // Listing the items and reading a value both need the sidecar, so a second parse that reported
  // again would show up in the count below.
  ASSERT_EQ(clip->GetMetadataIterator(&it), S_OK);
  it->Release();
  Bstr key("reel_name");
  Variant value;
  EXPECT_EQ(clip->GetMetadata(key.text, &value), S_OK);
  EXPECT_EQ(codec.reports.size(), atOpen);  // not again
  std::vector<RecordedReport> unique(codec.reports);
  // Sorting by line and text brings equal reports next to each other, which is what adjacent_find
  // needs to discover a repeat. A copy is sorted, so the recorded order stays as it was.
  std::sort(unique.begin(), unique.end(), [](const RecordedReport& a, const RecordedReport& b) {
    return std::tie(a.line, a.text) < std::tie(b.line, b.text);
  });
  EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end());
}

}  // namespace
}  // namespace kestrix::api::test
