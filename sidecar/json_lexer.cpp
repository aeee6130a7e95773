#include "sidecar/json_lexer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kestrix {

namespace {

bool IsWhitespace(uint8_t c) { return c == ' ' || (c >= 9 && c <= 13); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(uint8_t c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Continuation bytes after a UTF-8 lead byte, or -1 when it is no lead byte.
int Utf8ContinuationCount(uint8_t c) {
  if ((c & 0xE0) == 0xC0) return 1;
  if ((c & 0xF0) == 0xE0) return 2;
  if ((c & 0xF8) == 0xF0) return 3;
  return -1;
}

}  // namespace

JsonLexer::JsonLexer(const JsonAllocator* allocator, bool allowComments, bool validateUtf8)
    : pending_(allocator), allowComments_(allowComments ? 1 : 0), validateUtf8_(validateUtf8 ? 1 : 0) {}

JsonLexeme JsonLexer::Fail(JsonLexError error) {
  error_ = error;
  JsonLexeme lexeme;
  lexeme.token = JsonToken::Error;
  return lexeme;
}

JsonLexeme JsonLexer::Lex(const uint8_t* chunk, size_t length, size_t* offset) {
  JsonLexeme lexeme = LexToken(chunk, length, offset);
  if (lexeme.token != JsonToken::Colon && lexeme.token != JsonToken::Eof) skipNext_ = 0;
  return lexeme;
}

JsonLexeme JsonLexer::LexToken(const uint8_t* chunk, size_t length, size_t* offset) {
  // The text of the previous token is no longer needed.
  if (!pendingInUse_) pending_.Clear();
  for (;;) {
    if (skipping_) {
      const void* quote = *offset < length ? std::memchr(chunk + *offset, '"', length - *offset) : nullptr;
      if (!quote) {
        *offset = length;
        return JsonLexeme{};
      }
      *offset = static_cast<size_t>(static_cast<const uint8_t*>(quote) - chunk) + 1;
      skipping_ = 0;
      pending_.Clear();
    }
    if (comment_ != Comment::None) {
      if (!ContinueComment(chunk, length, offset)) {
        if (error_ != JsonLexError::None) return Fail(error_);
        return JsonLexeme{};
      }
      continue;
    }

    if (pendingInUse_) {
      // Finish the straddling token: give the scanner the buffered start with
      // the rest of this chunk behind it.
      const size_t buffered = pending_.Used();
      pending_.Append(chunk + *offset, length - *offset);
      JsonLexeme lexeme;
      size_t end = 0;
      size_t errorAt = 0;
      const ScanResult result = Scan(pending_.Data(), pending_.Used(), 0, &lexeme, &end, &errorAt);
      if (result == ScanResult::NeedMore) {
        *offset = length;
        return JsonLexeme{};
      }
      pendingInUse_ = 0;
      if (result == ScanResult::Error) {
        *offset += std::max(errorAt, buffered) - buffered;
        pending_.Clear();
        return Fail(error_);
      }
      *offset += end - buffered;
      pending_.Truncate(end);
      return lexeme;
    }

    while (*offset < length && IsWhitespace(chunk[*offset])) ++*offset;
    if (*offset >= length) return JsonLexeme{};

    const uint8_t c = chunk[*offset];
    if (c == '/') {
      if (!allowComments_) return Fail(JsonLexError::CommentNotAllowed);
      comment_ = Comment::SlashSeen;
      ++*offset;
      continue;
    }
    if (c == '"' && skipNext_) {
      skipNext_ = 0;
      skipping_ = 1;
      ++*offset;
      JsonLexeme lexeme;
      lexeme.token = JsonToken::SkippedString;
      lexeme.rawLength = 1;
      return lexeme;
    }

    JsonLexeme lexeme;
    size_t end = 0;
    size_t errorAt = 0;
    const ScanResult result = Scan(chunk, length, *offset, &lexeme, &end, &errorAt);
    if (result == ScanResult::NeedMore) {
      pending_.Append(chunk + *offset, length - *offset);
      pendingInUse_ = 1;
      *offset = length;
      return JsonLexeme{};
    }
    if (result == ScanResult::Error) {
      *offset = errorAt;
      return Fail(error_);
    }
    *offset = end;
    return lexeme;
  }
}

bool JsonLexer::ContinueComment(const uint8_t* chunk, size_t length, size_t* offset) {
  if (comment_ == Comment::SlashSeen) {
    if (*offset >= length) return false;
    const uint8_t c = chunk[*offset];
    if (c == '/') {
      comment_ = Comment::Line;
    } else if (c == '*') {
      comment_ = Comment::Block;
      commentPrevStar_ = false;
    } else {
      comment_ = Comment::None;
      error_ = JsonLexError::InvalidCharacter;
      return false;
    }
    ++*offset;
  }
  if (comment_ == Comment::Line) {
    const void* newline = *offset < length ? std::memchr(chunk + *offset, '\n', length - *offset) : nullptr;
    if (!newline) {
      *offset = length;
      return false;
    }
    *offset = static_cast<size_t>(static_cast<const uint8_t*>(newline) - chunk) + 1;
    comment_ = Comment::None;
    return true;
  }
  while (*offset < length) {
    const uint8_t c = chunk[(*offset)++];
    if (commentPrevStar_ && c == '/') {
      comment_ = Comment::None;
      commentPrevStar_ = false;
      return true;
    }
    commentPrevStar_ = c == '*';
  }
  return false;
}

JsonLexer::ScanResult JsonLexer::Scan(const uint8_t* buffer, size_t length, size_t start, JsonLexeme* lexeme,
                                      size_t* end, size_t* errorAt) {
  const uint8_t c = buffer[start];
  JsonToken single = JsonToken::Error;
  switch (c) {
    case '{': single = JsonToken::LeftBrace; break;
    case '}': single = JsonToken::RightBrace; break;
    case '[': single = JsonToken::LeftBracket; break;
    case ']': single = JsonToken::RightBracket; break;
    case ':': single = JsonToken::Colon; break;
    case ',': single = JsonToken::Comma; break;
    case 't':
    case 'f':
    case 'n': return ScanLiteral(buffer, length, start, lexeme, end, errorAt);
    case '"': return ScanString(buffer, length, start, lexeme, end, errorAt);
    default:
      if (c == '-' || IsDigit(c)) return ScanNumber(buffer, length, start, lexeme, end, errorAt);
      error_ = JsonLexError::InvalidCharacter;
      *errorAt = start;
      return ScanResult::Error;
  }
  lexeme->token = single;
  lexeme->text = buffer + start;
  lexeme->length = lexeme->rawLength = 1;
  *end = start + 1;
  return ScanResult::Token;
}

JsonLexer::ScanResult JsonLexer::ScanLiteral(const uint8_t* buffer, size_t length, size_t start,
                                             JsonLexeme* lexeme, size_t* end, size_t* errorAt) {
  const std::string_view literal = buffer[start] == 't' ? "true" : buffer[start] == 'f' ? "false" : "null";
  for (size_t i = 1; i < literal.size(); ++i) {
    if (start + i >= length) return ScanResult::NeedMore;
    if (buffer[start + i] != static_cast<uint8_t>(literal[i])) {
      error_ = JsonLexError::MisspeltLiteral;
      *errorAt = start + i;
      return ScanResult::Error;
    }
  }
  lexeme->token = literal[0] == 'n' ? JsonToken::Null : JsonToken::Bool;
  lexeme->text = buffer + start;
  lexeme->length = lexeme->rawLength = literal.size();
  *end = start + literal.size();
  return ScanResult::Token;
}

JsonLexer::ScanResult JsonLexer::ScanNumber(const uint8_t* buffer, size_t length, size_t start,
                                            JsonLexeme* lexeme, size_t* end, size_t* errorAt) {
  size_t i = start;
  auto fail = [&](JsonLexError error) {
    error_ = error;
    *errorAt = i;
    return ScanResult::Error;
  };
  if (buffer[i] == '-') {
    ++i;
    if (i >= length) return ScanResult::NeedMore;
    if (!IsDigit(buffer[i])) return fail(JsonLexError::MissingIntegerDigits);
  }
  if (buffer[i] == '0') {
    ++i;
  } else {
    while (i < length && IsDigit(buffer[i])) ++i;
  }
  // The byte after the number decides where it ends, so a number that reaches
  // the end of the input is never complete yet.
  if (i >= length) return ScanResult::NeedMore;
  bool isDouble = false;
  if (buffer[i] == '.') {
    ++i;
    if (i >= length) return ScanResult::NeedMore;
    if (!IsDigit(buffer[i])) return fail(JsonLexError::MissingFractionDigits);
    while (i < length && IsDigit(buffer[i])) ++i;
    if (i >= length) return ScanResult::NeedMore;
    isDouble = true;
  }
  if (buffer[i] == 'e' || buffer[i] == 'E') {
    ++i;
    if (i >= length) return ScanResult::NeedMore;
    if (buffer[i] == '+' || buffer[i] == '-') {
      ++i;
      if (i >= length) return ScanResult::NeedMore;
    }
    if (!IsDigit(buffer[i])) return fail(JsonLexError::MissingExponentDigits);
    while (i < length && IsDigit(buffer[i])) ++i;
    if (i >= length) return ScanResult::NeedMore;
    isDouble = true;
  }
  lexeme->token = isDouble ? JsonToken::Double : JsonToken::Integer;
  lexeme->text = buffer + start;
  lexeme->length = lexeme->rawLength = i - start;
  *end = i;
  return ScanResult::Token;
}

JsonLexer::ScanResult JsonLexer::ScanString(const uint8_t* buffer, size_t length, size_t start,
                                            JsonLexeme* lexeme, size_t* end, size_t* errorAt) {
  size_t i = start + 1;
  bool escapes = false;
  auto fail = [&](JsonLexError error, size_t at) {
    error_ = error;
    *errorAt = at;
    return ScanResult::Error;
  };
  for (;;) {
    // Plain bytes first: the common case.
    while (i < length) {
      const uint8_t c = buffer[i];
      if (c < 0x20 || c == '"' || c == '\\' || (c >= 0x80 && validateUtf8_)) break;
      ++i;
    }
    if (i >= length) return ScanResult::NeedMore;
    const uint8_t c = buffer[i];
    if (c == '"') break;
    if (c == '\\') {
      if (i + 1 >= length) return ScanResult::NeedMore;
      const uint8_t e = buffer[i + 1];
      if (e == 'u') {
        for (size_t k = 0; k < 4; ++k) {
          if (i + 2 + k >= length) return ScanResult::NeedMore;
          if (!IsHexDigit(buffer[i + 2 + k])) return fail(JsonLexError::InvalidHexDigit, i + 2 + k);
        }
        i += 6;
      } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
        i += 2;
      } else {
        return fail(JsonLexError::InvalidEscape, i + 1);
      }
      escapes = true;
      continue;
    }
    if (c < 0x20) return fail(JsonLexError::ControlCharacterInString, i);
    // A byte from 0x80 up while validating.
    const int continuation = Utf8ContinuationCount(c);
    if (continuation < 0) return fail(JsonLexError::InvalidUtf8, i);
    for (int k = 1; k <= continuation; ++k) {
      if (i + k >= length) return ScanResult::NeedMore;
      if ((buffer[i + k] & 0xC0) != 0x80) return fail(JsonLexError::InvalidUtf8, i + k);
    }
    i += continuation + 1;
  }
  lexeme->token = escapes ? JsonToken::StringWithEscapes : JsonToken::String;
  lexeme->text = buffer + start + 1;
  lexeme->length = i - start - 1;
  lexeme->rawLength = i + 1 - start;
  *end = i + 1;
  return ScanResult::Token;
}

}  // namespace kestrix
