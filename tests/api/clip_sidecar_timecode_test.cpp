// Per-frame edits are saved under the timecode each frame reports and read
// back at their own frames by the next open, in another process: clips that
// pass midnight, drop-frame text at a rate that skips no frame number, bases
// of a day or more, and frame numbers of three digits above 100 frames a second.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clip_test_support.h"
#include "support/sidecar_save_race.h"
#include "support/sidecar_test_support.h"

namespace kestrix::api::test {
namespace {

using kestrix::test::ReadWholeFile;
using kestrix::test::SyntheticTimecode;
using kestrix::test::TestProcess;

constexpr const char* kReopenTest = "ClipSidecarTimecodeReopen.DISABLED_ReadsEveryFramesExposureAndSaves";

std::string Line(const char* format, std::uint64_t frame, float value) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(frame), static_cast<double>(value));
  return text;
}
std::string ExposureLine(std::uint64_t frame, float value) { return Line("frame %llu: %g", frame, value); }

// The other process: opens the clip KX_REOPEN_CLIP as a host does, writes the
// exposure of each of its frames, every report of the open and the reads,
// and the answer and reports of a save to KX_REOPEN_RESULT.
TEST(ClipSidecarTimecodeReopen, DISABLED_ReadsEveryFramesExposureAndSaves) {
  const char* clipPath = std::getenv("KX_REOPEN_CLIP");
  const char* resultPath = std::getenv("KX_REOPEN_RESULT");
  if (clipPath == nullptr || resultPath == nullptr) GTEST_SKIP() << "the other process of the reopen test";
  FakeClipCodec codec;
  ComRef<IKestrixClip> clip = OpenTestClip(codec, clipPath);
  ASSERT_TRUE(clip);
  std::uint64_t frames = 0;
  ASSERT_EQ(clip->GetFrameCount(&frames), S_OK);
  std::ofstream result(resultPath);
  Clip& object = *static_cast<Clip*>(clip.Get());
  for (std::uint64_t frame = 0; frame < frames; ++frame) {
    result << ExposureLine(frame, FrameExposure(object, frame)) << "\n";
  }
  auto writeReports = [&] {
    for (const RecordedReport& report : codec.reports) result << "report: " << ::testing::PrintToString(report) << "\n";
    codec.reports.clear();
  };
  writeReports();
  const HRESULT saved = clip->SaveSidecarFile();
  result << "save: " << (saved == S_OK ? "S_OK" : "failed") << "\n";
  writeReports();
}

struct Edit {
  std::uint64_t frame;
  const char* timecode;  // what the frame reports, counted from the base modulo a day
};

struct Row {
  const char* what;
  SyntheticClip clip;
  std::vector<Edit> edits;
};

SyntheticClip ClipAt(std::uint32_t timeScale, std::uint32_t frameDuration, std::uint64_t frames) {
  SyntheticClip clip;
  clip.FrameRate(timeScale, frameDuration).FrameCount(frames);
  return clip;
}
SyntheticClip ClipAt(std::uint32_t timeScale, std::uint32_t frameDuration, std::uint64_t frames,
                     SyntheticTimecode timecode) {
  SyntheticClip clip = ClipAt(timeScale, frameDuration, frames);
  clip.Timecode(timecode);
  return clip;
}

