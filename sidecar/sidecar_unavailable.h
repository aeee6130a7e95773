#pragma once
// What a sidecar load throws when the sidecar is there but cannot be opened
// for want of descriptors or memory: the holder keeps what it held, and a
// clip is never served as if its sidecar held no values.
#include <string>
#include <system_error>
#include <utility>

namespace kestrix {

class SidecarUnavailable : public std::system_error {
 public:
  SidecarUnavailable(std::error_code code, std::string reportPath)
      : std::system_error(code, "open sidecar"), reportPath_(std::move(reportPath)) {}
  // The sidecar as reports name it.
  const std::string& ReportPath() const noexcept { return reportPath_; }

 private:
  std::string reportPath_;
};

}  // namespace kestrix
