#pragma once
// Where sidecar parse warnings and errors go: the clip implements this and
// forwards them to the host. Texts are UTF-8 and NUL-terminated.
#include <cstdint>

namespace kestrix {

class SidecarParseReporter {
 public:
  virtual void ReportWarning(const char* fileName, uint32_t lineNumber, const char* info) = 0;
  virtual void ReportError(const char* fileName, uint32_t lineNumber, const char* info) = 0;

 protected:
  ~SidecarParseReporter() = default;
};

// The fixed report texts of sidecar reading and saving.
inline constexpr char kSidecarReadFailure[] = "READ FAILURE";
inline constexpr char kSidecarParseFailure[] = "PARSE FAILURE";
inline constexpr char kSidecarAllocationFailure[] = "ALLOCATION FAILURE";
inline constexpr char kSidecarFileCreationFailure[] = "FILE CREATION FAILURE";
// A save that could not have the sidecar to itself: another save kept it.
inline constexpr char kSidecarFileLockFailure[] = "FILE LOCK FAILURE";
// A warning of a save that left out a per-frame entry whose frame has no
// timecode, after the key and the frame: "iso frame 1 left out: no timecode".
inline constexpr char kSidecarEntryLeftOut[] = " left out: no timecode";

}  // namespace kestrix
