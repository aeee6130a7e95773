// A clip at 120 frames a second: the timecode text holds two digits for the
// frame of the second, so frames 100 to 119 of each second have no timecode
// that names them. A frame edit whose timecode cannot be written is left out
// of every save, with a warning naming it, and stays an edit of the clip;
// everything else is saved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "clip_test_support.h"
#include "support/sidecar_test_support.h"

namespace kestrix::api::test {
namespace {

using ::testing::ElementsAre;

HRESULT SetScene(IKestrixClip* clip, const std::string& scene) {
  Bstr key("scene");
  Variant value;
  SetVariantText(&value.value, scene.c_str());
  return clip->SetMetadata(key.text, &value);
}

TEST(ClipSidecarLeftOut, AFrameEditWhoseTimecodeCannotBeWrittenFailsOnlyItself) {
  SyntheticClip synthetic;
  synthetic.FrameRate(120, 1).FrameCount(101);
  TestClip test(synthetic);
  ASSERT_TRUE(test.clip);
  const std::string sidecarPath = test.dir.File("clip.sidecar");
  const RecordedReport leftOut{false, sidecarPath, 0, "exposure frame 100 left out: no timecode"};

  ASSERT_EQ(SetFrameExposure(test.Object(), 0, 0.5f), S_OK);
  ASSERT_EQ(SetFrameExposure(test.Object(), 100, 1.5f), S_OK);
  ASSERT_EQ(SetReel(test.clip.Get(), "A001"), S_OK);
  test.codec.reports.clear();
  EXPECT_EQ(test.clip->SaveSidecarFile(), S_OK);
  EXPECT_THAT(test.codec.reports, ElementsAre(leftOut));

  // The edit stays the clip's; a later save tries it again, leaves it out
  // again and saves what else was edited.
  EXPECT_FLOAT_EQ(FrameExposure(test.Object(), 100), 1.5f);
  ASSERT_EQ(SetScene(test.clip.Get(), "7"), S_OK);
  test.codec.reports.clear();
  EXPECT_EQ(test.clip->SaveSidecarFile(), S_OK);
  EXPECT_THAT(test.codec.reports, ElementsAre(leftOut));
  EXPECT_FLOAT_EQ(FrameExposure(test.Object(), 100), 1.5f);

  // The sidecar holds every edit but frame 100's, frame 0's at the timecode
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
