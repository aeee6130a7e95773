#pragma once
// Writes a sidecar cache as a sidecar file, token by token. Two 8 x 8 tables,
// indexed by the kind of the previous token and of the new one, give the text
// written before a token and the token's own text; a pair without entries is a
// sequence the writer never produces and fails the emit. Every token (and
// every line of the 3D LUT block) goes to the file as soon as it is formed.
//
// The writer never produces a file that the reader refuses: non-finite floats
// and text that is no well-formed UTF-8 (or holds a double quote or a
// backslash) fail the write; control characters in strings are escaped.
#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "movie/metadata_value_type.h"
#include "movie/timecode.h"

namespace kestrix {

namespace platform {
class File;
}

class KtrxSidecarCache;

// A per-frame entry a write left out: its frame has no timecode that a read
// would take back to it (a rate of 0, a frame from a day's frames on, a frame
// past the clip's end after midnight).
struct SidecarLeftOutEntry {
  const char* key;  // the per-frame key's name
  std::uint64_t frame;
};

enum class SidecarTokenKind : std::uint8_t {
  Start = 0,
  Open = 1,
  ClipKey = 2,
  PerFrameKey = 3,
  ClipValue = 4,
  PerFrameEntry = 5,
  EndMembers = 6,
  EndDocument = 7,
};

// True when the text can be written as a sidecar string and read back with
// the same bytes: well-formed UTF-8 lead and continuation bytes, no double
// quote, no backslash.
bool IsWritableSidecarText(const char* chars, std::size_t length) noexcept;
// True when every float of a Float32 or Float32Pair value is finite; true for
// every other type.
bool HoldsFiniteFloats(MetadataValueType valueType, const void* data, std::size_t size) noexcept;

// Writes the buffers one after the other at `offset` and returns the bytes
// written. Throws std::system_error: EBADF without an open file, the file
// layer's error number when a write fails.
std::uint64_t WriteAllToFd(platform::File* file, const iovec* buffers, std::size_t count, std::uint64_t offset);

class KtrxSidecarWriter {
 public:
  static constexpr std::size_t kKindCount = 8;
  static constexpr std::size_t kScratchReserve = 4096;

  KtrxSidecarWriter() = default;
  virtual ~KtrxSidecarWriter() = default;
  KtrxSidecarWriter(const KtrxSidecarWriter&) = delete;
  KtrxSidecarWriter& operator=(const KtrxSidecarWriter&) = delete;

  // Entries are written at their frame's timecode; `frameCount` is the clip's.
  void SetTimecode(std::uint32_t timecodeBase, std::uint32_t timecodeRate, std::uint8_t dropFrame,
                   std::uint64_t frameCount = 0) noexcept {
    timecode_.baseFrame = timecodeBase;
    timecode_.framesPerSecond = timecodeRate;
    timecode_.dropFrame = dropFrame != 0;
    frameCount_ = frameCount;
  }
  void SetCache(const KtrxSidecarCache* cache) noexcept { cache_ = cache; }

  // Writes the whole document from offset 0. False, leaving an unfinished
  // document, when a value cannot be written; std::system_error on I/O errors.
  // A per-frame entry whose frame has no timecode is left out (LeftOut) and
  // the rest is written as if it were not there.
  bool Write(platform::File* file);
  // The entries the last Write left out, in the order it met them.
  const std::vector<SidecarLeftOutEntry>& LeftOut() const noexcept { return leftOut_; }

  // Writes the separator and the text of a token; empties the payload.
  bool Emit(SidecarTokenKind kind, std::string& payload);
  // Appends the value form ("null" without data).
  bool WriteValue(MetadataValueType valueType, const void* data, std::size_t size, std::string& out) const;
  // Appends one entry line: tabs, the quoted timecode, ": ", the value.
  bool WritePerFrameEntry(std::uint64_t frame, MetadataValueType valueType, const void* data, std::size_t size,
                          std::string& out) const;
  // Writes the 3D LUT data value ("null", an empty string, or the quoted lines).
  bool WriteLutData(std::string& scratch, const void* data, std::size_t size);

  // Appends a token's separator or text; `indent` is the number of tabs of the
  // current level.
  using TextFunction = void (*)(std::uint8_t indent, std::string_view payload, std::string& out);
  using TokenTable = std::array<std::array<TextFunction, kKindCount>, kKindCount>;

 private:
  void WriteText(const std::string& text);
  bool WriteClipMembers(std::string& text);
  bool WritePerFrameMembers(std::string& text);
  // Whether the frame has a timecode that a read takes back to it.
  bool HasTimecode(std::uint64_t frame) const noexcept;

  SidecarTokenKind state_ = SidecarTokenKind::Start;
  platform::File* file_ = nullptr;
  std::uint64_t offset_ = 0;
  std::uint8_t indent_ = 0;
  bool ok_ = true;
  TimecodeInfo timecode_;
  std::uint64_t frameCount_ = 0;
  const KtrxSidecarCache* cache_ = nullptr;
  std::string tokenText_;
  std::vector<SidecarLeftOutEntry> leftOut_;
};

}  // namespace kestrix
