#pragma once
// The resumable tokenizer under JsonSaxParser. It is fed consecutive chunks of
// one document and returns one token per call. A token cut off by the end of a
// chunk is kept in `pending` and completed by the next chunk; comments and
// skipped strings are consumed without buffering anything, so they may be of
// any length.
#include <cstddef>
#include <cstdint>

#include "sidecar/json_allocator.h"
#include "sidecar/json_buffer.h"

namespace kestrix {

enum class JsonToken : uint8_t {
  Bool = 0,
  Colon = 1,
  Comma = 2,
  Eof = 3,  // input exhausted, more needed
  Error = 4,
  LeftBracket = 5,
  LeftBrace = 6,
  Null = 7,
  RightBracket = 8,
  RightBrace = 9,
  Integer = 10,
  Double = 11,
  String = 12,
  StringWithEscapes = 13,
  SkippedString = 14,
  Comment = 15,  // consumed inside the lexer, never returned
};

enum class JsonLexError : uint8_t {
  None = 0,
  InvalidUtf8 = 1,
  InvalidEscape = 2,
  ControlCharacterInString = 3,
  InvalidHexDigit = 4,
  InvalidCharacter = 5,
  MisspeltLiteral = 6,
  MissingFractionDigits = 7,
  MissingExponentDigits = 8,
  MissingIntegerDigits = 9,
  CommentNotAllowed = 10,
};

// What one Lex call found. `text` points into the chunk, or into the lexer's
// pending buffer for a token that straddled chunks; it stays valid until the
// next Lex call. For strings it excludes both quotes. `rawLength` is the
// token's length in the document.
struct JsonLexeme {
  JsonToken token = JsonToken::Eof;
  const uint8_t* text = nullptr;
  size_t length = 0;
  size_t rawLength = 0;
};

class JsonLexer {
 public:
  JsonLexer(const JsonAllocator* allocator, bool allowComments, bool validateUtf8);

  // Lexes from chunk[*offset, length) and advances *offset past the bytes
  // consumed. On Error, *offset is the position of the offending byte. For a
  // SkippedString, *offset is the position of the byte after the opening quote.
  JsonLexeme Lex(const uint8_t* chunk, size_t length, size_t* offset);

  JsonLexError Error() const { return error_; }
  // The next string token is to be skipped; any token but a colon cancels it.
  void RequestSkip() { skipNext_ = 1; }
  // No token, skipped string or block comment is cut off by the end of the
  // input so far. A line comment may run to the end of a document.
  bool AtTokenBoundary() const {
    return !pendingInUse_ && !skipping_ && (comment_ == Comment::None || comment_ == Comment::Line);
  }

 private:
  enum class Comment : uint8_t { None, SlashSeen, Line, Block };
  enum class ScanResult : uint8_t { Token, NeedMore, Error };

  JsonLexeme LexToken(const uint8_t* chunk, size_t length, size_t* offset);
  // Scans one token starting at buffer[start]; on Token fills the lexeme and
  // *end, on Error sets error_ and *errorAt.
  ScanResult Scan(const uint8_t* buffer, size_t length, size_t start, JsonLexeme* lexeme, size_t* end,
                  size_t* errorAt);
  ScanResult ScanLiteral(const uint8_t* buffer, size_t length, size_t start, JsonLexeme* lexeme, size_t* end,
                         size_t* errorAt);
  ScanResult ScanNumber(const uint8_t* buffer, size_t length, size_t start, JsonLexeme* lexeme, size_t* end,
                        size_t* errorAt);
  ScanResult ScanString(const uint8_t* buffer, size_t length, size_t start, JsonLexeme* lexeme, size_t* end,
                        size_t* errorAt);
  // Consumes comment bytes; true when the comment ended, false when the input
  // ran out (Eof) or an error was found (error_ set).
  bool ContinueComment(const uint8_t* chunk, size_t length, size_t* offset);
  JsonLexeme Fail(JsonLexError error);

  JsonLexError error_ = JsonLexError::None;
  JsonBuffer pending_;
  uint32_t pendingInUse_ = 0;
  uint32_t allowComments_;
  uint32_t validateUtf8_;
  uint32_t skipping_ = 0;
  uint32_t skipNext_ = 0;
  Comment comment_ = Comment::None;
  bool commentPrevStar_ = false;
};

}  // namespace kestrix
