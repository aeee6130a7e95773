// A clip whose timecode track starts at the top of the 32-bit frame count (a
// damaged or hand-made clip): a frame edit whose timecode cannot be written
// is left out of every save, with a warning naming it, and stays an edit of
// the clip; everything else is saved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "clip_test_support.h"
#include "support/sidecar_test_support.h"

namespace kestrix::api::test {
namespace {

using ::testing::ElementsAre;

constexpr std::uint32_t kLastFrameCount = 4294967295u;

HRESULT SetFrameExposure(Clip& clip, std::uint64_t frame, float exposure) {
  ComRef<Frame> object = ReadTestFrame(clip, frame);
  Bstr key("exposure");
  Variant value;
  SetVariantFloat32(&value.value, exposure);
  return object->SetMetadata(key.text, &value);
}

float FrameExposure(Clip& clip, std::uint64_t frame) {
  ComRef<Frame> object = ReadTestFrame(clip, frame);
  Bstr key("exposure");
  Variant value;
  if (object->GetMetadata(key.text, &value) != S_OK || value.value.vt != VT_R4) return -100.0f;
  return value.value.fltVal;
}

std::string FrameTimecode(Clip& clip, std::uint64_t frame) {
  ComRef<Frame> object = ReadTestFrame(clip, frame);
  Bstr timecode;
  if (object->GetTimecode(&timecode.text) != S_OK) return "<none>";
  return timecode.Utf8();
}

HRESULT SetScene(IKestrixClip* clip, const std::string& scene) {
  Bstr key("scene");
  Variant value;
  SetVariantText(&value.value, scene.c_str());
  return clip->SetMetadata(key.text, &value);
}

TEST(ClipSidecarLeftOut, AFrameEditWhoseTimecodeCannotBeWrittenFailsOnlyItself) {
  SyntheticClip synthetic;
  synthetic.FrameCount(4).Timecode({.first_frame = kLastFrameCount});
  TestClip test(synthetic);
  ASSERT_TRUE(test.clip);
  const std::string sidecarPath = test.dir.File("clip.sidecar");
  const RecordedReport leftOut{false, sidecarPath, 0, "exposure frame 1 left out: no timecode"};

  ASSERT_EQ(SetFrameExposure(test.Object(), 0, 0.5f), S_OK);
  ASSERT_EQ(SetFrameExposure(test.Object(), 1, 1.5f), S_OK);
  ASSERT_EQ(SetReel(test.clip.Get(), "A001"), S_OK);
  test.codec.reports.clear();
  EXPECT_EQ(test.clip->SaveSidecarFile(), S_OK);
  EXPECT_THAT(test.codec.reports, ElementsAre(leftOut));

  // The edit stays the clip's; a later save tries it again, leaves it out
  // again and saves what else was edited.
  EXPECT_FLOAT_EQ(FrameExposure(test.Object(), 1), 1.5f);
  ASSERT_EQ(SetScene(test.clip.Get(), "7"), S_OK);
  test.codec.reports.clear();
  EXPECT_EQ(test.clip->SaveSidecarFile(), S_OK);
  EXPECT_THAT(test.codec.reports, ElementsAre(leftOut));
  EXPECT_FLOAT_EQ(FrameExposure(test.Object(), 1), 1.5f);

  // The sidecar holds every edit but frame 1's, frame 0's at the timecode
  // the clip shows for it.
  EXPECT_EQ(kestrix::test::ReadWholeFile(sidecarPath),
            "{\n"
            "\t\"reel_name\": \"A001\",\n"
            "\t\"scene\": \"7\",\n"
            "\t\"exposure\": {\n"
            "\t\t\"" + FrameTimecode(test.Object(), 0) + "\": 0.500000\n"
            "\t}\n"
            "}");
}

}  // namespace
}  // namespace kestrix::api::test
