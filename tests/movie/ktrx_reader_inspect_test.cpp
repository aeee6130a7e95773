// The clip report of kestrix-demo's "inspect" command.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/clip_inspector.h"
#include "ktrx_reader_test_util.h"

namespace kestrix::test {
namespace {

TEST(ClipReaderInspect, ReportsEveryPartOfAClipAndSurvivesACorruptFrame) {
  SyntheticClip clip;
  clip.Cards(2).FrameCount(10).Audio({24, 2, 48000}).Timecode({.first_frame = 86400}).Gyroscope(200)
      .Metadata(KtrxMetadataKey::ReelName, std::string("A\x01" "B"));
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  PatchFile(written.path, LocateFrame(*reader, written.files, 2).offset, {0, 0, 0, 96});
  const std::string report = InspectClip(*reader, 3);
  for (const char* expected : {"2 files of a multi-card recording", "256 x 128 pixels", "10 frames at 47.952 fps",
                               "01:00:00:00 to 01:00:00:09, 48 fps", "48000 Hz, 2 channels, 24-bit",
                               "gyroscope", "Audio", "reel_name", "\"A\\x01B\"", "format_frame_rate",
                               "per-frame metadata size not a multiple of 64bytes", "Per-frame metadata (first 3 frames)"}) {
    EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
  }
  EXPECT_EQ(report.find("accelerometer"), std::string::npos);
}

TEST(ClipReaderInspect, ALongPathIsReportedWhole) {
  TempDirectory dir;
  std::filesystem::path folder = dir.path();
  for (int level = 0; level < 3; ++level) folder /= std::string(200, char('a' + level));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "clip.ktrx").string();
  SyntheticClip().FrameCount(2).Write(path);
  auto reader = OpenClip(path);
  const std::string report = InspectClip(*reader, 1);
  EXPECT_NE(report.find(path + "\n"), std::string::npos) << report;
}

}  // namespace
}  // namespace kestrix::test
