/*
 * Turns parser callbacks into a list of text lines and runs documents through the parser in chosen
 * chunks. The log passes itself as the callback context, so the static callbacks find their way
 * back to it and append through Record, whose return value tells the parser whether to go on. Feed
 * keeps the last status, and Result copies the events together with the parser's error state. The
 * free functions at the end differ only in how they cut the document.
 */
#include "sidecar/json_event_log.h"

#include <cstdio>
#include <stdexcept>

namespace kestrix::test {

namespace {

JsonEventLog& Log(void* ctx) { return *static_cast<JsonEventLog*>(ctx); }

std::string Text(const void* text, size_t length) { return std::string(static_cast<const char*>(text), length); }

}  // namespace

// A null entry is what chooses the number form: one table has only onNumber, the other only
// onInteger and onDouble. Both are static, so the pointer given to the parser outlives any log.
const JsonSaxCallbacks& JsonEventLog::Callbacks(bool numbersAsText) {
  static const JsonSaxCallbacks text{OnNull,   OnBoolean,       nullptr,    nullptr,  OnNumber,
                                     OnString, OnSkippedString, OnStartMap, OnMapKey, OnEndMap,
                                     OnStartArray, OnEndArray};
  static const JsonSaxCallbacks converted{OnNull,   OnBoolean,       OnInteger,  OnDouble, nullptr,
                                          OnString, OnSkippedString, OnStartMap, OnMapKey, OnEndMap,
                                          OnStartArray, OnEndArray};
  return numbersAsText ? text : converted;
}

JsonEventLog::JsonEventLog(const JsonRunOptions& options) : options_(options) {
  parser_ = JsonSaxParser::Create(&Callbacks(options.numbersAsText), options.allocator, this);
  if (!parser_) throw std::runtime_error("parser not created");
  // Options are set before the first Feed, since string validation can't be changed after parsing
  // has begun.
  parser_->Configure(JsonParserOption::AllowComments, options.allowComments);
  parser_->Configure(JsonParserOption::DontValidateStrings, !options.validateStrings);
}

JsonEventLog::~JsonEventLog() { JsonSaxParser::Free(parser_); }

// The index is compared before the push, so cancelAtEvent 1 cancels on the second event, and that
// event is still recorded. The default of -1 never matches a size.
int JsonEventLog::Record(std::string event) {
  const bool cancel = static_cast<int>(events_.size()) == options_.cancelAtEvent;
  events_.push_back(std::move(event));
  return cancel ? 0 : 1;
}

JsonParseStatus JsonEventLog::Feed(std::string_view chunk) {
  if (status_ != JsonParseStatus::Ok) return status_;
  status_ = parser_->Parse(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
  return status_;
}

JsonRun JsonEventLog::Result() const {
  JsonRun run;
  run.events = events_;
  run.status = status_;
  // The text may be null, which must not be assigned to a std::string.
  if (parser_->ParseErrorText()) run.errorText = parser_->ParseErrorText();
  run.lexError = parser_->LexError();
  run.documentComplete = parser_->DocumentComplete();
  return run;
}

int JsonEventLog::OnNull(void* ctx) { return Log(ctx).Record("null"); }
int JsonEventLog::OnBoolean(void* ctx, int value) { return Log(ctx).Record(value ? "true" : "false"); }
int JsonEventLog::OnInteger(void* ctx, int64_t value) { return Log(ctx).Record("int " + std::to_string(value)); }
int JsonEventLog::OnDouble(void* ctx, double value) {
  char text[64];
  // 17 significant digits are enough to tell any two doubles apart.
  std::snprintf(text, sizeof text, "double %.17g", value);
  return Log(ctx).Record(text);
}
int JsonEventLog::OnNumber(void* ctx, const char* text, size_t length) {
  return Log(ctx).Record("number " + Text(text, length));
}
int JsonEventLog::OnString(void* ctx, const unsigned char* text, size_t length) {
  return Log(ctx).Record("string " + Text(text, length));
}
int JsonEventLog::OnSkippedString(void* ctx, uint64_t offset) {
  return Log(ctx).Record("skipped at " + std::to_string(offset));
}
int JsonEventLog::OnStartMap(void* ctx) { return Log(ctx).Record("{"); }
int JsonEventLog::OnMapKey(void* ctx, const unsigned char* text, size_t length) {
  std::string key = Text(text, length);
  // The request has to be made inside the key callback, before the parser moves on to the value.
  if (key.rfind("skip", 0) == 0) Log(ctx).parser_->SkipNextString();
  return Log(ctx).Record("key " + key);
}
int JsonEventLog::OnEndMap(void* ctx) { return Log(ctx).Record("}"); }
int JsonEventLog::OnStartArray(void* ctx) { return Log(ctx).Record("["); }
int JsonEventLog::OnEndArray(void* ctx) { return Log(ctx).Record("]"); }

// For a document that isn't empty, chunkSizes needs at least one element and its last size must be
// above zero, or position would stop advancing.
JsonRun ParseInChunks(std::string_view document, std::span<const size_t> chunkSizes, const JsonRunOptions& options) {
  JsonEventLog log(options);
  size_t position = 0;
  size_t index = 0;
  while (position < document.size()) {
    const size_t size = chunkSizes[index];
    if (index + 1 < chunkSizes.size()) ++index;
    const size_t take = std::min(size, document.size() - position);
    if (log.Feed(document.substr(position, take)) != JsonParseStatus::Ok) break;
    position += take;
  }
  return log.Result();
}

JsonRun ParseWhole(std::string_view document, const JsonRunOptions& options) {
  const size_t sizes[] = {document.size() ? document.size() : 1};
  return ParseInChunks(document, sizes, options);
}

// Unlike ParseInChunks, this feeds empty chunks too: at 0 the first is empty, at document.size()
// the second. A larger value makes substr throw.
JsonRun ParseSplitAt(std::string_view document, size_t at, const JsonRunOptions& options) {
  JsonEventLog log(options);
  if (log.Feed(document.substr(0, at)) == JsonParseStatus::Ok) log.Feed(document.substr(at));
  return log.Result();
}

}  // namespace kestrix::test
