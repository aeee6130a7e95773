// The clip report of kestrix-demo's "inspect" command, read through the
// clip and frame objects.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "clip_test_support.h"
#include "support/clip_inspector.h"

namespace kestrix::api::test {
namespace {

// A missing text is recorded without stopping, so one run names all the absent ones. Their order
// in the report is not checked.
void ExpectInReport(const std::string& report, std::initializer_list<const char*> texts) {
  for (const char* expected : texts) EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
}

TEST(ClipInspector, ReportsEveryPartOfAClip) {
  SyntheticClip synthetic;
  // First frame 86400 is 24 * 3600, hence 01:00:00:00, and the last of ten frames is 01:00:00:09.
  // The reel name is two literals because \x01B would be read as the one character 0x1B.
  synthetic.Cards(2).FrameCount(10).Audio({24, 2, 48000}).Timecode({.first_frame = 86400}).Gyroscope(200)
      .Metadata(KtrxMetadataKey::ReelName, std::string("A\x01" "B"));
  TestClip test(synthetic);
  ASSERT_TRUE(test.clip);
  const std::string report = kestrix::test::InspectClip(test.clip.Get(), test.path, 3);
  ExpectInReport(report, {"10 frames at 47.952 fps", "01:00:00:00 to 01:00:00:09", "48000 Hz, 2 channels, 24-bit",
                          "gyroscope", "reel_name", "\"A\\x01B\"", "format_frame_rate", "Processing attributes",
                          "tone curve contrast", "1  (0.002 to 1.998)", "Processed resolutions and decoding",
                          "half scale", "luma blocks of", "Per-frame metadata (first 3 frames)", "sensor_rate",
                          "white_balance_kelvin"});
  // The clip was given gyroscope samples alone.
  EXPECT_EQ(report.find("accelerometer"), std::string::npos);
}

TEST(ClipInspector, ADroppedFrameCountsAsAFrameAndIsShownAsDropped) {
  SyntheticClip synthetic;
  synthetic.FrameCount(6).Timecode({.first_frame = 86400}).DropFrames({2});
  TestClip test(synthetic);
  const std::string report = kestrix::test::InspectClip(test.clip.Get(), test.path, 4);
  ExpectInReport(report, {"6 frames at 23.976 fps", "01:00:00:00 to 01:00:00:05"});
  const std::size_t row = report.find("bitstream bytes");
  ASSERT_NE(row, std::string::npos);
  const std::string line = report.substr(row, report.find('\n', row) - row);
  EXPECT_NE(line.find("dropped"), std::string::npos) << line;
  std::string size = std::to_string(synthetic.FrameBitstream(0).size());
  // Groups the digits from the right, as the report prints them: 1234567 becomes 1234,567 and then
  // 1,234,567, while up to three digits stay as they are.
  for (std::size_t comma = size.size(); comma > 3; comma -= 3) size.insert(comma - 3, ",");
  std::size_t count = 0;
  for (std::size_t at = line.find(size); at != std::string::npos; at = line.find(size, at + 1)) ++count;
  // Four frames are shown and frame 2 is dropped, which leaves three sizes in the row.
  EXPECT_EQ(count, 3u) << line;
}

TEST(ClipInspector, ALongPathIsReportedWhole) {
  TempDirectory dir;
  std::filesystem::path folder = dir.path();
  // Three names of 200 characters make the path longer than 600, while each name stays below the
  // usual limit of 255.
  for (int level = 0; level < 3; ++level) folder /= std::string(200, char('a' + level));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "clip.ktrx").string();
  SyntheticClip().FrameCount(2).Write(path);
  FakeClipCodec codec;
  ComRef<IKestrixClip> clip = OpenTestClip(codec, path);
  ASSERT_TRUE(clip);
  const std::string report = kestrix::test::InspectClip(clip.Get(), path, 1);
  // The newline ties the match to the end of the path, so a shortened path fails.
  EXPECT_NE(report.find(path + "\n"), std::string::npos) << report;
}

}  // namespace
}  // namespace kestrix::api::test
