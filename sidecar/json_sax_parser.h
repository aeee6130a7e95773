#pragma once
// Streaming, event-driven JSON parser. It is fed consecutive chunks of one
// document, keeps only a small state stack and the bytes of a token cut off by
// a chunk end, and reports each syntactic event through a table of callbacks.
// From inside onMapKey a caller can ask for the member's string value to be
// skipped: the parser then reports only the absolute offset of the string's
// first content byte and never buffers the string, however long it is.
#include <cstddef>
#include <cstdint>

#include "sidecar/json_allocator.h"
#include "sidecar/json_buffer.h"
#include "sidecar/json_lexer.h"

namespace kestrix {

// Every callback gets the context given to Create first and returns 0 to
// cancel the parse. Absent (null) callbacks are skipped.
struct JsonSaxCallbacks {
  int (*onNull)(void* ctx);
  int (*onBoolean)(void* ctx, int value);
  int (*onInteger)(void* ctx, int64_t value);  // only when onNumber is absent
  int (*onDouble)(void* ctx, double value);    // only when onNumber is absent
  int (*onNumber)(void* ctx, const char* text, size_t length);
  int (*onString)(void* ctx, const unsigned char* text, size_t length);  // decoded, not NUL-terminated
  int (*onSkippedString)(void* ctx, uint64_t offset);  // offset of the first content byte in the stream
  int (*onStartMap)(void* ctx);
  int (*onMapKey)(void* ctx, const unsigned char* text, size_t length);
  int (*onEndMap)(void* ctx);
  int (*onStartArray)(void* ctx);
  int (*onEndArray)(void* ctx);
};

enum class JsonParserOption : uint32_t {
  AllowComments = 1,
  DontValidateStrings = 2,
  AllowTrailingGarbage = 4,
  AllowMultipleValues = 8,
  AllowPartialValues = 16,  // stored, no effect
};

enum class JsonParseStatus : uint8_t {
  Ok = 0,  // everything consumed, or more input needed
  ClientCancelled = 1,
  Error = 2,
};

enum class JsonParserState : uint8_t {
  Start = 0,
  ParseComplete = 1,
  ParseError = 2,
  LexicalError = 3,
  MapStart = 4,
  MapSep = 5,
  MapNeedVal = 6,
  MapGotVal = 7,
  MapNeedKey = 8,
  ArrayStart = 9,
  ArrayGotVal = 10,
  ArrayNeedVal = 11,
  GotValue = 12,
};

class JsonSaxParser {
 public:
  // Null when an allocator is given without all three functions, or when the
  // allocator returns null. An allocator that throws throws through here.
  // Null callbacks mean no callback at all.
  static JsonSaxParser* Create(const JsonSaxCallbacks* callbacks, const JsonAllocator* allocator, void* ctx);
  static void Free(JsonSaxParser* parser);

  // Sets or clears an option; false for a value that is no option. Comments
  // and string validation are fixed by the first Parse.
  bool Configure(JsonParserOption option, bool on);

  // Parses the next chunk. There is no end-of-input call: Parse never finds
  // an unfinished document (an open object, a number at the very end of the
  // input); a caller whose input has ended asks DocumentComplete.
  JsonParseStatus Parse(const unsigned char* text, size_t length);

  // Whether the input so far ends after a whole top-level value: nothing is
  // left open and no token or block comment is cut off. False before the
  // first value and after an error.
  bool DocumentComplete() const;

  // Made from inside onMapKey: the member's value is skipped if it is a
  // string. Any other value cancels the request.
  void SkipNextString() { skipNextString_ = 1; }

  // Bytes of the current chunk consumed so far; during a callback, just past
  // the token being reported.
  size_t BytesConsumed() const { return bytesConsumed_; }
  // Bytes of all chunks before the current one.
  uint64_t ChunkBase() const { return chunkBase_; }
  // Text of the last parse error, or null; lexical errors set only LexError.
  const char* ParseErrorText() const { return parseError_; }
  JsonLexError LexError() const { return lexer_ ? lexer_->Error() : JsonLexError::None; }
  JsonParserState State() const { return static_cast<JsonParserState>(stack_[stackUsed_ - 1]); }

  JsonSaxParser(const JsonSaxParser&) = delete;
  JsonSaxParser& operator=(const JsonSaxParser&) = delete;

 private:
  static constexpr size_t kStackGrowth = 128;

  JsonSaxParser(const JsonSaxCallbacks* callbacks, const JsonAllocator& allocator, void* ctx);
  ~JsonSaxParser() = default;

  JsonParseStatus Run(const uint8_t* text, size_t length);
  // One step for the state on top of the stack; returns true to go on.
  bool ParseValue(const uint8_t* text, size_t length, JsonParseStatus* status);
  bool ParseMapKey(const uint8_t* text, size_t length, JsonParseStatus* status);
  JsonParseStatus Cancelled();
  void Fail(const char* text);
  void FailSteppingBack(const char* text, size_t tokenLength);
  void SetTop(JsonParserState state) { stack_[stackUsed_ - 1] = static_cast<uint8_t>(state); }
  void Push(JsonParserState state);
  void Pop() { --stackUsed_; }
  // Decodes a string with escapes into decodeBuffer_.
  void Decode(const uint8_t* text, size_t length);

  const JsonSaxCallbacks* callbacks_;
  void* ctx_;
  JsonLexer* lexer_ = nullptr;
  const char* parseError_ = nullptr;
  size_t bytesConsumed_ = 0;
  uint64_t chunkBase_ = 0;
  JsonBuffer decodeBuffer_;
  uint8_t* stack_ = nullptr;
  size_t stackCapacity_ = 0;
  size_t stackUsed_ = 0;
  JsonAllocator allocator_;
  uint32_t flags_ = 0;
  uint32_t skipNextString_ = 0;
};

}  // namespace kestrix
