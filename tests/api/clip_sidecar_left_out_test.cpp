// A clip at 1 frame a second of a day and a frame: timecodes count modulo a
// day, so its last frame shows frame 0's timecode, which names frame 0, and
// has none of its own. A frame edit whose timecode cannot be written is left
// out of every save, with a warning naming it, and stays an edit of the clip;
// everything else is saved.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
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
  constexpr std::uint64_t kADayOn = 86400;
  // Only the first and the last frame have a sample: the first lasts a day.
  std::set<std::uint64_t> between;
  for (std::uint64_t frame = 1; frame < kADayOn; ++frame) between.insert(between.end(), frame);
  SyntheticClip synthetic;
  synthetic.FrameRate(1, 1).FrameCount(kADayOn + 1).DropFrames(between);
  TestClip test(synthetic);
  ASSERT_TRUE(test.clip);
  ASSERT_EQ(FrameTimecode(test.Object(), kADayOn), FrameTimecode(test.Object(), 0));
  const std::string sidecarPath = test.dir.File("clip.sidecar");
  const RecordedReport leftOut{false, sidecarPath, 0, "exposure frame 86400 left out: no timecode"};

  ASSERT_EQ(SetFrameExposure(test.Object(), 0, 0.5f), S_OK);
  ASSERT_EQ(SetFrameExposure(test.Object(), kADayOn, 1.5f), S_OK);
  ASSERT_EQ(SetReel(test.clip.Get(), "A001"), S_OK);
  test.codec.reports.clear();
  EXPECT_EQ(test.clip->SaveSidecarFile(), S_OK);
  EXPECT_THAT(test.codec.reports, ElementsAre(leftOut));

  // The edit stays the clip's; a later save tries it again, leaves it out
  // again and saves what else was edited.
  EXPECT_FLOAT_EQ(FrameExposure(test.Object(), kADayOn), 1.5f);
  ASSERT_EQ(SetScene(test.clip.Get(), "7"), S_OK);
  test.codec.reports.clear();
  EXPECT_EQ(test.clip->SaveSidecarFile(), S_OK);
  EXPECT_THAT(test.codec.reports, ElementsAre(leftOut));
  EXPECT_FLOAT_EQ(FrameExposure(test.Object(), kADayOn), 1.5f);

  // The sidecar holds every edit but the last frame's, frame 0's at the timecode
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
