#pragma once
// Reads a sidecar file into handler events: 512-byte chunks from the file go
// to a JsonSaxParser whose memory comes from the holder's arena; every event
// goes to the handler on top of the context's stack; newlines are counted so
// that every report names its line. The value of "post_3dlut_sidecar_data" is
// never parsed: its string is skipped and its offset kept for the 3D LUT line
// reader.
//
// Use per read: reset the arena, construct, Setup (with the root handler),
// SetReporter, SetDelegate, Read; on Parsed, GetSkippedStringOffset.
#include <cstdint>
#include <memory>
#include <string>

#include "sidecar/json_sax_parser.h"
#include "sidecar/sidecar_parse_reporter.h"
#include "sidecar/sidecar_parser_arena.h"
#include "sidecar/sidecar_read_context.h"

namespace kestrix {

namespace platform {
class File;
}

// The outcome of a read; the holder keeps it as its sidecar state.
enum class SidecarReadResult : uint8_t {
  NoFile = 1,       // no file to read ("READ FAILURE" at line 0)
  ParseFailed = 2,  // opened but not read completely, or ending inside its document
  Parsed = 3,       // one whole document, read to its end without a parse error
};

class KtrxSidecarReader {
 public:
  static constexpr size_t kChunkSize = 512;

  explicit KtrxSidecarReader(SidecarParserArena& arena);
  ~KtrxSidecarReader();
  KtrxSidecarReader(const KtrxSidecarReader&) = delete;
  KtrxSidecarReader& operator=(const KtrxSidecarReader&) = delete;

  // Makes `root` the only handler, keeps the clip's description (the camera
  // model is copied; `frameCount` for timecodes after midnight) and creates
  // the parser. False when the arena cannot hold the parser (nothing is
  // reported: the reporter comes after Setup).
  bool Setup(std::shared_ptr<KtrxSidecarReadHandler> root, uint32_t timecodeBase, uint32_t frameRate,
             uint8_t dropFrame, const CameraModel& camera, float analogGain, uint64_t frameCount = 0);
  void SetReporter(SidecarParseReporter* reporter) { reporter_ = reporter; }
  void SetDelegate(KtrxSidecarParseDelegate* delegate) { context_.SetDelegate(delegate); }

  // Reads the open sidecar `file`; `path` names it in reports. A closed file
  // gives NoFile. Nothing thrown while parsing leaves this call.
  SidecarReadResult Read(const std::string& path, const platform::File& file);

  uint64_t GetSkippedStringOffset() const { return context_.SkippedStringOffset(); }
  uint32_t LineNumber() const { return lineNumber_; }

 private:
  friend class KtrxSidecarReadContext;

  // Adds the newlines of the chunk between the last counted position and the
  // parser's position to lineNumber_.
  void CountLines();
  void Report(bool error, const char* text, uint32_t lineNumber);

  static int OnNull(void* ctx);
  static int OnNumber(void* ctx, const char* text, size_t length);
  static int OnString(void* ctx, const unsigned char* text, size_t length);
  static int OnSkippedString(void* ctx, uint64_t offset);
  static int OnStartMap(void* ctx);
  static int OnMapKey(void* ctx, const unsigned char* text, size_t length);
  static int OnEndMap(void* ctx);
  static int OnStartArray(void* ctx);
  static int OnEndArray(void* ctx);
  static const JsonSaxCallbacks kCallbacks;

  SidecarParseReporter* reporter_ = nullptr;
  std::string fileName_;
  uint32_t timecodeBase_ = 0;
  uint32_t frameRate_ = 0;
  uint8_t dropFrame_ = 0;
  uint64_t frameCount_ = 0;
  CameraModel cameraModel_;
  float analogGain_ = 1.0f;
  size_t countedUpTo_ = 0;
  uint32_t lineNumber_ = 1;
  JsonSaxParser* parser_ = nullptr;
  size_t chunkLength_ = 0;
  uint64_t fileOffset_ = 0;
  unsigned char chunk_[kChunkSize + 1] = {};
  KtrxSidecarReadContext context_;
  JsonAllocator allocator_;
};

}  // namespace kestrix
