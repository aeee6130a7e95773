#pragma once
// What the sidecar tests share: a reporter that records what it is
// told, the clip description the tests use, and whole-file helpers.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "colour/camera_model.h"
#include "sidecar/sidecar_parse_reporter.h"

namespace kestrix::test {

struct SidecarReport {
  bool error;
  std::uint32_t line;
  std::string text;
  bool operator==(const SidecarReport&) const = default;
};
void PrintTo(const SidecarReport& report, std::ostream* os);

inline SidecarReport Warning(std::string text, std::uint32_t line = 0) { return {false, line, std::move(text)}; }
inline SidecarReport Error(std::string text, std::uint32_t line = 0) { return {true, line, std::move(text)}; }

class SidecarReportLog : public SidecarParseReporter {
 public:
  void ReportWarning(const char* fileName, std::uint32_t lineNumber, const char* info) override;
  void ReportError(const char* fileName, std::uint32_t lineNumber, const char* info) override;

  // The reports without their line numbers (line 0), for comparisons that
  // do not care where a report was made.
  std::vector<SidecarReport> Texts() const;

  std::vector<SidecarReport> reports;
  std::vector<std::string> fileNames;
};

// The clip the sidecar tests describe: 24 frames per second, no drop frame,
// first timecode 01:00:00:00.
inline constexpr std::uint32_t kTestTimecodeRate = 24;
inline constexpr std::uint32_t kTestTimecodeBase = 86400;

// A camera whose ISO, white balance and highlight recovery may be edited.
CameraModel EditableTestCamera();
// A camera with ISO and white balance locked and no highlight recovery.
CameraModel LockedTestCamera();

void WriteWholeFile(const std::string& path, const std::string& content);
std::string ReadWholeFile(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> FolderEntriesOf(const std::filesystem::path& folder);

}  // namespace kestrix::test
