/*
 * Records parser reports for later comparison and reads, writes and lists whole files for the
 * sidecar tests. Failures to open or write throw, so a test stops there and does not go on with
 * wrong content.
 */
#include "support/sidecar_test_support.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kestrix::test {

// GoogleTest finds this by name when a comparison fails and prints, for instance, warning 12
// "text".
void PrintTo(const SidecarReport& report, std::ostream* os) {
  *os << (report.error ? "error " : "warning ") << report.line << " \"" << report.text << '"';
}

void SidecarReportLog::ReportWarning(const char* fileName, std::uint32_t lineNumber, const char* info) {
  // Both vectors grow together, so entry i of each belongs to the same report.
  fileNames.emplace_back(fileName);
  reports.push_back({false, lineNumber, info});
}

void SidecarReportLog::ReportError(const char* fileName, std::uint32_t lineNumber, const char* info) {
  fileNames.emplace_back(fileName);
  reports.push_back({true, lineNumber, info});
}

std::vector<SidecarReport> SidecarReportLog::Texts() const {
  std::vector<SidecarReport> texts;
  for (const SidecarReport& report : reports) texts.push_back({report.error, 0, report.text});
  return texts;
}

CameraModel EditableTestCamera() { return LookupCameraModel(1, 1, 4); }
CameraModel LockedTestCamera() { return LookupCameraModel(26, 1, 5); }

void WriteWholeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FolderEntriesOf(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order; sorting lets tests compare against a written-out
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kestrix::test