std::vector<Row> Rows() {
  // A day is 2,160,000 frames at 25, 2,589,408 at 29.97 drop frame and
  // 2,073,600 at 24; 4,294,967,295 is 2071 days and 541,695 frames at 24.
  return {
      {"25 fps from 23:59:59:20",
       ClipAt(25, 1, 10, {.first_frame = 25 * 86400 - 5}),
       {{0, "23:59:59:20"}, {4, "23:59:59:24"}, {5, "00:00:00:00"}, {6, "00:00:00:01"}, {9, "00:00:00:04"}}},
      {"29.97 drop frame from 23:59:59;25",
       ClipAt(30000, 1001, 10, {.first_frame = 2589408 - 5, .drop_frame = true}),
       {{0, "23:59:59;25"}, {4, "23:59:59;29"}, {5, "00:00:00;00"}, {9, "00:00:00;04"}}},
      {"23.976 without a timecode track (counted drop frame)",
       ClipAt(24000, 1001, 1442),
       {{0, "00:00:00;00"}, {1, "00:00:00;01"}, {1439, "00:00:59;23"}, {1440, "00:01:00;00"}, {1441, "00:01:00;01"}}},
      {"24 fps from a base of a day",
       ClipAt(24, 1, 4, {.first_frame = 24 * 86400}),
       {{0, "00:00:00:00"}, {1, "00:00:00:01"}}},
      {"24 fps from a base of 4,294,967,295",
       ClipAt(24, 1, 4, {.first_frame = 4294967295u}),
       {{0, "06:16:10:15"}, {1, "06:16:10:16"}}},
      {"120 fps from 01:00:00:00",
       ClipAt(120, 1, 242, {.first_frame = 120 * 3600}),
       {{0, "01:00:00:00"}, {99, "01:00:00:99"}, {100, "01:00:00:100"}, {119, "01:00:00:119"},
        {120, "01:00:01:00"}, {220, "01:00:01:100"}}},
      {"1000 fps without a timecode track",
       ClipAt(1000, 1, 1002),
       {{0, "00:00:00:00"}, {5, "00:00:00:05"}, {100, "00:00:00:100"}, {999, "00:00:00:999"}, {1000, "00:00:01:00"}}},
  };
}

// Edit k sets 1 + k / 2, which no frame of a synthetic clip holds of itself.
float EditValue(std::size_t k) { return 1.0f + 0.5f * static_cast<float>(k); }

TEST(ClipSidecarTimecode, EveryFrameEditReadsBackAtItsFrameInAFreshProcess) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    TempDirectory dir;
    const std::string path = dir.File("clip.ktrx");
    row.clip.Write(path);
    const std::string sidecarPath = dir.File("clip.sidecar");
    std::string saved;
    {
      FakeClipCodec codec;
      ComRef<IKestrixClip> clip = OpenTestClip(codec, path);
      ASSERT_TRUE(clip);
      Clip& object = *static_cast<Clip*>(clip.Get());
      for (std::size_t k = 0; k < row.edits.size(); ++k) {
        EXPECT_EQ(FrameTimecode(object, row.edits[k].frame), row.edits[k].timecode) << "frame " << row.edits[k].frame;
        ASSERT_EQ(SetFrameExposure(object, row.edits[k].frame, EditValue(k)), S_OK);
      }
      codec.reports.clear();
      EXPECT_EQ(clip->SaveSidecarFile(), S_OK);
      EXPECT_THAT(codec.reports, ::testing::IsEmpty());
      saved = ReadWholeFile(sidecarPath);
      for (const Edit& edit : row.edits) {
        EXPECT_NE(saved.find("\"" + std::string(edit.timecode) + "\": "), std::string::npos) << edit.timecode;
      }
    }

    const std::string resultPath = dir.File("reopened.txt");
    TestProcess reopen(kReopenTest, {"KX_REOPEN_CLIP=" + path, "KX_REOPEN_RESULT=" + resultPath});
    ASSERT_EQ(reopen.Wait(), 0);

    // A frame reads the edit made at it, a frame between edits the one
    // before it; no report, and a save keeps every entry.
    std::vector<std::string> expected;
    std::size_t k = 0;
    for (std::uint64_t frame = 0; frame < row.clip.FrameCountTotal(); ++frame) {
      while (k + 1 < row.edits.size() && row.edits[k + 1].frame <= frame) ++k;
      expected.push_back(ExposureLine(frame, EditValue(k)));
    }
    expected.push_back("save: S_OK");
    std::vector<std::string> lines;
    std::istringstream result(ReadWholeFile(resultPath));
    for (std::string line; std::getline(result, line);) lines.push_back(line);
    EXPECT_EQ(lines.size(), expected.size());
    std::size_t shown = 0;
    for (std::size_t n = 0; n < std::min(lines.size(), expected.size()) && shown < 10; ++n) {
      if (lines[n] != expected[n]) {
        ADD_FAILURE() << "read \"" << lines[n] << "\" where \"" << expected[n] << "\" was saved";
        ++shown;
      }
    }
    for (std::size_t n = expected.size(); n < lines.size() && n < expected.size() + 10; ++n) {
      ADD_FAILURE() << "then \"" << lines[n] << "\"";
    }
    EXPECT_EQ(ReadWholeFile(sidecarPath), saved);
  }
}

}  // namespace
}  // namespace kestrix::api::test
