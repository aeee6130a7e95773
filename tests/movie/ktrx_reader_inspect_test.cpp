// The clip report of kestrix-demo's "inspect" command.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/clip_inspector.h"
#include "ktrx_reader_test_util.h"

namespace kestrix::test {
namespace {

// Two cards double the rate: the report must say 47.952 fps, counted as 48, although the timecode
// is written at 24 fps, where first frame 86400 is 01:00:00:00.
TEST(ClipReaderInspect, ReportsEveryPartOfAClipAndSurvivesACorruptFrame) {
  SyntheticClip clip;
  // The reel name is split into two literals because the B would otherwise be read as a third hex
  // digit of \x01. The report must print that control byte as an escape.
  clip.Cards(2).FrameCount(10).Audio({24, 2, 48000}).Timecode({.first_frame = 86400}).Gyroscope(200)
      .Metadata(KtrxMetadataKey::ReelName, std::string("A\x01" "B"));
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  // The patched word reads 96 in big-endian order, which is 64 + 32 and so no multiple of 64.
  // Frame 2 is the third of the three frames reported, so the reader's message must appear in the
  // text while the rest of the report still comes out.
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

TEST(ClipReaderInspect, ADroppedFrameCountsAsAFrameAndIsShownAsDropped) {
  SyntheticClip clip;
  clip.FrameCount(6).Timecode({.first_frame = 86400}).DropFrames({2});
  WrittenClip written(clip);
  auto reader = OpenClip(written.path);
  EXPECT_EQ(reader->FrameCount(), 6u);
  EXPECT_EQ(reader->VideoSampleCount(), 5u);
  const std::string report = InspectClip(*reader, 4);
  for (const char* expected : {"6 frames at 23.976 fps", "01:00:00:00 to 01:00:00:05", "1 dropped"}) {
    EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
  }
  // Frame 2's column reads "dropped"; frames 1 and 3 show their own bitstream size.
  const std::size_t row = report.find("bitstream bytes");
  ASSERT_NE(row, std::string::npos);
  const std::string line = report.substr(row, report.find('\n', row) - row);
  EXPECT_NE(line.find("dropped"), std::string::npos) << line;
  std::string size = std::to_string(clip.FrameBitstream(0).size());
  // Works from the right, so earlier insertions do not move the positions still to come: 1234567
  // becomes 1234,567 and then 1,234,567.
  for (std::size_t comma = size.size(); comma > 3; comma -= 3) size.insert(comma - 3, ",");
  std::size_t count = 0;
  for (std::size_t at = line.find(size); at != std::string::npos; at = line.find(size, at + 1)) ++count;
  // Four columns are shown and one of them is the dropped frame, which leaves three sizes.
  EXPECT_EQ(count, 3u) << line;
}

TEST(ClipReaderInspect, ALongPathIsReportedWhole) {
  TempDirectory dir;
  std::filesystem::path folder = dir.path();
  // Three nested names of 200 letters push the path past 600 characters while each single name
  // stays below the usual limit of 255.
  for (int level = 0; level < 3; ++level) folder /= std::string(200, char('a' + level));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "clip.ktrx").string();
  SyntheticClip().FrameCount(2).Write(path);
  auto reader = OpenClip(path);
  const std::string report = InspectClip(*reader, 1);
  // The newline is part of the search, so a path that is cut short or followed by other text does
  // not match.
  EXPECT_NE(report.find(path + "\n"), std::string::npos) << report;
}

}  // namespace
}  // namespace kestrix::test
