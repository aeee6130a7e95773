#pragma once
// Feeds a document to JsonSaxParser in chunks and records every event as one
// line of text, so that runs can be compared. A member whose key begins with
// "skip" asks for its string value to be skipped.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sidecar/json_sax_parser.h"

namespace kestrix::test {

struct JsonRun {
  std::vector<std::string> events;
  JsonParseStatus status = JsonParseStatus::Ok;
  std::string errorText;  // empty when the parser set none
  JsonLexError lexError = JsonLexError::None;
  bool documentComplete = false;  // what DocumentComplete said after the last chunk
};

struct JsonRunOptions {
  bool numbersAsText = true;  // false: onInteger and onDouble instead of onNumber
  bool allowComments = true;
  bool validateStrings = true;
  int cancelAtEvent = -1;  // the callback of this event (0-based) returns 0
  const JsonAllocator* allocator = nullptr;
};

class JsonEventLog {
 public:
  explicit JsonEventLog(const JsonRunOptions& options = {});
  ~JsonEventLog();
  JsonEventLog(const JsonEventLog&) = delete;
  JsonEventLog& operator=(const JsonEventLog&) = delete;

  // Feeds one chunk; stops feeding after a status other than Ok.
  JsonParseStatus Feed(std::string_view chunk);
  JsonRun Result() const;
  JsonSaxParser* parser() { return parser_; }

 private:
  static const JsonSaxCallbacks& Callbacks(bool numbersAsText);
  int Record(std::string event);

  static int OnNull(void* ctx);
  static int OnBoolean(void* ctx, int value);
  static int OnInteger(void* ctx, int64_t value);
  static int OnDouble(void* ctx, double value);
  static int OnNumber(void* ctx, const char* text, size_t length);
  static int OnString(void* ctx, const unsigned char* text, size_t length);
  static int OnSkippedString(void* ctx, uint64_t offset);
  static int OnStartMap(void* ctx);
  static int OnMapKey(void* ctx, const unsigned char* text, size_t length);
  static int OnEndMap(void* ctx);
  static int OnStartArray(void* ctx);
  static int OnEndArray(void* ctx);

  JsonRunOptions options_;
  JsonSaxParser* parser_ = nullptr;
  std::vector<std::string> events_;
  JsonParseStatus status_ = JsonParseStatus::Ok;
};

// The whole document in chunks of the given sizes (the last size repeats).
JsonRun ParseInChunks(std::string_view document, std::span<const size_t> chunkSizes,
                      const JsonRunOptions& options = {});
JsonRun ParseWhole(std::string_view document, const JsonRunOptions& options = {});
// Two chunks, split before byte `at`.
JsonRun ParseSplitAt(std::string_view document, size_t at, const JsonRunOptions& options = {});

}  // namespace kestrix::test
