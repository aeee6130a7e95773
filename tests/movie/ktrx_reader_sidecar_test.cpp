// The clip reader with the library's sidecar holder: a sidecar file beside
// the clip overrides its metadata, edits are saved and read back by a new
// reader, also for the frames of a multi-card recording.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "movie/ktrx_metadata_iterator.h"
#include "movie/ktrx_movie_reader.h"
#include "sidecar/sidecar_parse_reporter.h"
#include "ktrx_reader_test_util.h"

namespace kestrix::test {
namespace {

std::string SidecarPathOf(const std::string& clipPath) { return ClipSidecarBasePath(clipPath) + ".sidecar"; }

std::string ClipText(KtrxMovieReader& reader, KtrxMetadataKey key, bool* fromSidecar = nullptr) {
  for (KtrxMetadataIterator it = reader.MetadataIterator(); !it.IsEnd(); it.Next()) {
    if (it.GetKey() != key) continue;
    std::string text(it.GetDataSize(), '\0');
    std::uint64_t size = text.size();
    it.GetData(text.data(), &size);
    if (fromSidecar) *fromSidecar = it.FromSidecar();
    return text;
  }
  return "<none>";
}

// No bitstream buffer is passed, only the record. The last argument asks for sidecar edits to be
// laid over the frame's own values. The record starts zeroed, so one that is not filled reads 0.
std::uint32_t KelvinOf(KtrxMovieReader& reader, std::uint64_t frame) {
  PerFrameMetadataRecord record{};
  reader.ReadFrame(frame, &record, nullptr, 0, nullptr, nullptr, nullptr, kReadFrameApplySidecar);
  return record.whiteBalanceKelvin;
}

TEST(ClipReaderSidecar, ASidecarFileBesideTheClipOverridesItsMetadata) {
  SyntheticClip clip;
  clip.Metadata(KtrxMetadataKey::ReelName, std::string("A001")).Metadata(KtrxMetadataKey::Scene, std::string("1"));
  WrittenClip written(clip);
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the reader opens the clip.
  std::ofstream(SidecarPathOf(written.path)) << R"({"reel_name": "From the sidecar"})";
  auto reader = OpenClip(written.path);
  bool fromSidecar = false;
  EXPECT_EQ(ClipText(*reader, KtrxMetadataKey::ReelName, &fromSidecar), "From the sidecar");
  EXPECT_TRUE(fromSidecar);
  // A key the sidecar does not name still comes from the clip, and the source is told per item:
  // the flag, true from the call before, must be set back to false.
  EXPECT_EQ(ClipText(*reader, KtrxMetadataKey::Scene, &fromSidecar), "1");
  EXPECT_FALSE(fromSidecar);
  EXPECT_TRUE(reader->IsSidecarAttached());
}

TEST(ClipReaderSidecar, EditsAreSavedAndReadBackByANewReader) {
  SyntheticClip clip;
  clip.Metadata(KtrxMetadataKey::ReelName, std::string("A001"));
  WrittenClip written(clip);
  {
    // The first reader lives only in this block, so what the second one finds must have come
    // through the saved file.
    auto reader = OpenClip(written.path);
    EXPECT_EQ(ClipText(*reader, KtrxMetadataKey::ReelName), "A001");
    EXPECT_FALSE(reader->IsSidecarAttached());
    EXPECT_TRUE(reader->SetSidecarClipString(KtrxMetadataKey::ReelName, "B002"));
    EXPECT_FALSE(reader->SetSidecarClipString(KtrxMetadataKey::CameraType, "Other"));  // not editable
    EXPECT_TRUE(reader->SetSidecarFrameU32(3, KtrxMetadataPerFrameKey::WhiteBalanceKelvin, 4300));
    EXPECT_EQ(ClipText(*reader, KtrxMetadataKey::ReelName), "B002");
    // An edit at frame 3 holds for the frames after it as well, here frame 5.
    EXPECT_EQ(KelvinOf(*reader, 5), 4300u);
    ASSERT_NE(reader->Sidecar(), nullptr);
    ASSERT_TRUE(reader->Sidecar()->Save());
  }
  ASSERT_TRUE(std::filesystem::exists(SidecarPathOf(written.path)));
  auto reader = OpenClip(written.path);
  EXPECT_EQ(ClipText(*reader, KtrxMetadataKey::ReelName), "B002");
  EXPECT_TRUE(reader->IsSidecarAttached());
  EXPECT_EQ(KelvinOf(*reader, 2), 5600u);
  EXPECT_EQ(KelvinOf(*reader, 3), 4300u);
  EXPECT_EQ(KelvinOf(*reader, 9), 4300u);
  // Clearing drops the edit and brings the clip's own value back into view.
  EXPECT_TRUE(reader->ClearSidecarClipValue(KtrxMetadataKey::ReelName));
  EXPECT_EQ(ClipText(*reader, KtrxMetadataKey::ReelName), "A001");
}

TEST(ClipReaderSidecar, FramesOfAMulticardRecordingKeepTheirEditsAcrossASave) {
  // Two cards at 24 fps each: a 48 fps clip whose timecode base doubles.
  SyntheticClip clip;
  clip.Cards(2).FrameCount(24).Timecode({.first_frame = 86400});
  WrittenClip written(clip);
  {
    auto reader = OpenClip(written.path);
    ASSERT_EQ(reader->Timecode().framesPerSecond, 48u);
    // Frame 7 is the second card's fourth frame. Edits are numbered by clip frame, so the one set
    // here also reaches frame 20, which lies on the first card.
    EXPECT_TRUE(reader->SetSidecarFrameU32(7, KtrxMetadataPerFrameKey::WhiteBalanceKelvin, 3900));
    ASSERT_TRUE(reader->Sidecar()->Save());
  }
  auto reader = OpenClip(written.path);
  EXPECT_EQ(KelvinOf(*reader, 6), 5600u);
  EXPECT_EQ(KelvinOf(*reader, 7), 3900u);
  EXPECT_EQ(KelvinOf(*reader, 20), 3900u);
}

// Counts what the sidecar's reading reports.
struct CountingReporter final : SidecarParseReporter {
  int warnings = 0, errors = 0;
  void ReportWarning(const char*, std::uint32_t, const char*) override { ++warnings; }
  void ReportError(const char*, std::uint32_t, const char*) override { ++errors; }
};

TEST(ClipReaderSidecar, AMulticardOpenLeavesTheSidecarLoadedAndReportsItsProblemsOnce) {
  SyntheticClip clip;
  clip.Cards(2).FrameCount(8).Metadata(KtrxMetadataKey::ReelName, std::string("A001"));
  WrittenClip written(clip);
  std::ofstream(SidecarPathOf(written.path)) << R"({"reel_name": "B002", "no_such_key": 1})";
  CountingReporter reporter;
  // Built directly because OpenClip passes no reporter. The reporter is declared first and so
  // outlives the reader it is given to.
  KtrxMovieReader reader(&reporter);
  reader.Open(written.path);
  // The open read the sidecar for the recording's check: it is attached.
  EXPECT_TRUE(reader.IsSidecarAttached());
  // The unknown key is a warning, not an error, and reading the metadata afterwards must not
  // report it again and raise the count to 2.
  EXPECT_EQ(reporter.warnings, 1);
  EXPECT_EQ(ClipText(reader, KtrxMetadataKey::ReelName), "B002");
  EXPECT_EQ(reporter.warnings, 1);
  EXPECT_EQ(reporter.errors, 0);
}

}  // namespace
}  // namespace kestrix::test
