// The clip report of kestrix-host's "inspect" command, read through the
// public interfaces of clips opened by libkestrix.so.
#include <filesystem>
#include <string>

#include "clip_report.h"
#include "host_session.h"
#include "host_tools_test_support.h"

namespace kestrix::host::test {
namespace {

void ExpectInReport(const std::string& report, std::initializer_list<const char*> texts) {
  for (const char* expected : texts) EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
}

std::string Row(const std::string& report, const char* label) {
  const std::size_t row = report.find(label);
  return row == std::string::npos ? "" : report.substr(row, report.find('\n', row) - row);
}

class ClipReport : public ::testing::Test {
 protected:
  std::string Inspect(const std::string& path, std::uint64_t frames) {
    Ref<IKestrixClip> clip = session.OpenClip(path);
    return InspectClip(clip.Get(), path, ReadJobFrames(session, clip.Get()), DecodeJobScales(session), frames);
  }
  TempFolder folder;
  HostSession session;
};

TEST_F(ClipReport, ReportsEveryPartOfAClip) {
  const std::string path = folder.File("report.ktrx");
  ASSERT_TRUE(WriteClip("report", path));
  const std::string report = Inspect(path, 3);
  ExpectInReport(report, {"10 frames at 47.952 fps", "01:00:00:00 to 01:00:00:09", "48000 Hz, 2 channels, 24-bit",
                          "gyroscope", "reel_name", "\"A\\x01B\"", "format_frame_rate", "Processing attributes",
                          "tone curve contrast", "1  (0.002 to 1.998)", "Processed resolutions and decoding",
                          "half scale", "luma blocks of", "Per-frame metadata (first 3 frames)", "bitstream bytes"});
  EXPECT_EQ(report.find("accelerometer"), std::string::npos);
  ExpectInReport(report, {"sensor_rate", "23.976 fps (24000/1001)", "white_balance_kelvin", "processed size"});
  EXPECT_EQ(report.find("not shown"), std::string::npos) << report;
}

TEST_F(ClipReport, ADroppedFrameCountsAsAFrameAndIsShownAsDropped) {
  const std::string path = folder.File("dropped.ktrx");
  ASSERT_TRUE(WriteClip("dropped", path));
  const std::string report = Inspect(path, 4);
  ExpectInReport(report, {"6 frames at 23.976 fps", "01:00:00:00 to 01:00:00:05"});
  const std::string line = Row(report, "bitstream bytes");
  EXPECT_NE(line.find("dropped"), std::string::npos) << line;
  // The other three frames show their sizes.
  std::size_t sizes = 0;
  for (std::size_t at = line.find_first_of("0123456789"); at != std::string::npos;
       at = line.find_first_of("0123456789", line.find(' ', at))) {
    ++sizes;
  }
  EXPECT_EQ(sizes, 3u) << line;

  // Its read job answers E_UNEXPECTED, which the session passes on.
  Ref<IKestrixClip> clip = session.OpenClip(path);
  try {
    session.ReadFrame(clip.Get(), 2);
    ADD_FAILURE() << "the dropped frame was read";
  } catch (const HostError& error) {
    EXPECT_EQ(error.Result(), E_UNEXPECTED) << error.what();
  }
  EXPECT_TRUE(session.ReadFrame(clip.Get(), 3));
}

// The word beside the timecodes names the counting their last separator
// shows, ';' for drop-frame and ':' for non-drop, with a timecode track or
// without one.
TEST_F(ClipReport, TheTimecodeCountingIsNamedAsItsSeparatorShowsIt) {
  const struct {
    const char* kind;
    const char* counting;
  } cases[] = {{"untracked-29.97", "drop-frame"}, {"untracked-25", "non-drop"},
               {"drop-frame-track", "drop-frame"}, {"dropped", "non-drop"}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.kind);
    const std::string path = folder.File(std::string(row.kind) + ".ktrx");
    ASSERT_TRUE(WriteClip(row.kind, path));
    const std::string line = Row(Inspect(path, 1), "Timecode");
    // "Timecode  hh:mm:ss:ff to hh:mm:ss:ff, <counting>"
    const std::size_t to = line.find(" to ");
    ASSERT_TRUE(to != std::string::npos && to >= 11 && line.size() >= to + 4 + 11) << line;
    const char separator = row.counting == std::string("drop-frame") ? ';' : ':';
    EXPECT_EQ(line[to - 3], separator) << line;
    EXPECT_EQ(line[to + 4 + 8], separator) << line;
    EXPECT_NE(line.find(std::string(", ") + row.counting), std::string::npos) << line;
  }
}

// A clip lists all four scales; a scale is said to decode only where a job
// of its frame does. Frames of coding mode 1 are not converted at eighth
// scale, those of coding mode 0 are.
TEST_F(ClipReport, AScaleIsSaidToDecodeOnlyWhereAJobDecodesIt) {
  const struct {
    const char* kind;
    bool eighthDecodes;
  } cases[] = {{"scene", true}, {"scene-mode1", false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.kind);
    const std::string path = folder.File(std::string(row.kind) + ".ktrx");
    ASSERT_TRUE(WriteClip(row.kind, path));
    const std::string report = Inspect(path, 1);
    // The rows of the table, not the video line's "at full scale".
    for (const char* scale : {"full scale", "half scale", "quarter scale"}) {
      const std::string line = Row(report, ("  " + std::string(scale) + "  ").c_str());
      EXPECT_NE(line.find(std::string("decodes at ") + scale), std::string::npos) << report;
    }
    const std::string eighth = Row(report, "  eighth scale  ");
    EXPECT_NE(eighth.find("x"), std::string::npos) << report;  // still listed, with its size
    EXPECT_EQ(eighth.find("decodes at eighth scale") != std::string::npos, row.eighthDecodes) << report;
    EXPECT_EQ(eighth.find("not decoded") != std::string::npos, !row.eighthDecodes) << report;
  }
}

TEST_F(ClipReport, ALongPathIsReportedWhole) {
  std::filesystem::path long_folder = folder.Path();
  for (int level = 0; level < 3; ++level) long_folder /= std::string(200, char('a' + level));
  std::filesystem::create_directories(long_folder);
  const std::string path = (long_folder / "clip.ktrx").string();
  ASSERT_TRUE(WriteClip("dropped", path));
  EXPECT_NE(Inspect(path, 1).find(path + "\n"), std::string::npos);
}

}  // namespace
}  // namespace kestrix::host::test
