// Frames: metadata, format and scale, frame processing attributes on both
// holders, the FrameState of a request and the decode-and-process job.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/frame.h"
#include "api/post_3d_lut.h"
#include "clip_test_support.h"
#include "jobs/decode_geometry.h"
#include "platform/memory.h"
#include "sidecar/lut3d_data.h"
#include "support/frame_header_builder.h"

namespace kestrix::api::test {
namespace {

// Describes a four-frame clip of 1024 by 512 pixels whose bitstream callback ignores the frame
// index, so every frame carries the same header. reduction is written into that header as its
// resolution reduction; the request test passes 0 and 1 to compare an unreduced stream with a
// reduced one.
SyntheticClip FrameClip(std::uint32_t reduction = 0) {
  SyntheticClip synthetic;
  synthetic.FrameSize(1024, 512).FrameCount(4).Bitstream([reduction](std::uint64_t) {
    return kestrix::test::FrameHeaderBuilder().Frame(1024, 512).ResolutionReduction(reduction).Build();
  });
  return synthetic;
}

TEST(FrameObject, DefaultsScalesAndFormats) {
  TestClip test(FrameClip());
  ComRef<Frame> frame = ReadTestFrame(test.Object(), 1);
  KestrixResourceFormat format{};
  KestrixResolutionScale scale{};
  EXPECT_EQ(frame->GetResourceFormat(&format), S_OK);
  EXPECT_EQ(format, kestrixResourceFormatRGBAU8);
  EXPECT_EQ(frame->GetResolutionScale(&scale), S_OK);
  EXPECT_EQ(scale, kestrixResolutionScaleFull);
  // Each cast feeds a setter a value from the other enumeration. Both must be refused as invalid
  // arguments, so a caller who mixes up format and scale gets an error and not a changed frame.
  EXPECT_EQ(frame->SetResourceFormat(static_cast<KestrixResourceFormat>(kestrixResolutionScaleHalf)), E_INVALIDARG);
  EXPECT_EQ(frame->SetResolutionScale(static_cast<KestrixResolutionScale>(kestrixResourceFormatRGBAU8)), E_INVALIDARG);
  EXPECT_EQ(frame->SetResolutionScale(kestrixResolutionScaleQuarterUpsideDown), S_OK);
  EXPECT_EQ(frame->GetResolutionScale(&scale), S_OK);
  EXPECT_EQ(scale, kestrixResolutionScaleQuarterUpsideDown);
  float rate = 0;
  // The frame gives the rate as one float, while the metadata iterator in the next test gives
  // sensor_rate as an array of two elements.
  EXPECT_EQ(frame->GetSensorRate(&rate), S_OK);
  EXPECT_NEAR(rate, 23.976f, 0.001f);
  std::uint64_t index = 0;
  EXPECT_EQ(frame->GetFrameIndex(&index), S_OK);
  EXPECT_EQ(index, 1u);
  IKestrixClip* clip = nullptr;
  // The query on the frame must return the very clip object the frame was read from, which the
  // pointer comparison checks. The successful query also adds a reference, so the clip has to be
  // released here.
  EXPECT_EQ(frame->QueryInterface(IID_IKestrixClip, reinterpret_cast<void**>(&clip)), S_OK);
  EXPECT_EQ(clip, test.clip.Get());
  clip->Release();
}

TEST(FrameObject, MetadataIteratorListsTheThirteenKeysAndEditsGoToTheSidecar) {
  TestClip test(FrameClip());
  ComRef<Frame> frame = ReadTestFrame(test.Object(), 0);
  IKestrixMetadataIterator* it = nullptr;
  ASSERT_EQ(frame->GetMetadataIterator(&it), S_OK);
  int keys = 0;
  // The key is read before any call to Next, because a fresh iterator already stands on its first
  // entry.
  Bstr first;
  it->GetKey(&first.text);
  EXPECT_EQ(first.Utf8(), "sensor_rate");
  Variant rate;
  EXPECT_EQ(it->GetData(&rate), S_OK);
  EXPECT_EQ(rate.value.vt, VT_SAFEARRAY);
  EXPECT_EQ(rate.value.parray->rgsabound[0].cElements, 2u);
  // The first entry must be counted before Next moves away from it, hence a do loop. With 13 keys,
  // Next succeeds 12 times and its 13th call ends the loop; a plain while loop would arrive at 12.
  do ++keys;
  while (it->Next() == S_OK);
  it->Release();
  EXPECT_EQ(keys, 13);

  // Each case makes its own VARIANT and names the result of setting it. The codes keep two
  // refusals apart: E_INVALIDARG for a value of the wrong VARIANT type, and E_FAIL for a value of
  // the right type that is not allowed or a key that cannot be edited.
  struct Case {
    const char* key;
    std::function<void(VARIANT*)> make;
    HRESULT expected;
  };
  const Case cases[] = {
      {"iso", [](VARIANT* v) { SetVariantU32(v, 7); }, E_FAIL},          // not an ISO of the camera
      {"iso", [](VARIANT* v) { SetVariantU16(v, 800); }, E_INVALIDARG},  // wrong VARIANT type
      {"sensor_rate", [](VARIANT* v) { SetVariantU32(v, 1); }, E_FAIL},  // not editable
      {"exposure", [](VARIANT* v) { SetVariantFloat32(v, 1.5f); }, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Bstr key(c.key);
    Variant value;
    c.make(&value);
    EXPECT_EQ(frame->SetMetadata(key.text, &value), c.expected);
  }
  Bstr exposure("exposure");
  Variant read;
  EXPECT_EQ(frame->GetMetadata(exposure.text, &read), S_OK);
  // This is the value written by the last case of the loop. It was set through the metadata key
  // and must be read back through the same key on the same frame object.
  EXPECT_EQ(read.value.fltVal, 1.5f);
  Bstr absent("no_such_key");
  EXPECT_EQ(frame->GetMetadata(absent.text, &read), E_FAIL);
  // Visible to a later frame object of the same index; the own record and
  // the sensor rate are unchanged.
  ComRef<Frame> again = ReadTestFrame(test.Object(), 0);
  // The edit went in under the metadata key "exposure" and is read here as a processing attribute
  // of a second frame object, so both ways of naming the exposure must lead to the same stored
  // value.
  Variant attribute;
  EXPECT_EQ(again->GetFrameAttribute(kestrixFrameProcessingAttributeExposure, &attribute), S_OK);
  EXPECT_EQ(attribute.value.fltVal, 1.5f);
}

// Runs the same kind of edit on a detached clone and on the frame itself, because the two do not
// answer alike. ISO 7 as a U32 is E_INVALIDARG on the clone but E_FAIL on the frame, while ISO 800
// as a U16 has the wrong type and is E_INVALIDARG on both.
TEST(FrameObject, FrameAttributesOnBothHolders) {
  TestClip test(FrameClip());
  ComRef<Frame> frame = ReadTestFrame(test.Object(), 0);
  IKestrixFrameProcessingAttributes* clone = nullptr;
  ASSERT_EQ(frame->CloneFrameProcessingAttributes(&clone), S_OK);
  struct Case {
    KestrixFrameProcessingAttribute attribute;
    std::function<void(VARIANT*)> make;
    HRESULT onClone;
  };
  // The cases sit on the edges of the ranges, which include their end values: kelvin from 2000 to
  // 50000, tint down to -150 and exposure up to 5.0. They run in this order on one clone, so each
  // accepted value stays in place for the later cases and for the record read afterwards. Analog
  // gain is refused even with a plain value of 1.0.
  const Case cases[] = {
      {kestrixFrameProcessingAttributeWhiteBalanceKelvin, [](VARIANT* v) { SetVariantU32(v, 2000); }, S_OK},
      {kestrixFrameProcessingAttributeWhiteBalanceKelvin, [](VARIANT* v) { SetVariantU32(v, 50000); }, S_OK},
      {kestrixFrameProcessingAttributeWhiteBalanceKelvin, [](VARIANT* v) { SetVariantU32(v, 1999); }, E_INVALIDARG},
      {kestrixFrameProcessingAttributeWhiteBalanceKelvin, [](VARIANT* v) { SetVariantU32(v, 50001); }, E_INVALIDARG},
      {kestrixFrameProcessingAttributeWhiteBalanceTint, [](VARIANT* v) { SetVariantS16(v, -150); }, S_OK},
      {kestrixFrameProcessingAttributeWhiteBalanceTint, [](VARIANT* v) { SetVariantS16(v, -151); }, E_INVALIDARG},
      {kestrixFrameProcessingAttributeExposure, [](VARIANT* v) { SetVariantFloat32(v, 5.0f); }, S_OK},
      {kestrixFrameProcessingAttributeExposure, [](VARIANT* v) { SetVariantFloat32(v, 5.01f); }, E_INVALIDARG},
      {kestrixFrameProcessingAttributeISO, [](VARIANT* v) { SetVariantU16(v, 800); }, E_INVALIDARG},
      {kestrixFrameProcessingAttributeISO, [](VARIANT* v) { SetVariantU32(v, 7); }, E_INVALIDARG},
      {kestrixFrameProcessingAttributeAnalogGain, [](VARIANT* v) { SetVariantFloat32(v, 1.0f); }, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    Variant value;
    c.make(&value);
    EXPECT_EQ(clone->SetFrameAttribute(c.attribute, &value), c.onClone) << c.attribute;
  }
  Variant iso;
  SetVariantU32(&iso, 7);
  EXPECT_EQ(frame->SetFrameAttribute(kestrixFrameProcessingAttributeISO, &iso), E_FAIL);
  SetVariantU16(&iso, 800);
  EXPECT_EQ(frame->SetFrameAttribute(kestrixFrameProcessingAttributeISO, &iso), E_INVALIDARG);
  PerFrameMetadataRecord record{};
  // This query is unlike a normal one: the output argument is the address of a whole record, and
  // the call fills that record instead of storing an interface pointer. The caller must therefore
  // provide room for a full PerFrameMetadataRecord, and there is nothing to release for it.
  EXPECT_EQ(clone->QueryInterface(IID_IKestrixFrameProcessingAttributesKtrxMetadata, reinterpret_cast<void**>(&record)),
            S_OK);
  // 50000 was the last kelvin value accepted; 1999 and 50001 came later and were refused, so a
  // refused edit must leave the record as it was. In the same way the exposure is still 5.0 after
  // the refused 5.01.
  EXPECT_EQ(record.whiteBalanceKelvin, 50000u);
  EXPECT_EQ(record.exposure, 5.0f);
  clone->Release();

  // A record whose analog gain is 0 reads as unexpected.
  ComRef<Frame> zero = Frame::Create(test.Object());
  PerFrameMetadataRecord noGain = DefaultPerFrameMetadataRecord();
  // The frame is filled by hand as index 3 with a null bitstream of length 0. That is enough here,
  // because attributes are answered from the record alone.
  zero->Assign(3, noGain, nullptr, 0, false, false);
  Variant gain;
  EXPECT_EQ(zero->GetFrameAttribute(kestrixFrameProcessingAttributeAnalogGain, &gain), E_UNEXPECTED);
}

// Follows one request from the frame, through both attribute holders, into the FrameState the fake
// codec keeps. No job is submitted: the checks concern only what the codec was handed when the job
// was created.
TEST(FrameObject, FrameStateOfARequestFollowsTheParts) {
  for (std::uint32_t reduction : {0u, 1u}) {
    SCOPED_TRACE(reduction);
    TestClip test(FrameClip(reduction));
    ComRef<Frame> frame = ReadTestFrame(test.Object(), 2);
    ASSERT_EQ(frame->SetResolutionScale(kestrixResolutionScaleQuarterUpsideDown), S_OK);
    ASSERT_EQ(frame->SetResourceFormat(kestrixResourceFormatRGBF32Planar), S_OK);
    IKestrixClipProcessingAttributes* clipAttributes = nullptr;
    ASSERT_EQ(test.clip->CloneClipProcessingAttributes(&clipAttributes), S_OK);
    // Contrast is changed only on the cloned clip attributes and kelvin only on the cloned frame
    // attributes. Each value found in the state later therefore shows which holder it was taken
    // from.
    Variant contrast;
    SetVariantFloat32(&contrast, 1.25f);
    ASSERT_EQ(clipAttributes->SetClipAttribute(kestrixClipProcessingAttributeToneCurveContrast, &contrast), S_OK);
    IKestrixFrameProcessingAttributes* frameAttributes = nullptr;
    ASSERT_EQ(frame->CloneFrameProcessingAttributes(&frameAttributes), S_OK);
    Variant kelvin;
    SetVariantU32(&kelvin, 3200);
    ASSERT_EQ(frameAttributes->SetFrameAttribute(kestrixFrameProcessingAttributeWhiteBalanceKelvin, &kelvin), S_OK);

    IKestrixJob* job = nullptr;
    ASSERT_EQ(frame->CreateJobDecodeAndProcessFrame(clipAttributes, frameAttributes, &job), S_OK);
    // This is a reference to the codec's own lastState, which the next request overwrites. Checks
    // on the first request have to come before the second call to CreateJobDecodeAndProcessFrame.
    const FrameState& state = test.codec.lastState;
    EXPECT_EQ(state.tag, FrameStateTag);
    EXPECT_EQ(state.allowedJobFlags, test.codec.jobFlags);
    EXPECT_EQ(test.codec.lastFlags, test.codec.jobFlags);
    EXPECT_EQ(test.codec.lastMode, 0u);
    // One resolution scale, quarter upside down, is split into two fields of the state: the flip
    // here and the scale index below.
    EXPECT_EQ(state.flip, 1u);
    // The index depends on the stream as well as on the requested scale. Asking for a quarter
    // gives index 2 when the reduction is 0, and 3 when the header already carries a reduction of
    // 1.
    EXPECT_EQ(state.scaleIndex, reduction == 0 ? 2u : 3u);
    EXPECT_EQ(state.resourceFormat, kestrixResourceFormatRGBF32Planar);
    EXPECT_EQ(state.header.frameWidth, 1024u);
    EXPECT_EQ(state.post3DLutSize, 0u);
    EXPECT_EQ(state.post3DLutSizeBytes, 0u);
    EXPECT_EQ(state.colourSetupKey.toneCurveContrast, 1.25f);     // from the clip holder
    EXPECT_EQ(state.colourSetupKey.whiteBalanceKelvin, 3200u);    // from the frame holder
    EXPECT_EQ(state.colourSetupKey.gamutCompressionEnable, -1);
    EXPECT_EQ(state.colourSetupKey.colorScienceGen, 5);
    EXPECT_EQ(std::memcmp(state.colourSetupKey.reserved, "\0\0", 2), 0);
    // The expected sizes are worked out again from the clip's own crop setting and the header in
    // the state, so the test holds for whatever crop the clip starts with.
    const ClipProcessingSettings settings = test.Object().SnapshotSettings();
    const CropRect requested{std::uint32_t(settings.cropRect.x), std::uint32_t(settings.cropRect.y),
                             std::uint32_t(settings.cropRect.width), std::uint32_t(settings.cropRect.height)};
    // Index 2, the requested quarter scale, is passed for both reductions. The result carries a
    // scale index of its own, and it is that one, not the 2, that goes into the buffer size
    // calculation.
    const ScaledCrop crop = GetScaledCropRect(state.header, requested, 2);
    EXPECT_EQ(state.cropRect[2], crop.rect.width);
    const FrameBufferSizes sizes =
        GetFrameBufferSizes(state.header, state.allowedJobFlags, crop.scaleIndex, state.resourceFormat, crop.rect);
    EXPECT_EQ(state.decodedSizeBytes, sizes.decodedBytes);
    EXPECT_EQ(state.processedSizeBytes, sizes.processedBytes);
    EXPECT_EQ(state.processedWidth, sizes.processedWidth);
    // The codec gets the frame's bitstream marked as borrowed, so the job does not take over its
    // ownership.
    EXPECT_EQ(test.codec.lastBitstream.ownership, JobBufferOwnership::Borrowed);
    clipAttributes->Release();
    frameAttributes->Release();

    // Without attribute objects: the clip's and the frame's own.
    ASSERT_EQ(frame->CreateJobDecodeAndProcessFrame(nullptr, nullptr, &job), S_OK);
    // Contrast is back at 1.0 and kelvin at the value in the record of frame 2. The 1.25 and 3200
    // from the first request lived only in the clones and must not have reached the clip or the
    // frame.
    EXPECT_EQ(test.codec.lastState.colourSetupKey.toneCurveContrast, 1.0f);
    EXPECT_EQ(test.codec.lastState.colourSetupKey.whiteBalanceKelvin,
              SyntheticClip::DefaultRecord(2).whiteBalanceKelvin);
    std::uint32_t width = 0, height = 0, listed = 0;
    ASSERT_EQ(frame->SetResolutionScale(kestrixResolutionScaleHalf), S_OK);
    EXPECT_EQ(frame->GetProcessedImageResolution(&width, &height), S_OK);
    auto resolutions = test.As<IKestrixClipResolutions>(IID_IKestrixClipResolutions);
    // A null height is accepted when the caller wants only the width.
    EXPECT_EQ(resolutions->GetResolution(1, &listed, nullptr), S_OK);
    // Entry 1 of the clip's list is compared with the half scale image only for the unreduced
    // stream. With a reduction of 1 the two calls just have to succeed.
    if (reduction == 0) {
      EXPECT_EQ(width, listed);
    }
  }
}

TEST(FrameObject, TheStateTakesItsLutFromTheSettingsItWasSizedFrom) {
  TestClip test(FrameClip());
  ComRef<Frame> frame = ReadTestFrame(test.Object(), 0);
  IKestrixClipProcessingAttributes* clipAttributes = nullptr;
  ASSERT_EQ(test.clip->CloneClipProcessingAttributes(&clipAttributes), S_OK);
  // A lattice with 9 points along each edge has 9 * 9 * 9 = 729 entries of three floats, so the
  // array holds 2187 floats and agrees with the size of 9 set below.
  std::vector<float> lattice(Lut3DEntryCount(9) * 3, 0.5f);
  Variant name, title, size, data, mode;
  SetVariantText(&name, "n");
  SetVariantText(&title, "t");
  SetVariantU16(&size, 9);
  SetVariantFloat32Array(&data, lattice.data(), lattice.size());
  clipAttributes->SetClipAttribute(kestrixClipProcessingAttributeSidecarPost3DLUTName, &name);
  clipAttributes->SetClipAttribute(kestrixClipProcessingAttributeSidecarPost3DLUTTitle, &title);
  clipAttributes->SetClipAttribute(kestrixClipProcessingAttributeSidecarPost3DLUTSize, &size);
  ASSERT_EQ(clipAttributes->SetClipAttribute(kestrixClipProcessingAttributeSidecarPost3DLUTData, &data), S_OK);
  IKestrixJob* job = nullptr;
  // Mode Disabled: no LUT even though one exists.
  ASSERT_EQ(frame->CreateJobDecodeAndProcessFrame(clipAttributes, nullptr, &job), S_OK);
  EXPECT_EQ(test.codec.lastState.post3DLutSize, 0u);
  EXPECT_EQ(test.codec.lastLut, nullptr);
  // Only the mode changes between the two requests. The LUT stored in the same attribute object
  // was there before, so its appearance in the second state is due to the mode alone.
  SetVariantText(&mode, "Sidecar");
  ASSERT_EQ(clipAttributes->SetClipAttribute(kestrixClipProcessingAttributePost3DLUTMode, &mode), S_OK);
  ASSERT_EQ(frame->CreateJobDecodeAndProcessFrame(clipAttributes, nullptr, &job), S_OK);
  EXPECT_EQ(test.codec.lastState.post3DLutSize, 9u);
  // The state holds the size of the allocation, not of the data. For 9 points the data takes 729 *
  // 12 = 8748 bytes, which becomes 12288 with pages of 4096 bytes.
  EXPECT_EQ(test.codec.lastState.post3DLutSizeBytes, platform::RoundUpToPage(Lut3DDataBytes(9)));
  ASSERT_NE(test.codec.lastLut, nullptr);
  std::uint32_t points = 0;
  // The object given to the codec must have as many points as the state announces, since the
  // buffer was sized from the state.
  test.codec.lastLut->GetSize(&points);
  EXPECT_EQ(points, 9u);
  clipAttributes->Release();
}

TEST(FrameObject, AFrameWithoutAValidatedBitstreamHasNoRequest) {
  TestClip test(FrameClip());
  ComRef<Frame> frame = Frame::Create(test.Object());
  alignas(8) std::uint8_t sixteen[16] = {};
  // The pointer is not null but the length is 0, so a test for null alone would not stop this
  // frame.
  frame->Assign(0, DefaultPerFrameMetadataRecord(), sixteen, 0, false, false);
  // size starts at 9 so that the 0 expected below proves the call wrote its output.
  std::uint32_t width = 0, height = 0, size = 9;
  EXPECT_EQ(frame->GetProcessedImageResolution(&width, &height), E_FAIL);
  IKestrixJob* job = nullptr;
  EXPECT_EQ(frame->CreateJobDecodeAndProcessFrame(nullptr, nullptr, &job), E_FAIL);
  EXPECT_EQ(frame->GetBitStreamSizeBytes(&size), S_OK);
  EXPECT_EQ(size, 0u);
  // The requests were turned down before the codec was asked for a job.
  EXPECT_EQ(test.codec.decodeJobs, 0);
  frame->Assign(0, DefaultPerFrameMetadataRecord(), sixteen, sizeof sixteen, false, true);  // shorter than a header
  EXPECT_EQ(frame->CreateJobDecodeAndProcessFrame(nullptr, nullptr, &job), E_FAIL);
  // The null output pointer is reported ahead of the unusable bitstream: the same frame answered
  // E_FAIL one line earlier, when the pointer was valid.
  EXPECT_EQ(frame->CreateJobDecodeAndProcessFrame(nullptr, nullptr, nullptr), E_POINTER);
}

// A host object answering every query with S_OK and itself.
class ImpostorAttributes final : public IKestrixClipProcessingAttributes, public IKestrixFrameProcessingAttributes {
 public:
  // Whatever interface is asked for, the caller gets the clip interface pointer and S_OK, so a
  // successful query says nothing about what the object really is. No reference is added, and a
  // Release made on the strength of this query would bring refs from 1 to 0, which the test would
  // notice.
  HRESULT QueryInterface(REFIID, void** object) override {
    ++queries;
    *object = static_cast<IKestrixClipProcessingAttributes*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  // The comma expression counts the call and then yields S_OK. The attribute methods share one
  // counter, so any read or write through either interface shows up in calls.
  HRESULT GetClipAttribute(KestrixClipProcessingAttribute, VARIANT*) override { return ++calls, S_OK; }
  HRESULT SetClipAttribute(KestrixClipProcessingAttribute, VARIANT*) override { return ++calls, S_OK; }
  HRESULT GetClipAttributeRange(KestrixClipProcessingAttribute, VARIANT*, VARIANT*, std::uint32_t*) override {
    return ++calls, S_OK;
  }
  HRESULT GetClipAttributeList(KestrixClipProcessingAttribute, VARIANT*, std::uint32_t*, std::uint32_t*) override {
    return ++calls, S_OK;
  }
  HRESULT GetISOList(std::uint32_t*, std::uint32_t*, std::uint32_t*) override { return ++calls, S_OK; }
  // Besides counting, this returns a pointer that is no LUT object at all. Code that used it would
  // be calling through the wrong interface, which is why the request must fail before it gets this
  // far.
  HRESULT GetPost3DLUT(IKestrixPost3DLUT** lut) override {
    ++calls;
    *lut = reinterpret_cast<IKestrixPost3DLUT*>(this);
    return S_OK;
  }
  HRESULT GetFrameAttribute(KestrixFrameProcessingAttribute, VARIANT*) override { return ++calls, S_OK; }
  HRESULT SetFrameAttribute(KestrixFrameProcessingAttribute, VARIANT*) override { return ++calls, S_OK; }
  HRESULT GetFrameAttributeRange(KestrixFrameProcessingAttribute, VARIANT*, VARIANT*, std::uint32_t*) override {
    return ++calls, S_OK;
  }
  HRESULT GetFrameAttributeList(KestrixFrameProcessingAttribute, VARIANT*, std::uint32_t*, std::uint32_t*) override {
    return ++calls, S_OK;
  }
  // refs starts at 1 for the test's own local object. Queries have a separate counter because a
  // request may query a foreign object, but may not call its attribute methods.
  int refs = 1, queries = 0, calls = 0;
};

TEST(FrameObject, AForeignAttributeObjectFailsTheRequestAndIsNotRead) {
  TestClip test(FrameClip());
  ComRef<Frame> frame = ReadTestFrame(test.Object(), 0);
  ImpostorAttributes impostor;
  IKestrixJob* job = nullptr;
  EXPECT_EQ(frame->CreateJobDecodeAndProcessFrame(&impostor, nullptr, &job), E_FAIL);
  // Three things must hold after the failure: no attribute method ran, the reference count is
  // balanced, and the codec was never asked for a job.
  EXPECT_EQ(impostor.calls, 0);
  EXPECT_EQ(impostor.refs, 1);
  EXPECT_EQ(test.codec.decodeJobs, 0);
}

}  // namespace
}  // namespace kestrix::api::test
