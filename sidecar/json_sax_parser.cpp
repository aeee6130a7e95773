#include "sidecar/json_sax_parser.h"

#include <fast_float/fast_float.h>

#include <cmath>
#include <cstdint>
#include <new>

namespace kestrix {

namespace {

constexpr const char* kTrailingGarbage = "trailing garbage";
constexpr const char* kIntegerOverflow = "integer overflow";
constexpr const char* kDoubleOverflow = "numeric (floating point) overflow";
constexpr const char* kUnallowedToken = "unallowed token at this point in JSON text";
constexpr const char* kInvalidToken = "invalid token, internal error";
constexpr const char* kInvalidKey = "invalid object key (must be a string)";
constexpr const char* kMissingColon = "object key and value must be separated by a colon (':')";
constexpr const char* kMapSeparator = "after key and value, inside map, I expect ',' or '}'";
constexpr const char* kArraySeparator = "after array element, I expect ',' or ']'";
constexpr const char* kClientCancelled = "client cancelled parse via callback return value";

// Decimal digits after an optional minus and an optional plus sign, saturating
// at the 64-bit limits; false when the magnitude does not fit.
bool ParseInteger(const uint8_t* text, size_t length, int64_t* value) {
  size_t i = 0;
  bool negative = false;
  if (i < length && text[i] == '-') {
    negative = true;
    ++i;
  }
  if (i < length && text[i] == '+') ++i;
  int64_t magnitude = 0;
  for (; i < length; ++i) {
    const int digit = text[i] - '0';
    if (magnitude > (INT64_MAX - digit) / 10) {
      *value = negative ? INT64_MIN : INT64_MAX;
      return false;
    }
    magnitude = magnitude * 10 + digit;
  }
  *value = negative ? -magnitude : magnitude;
  return true;
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

uint32_t HexUnit(const uint8_t* digits) {
  uint32_t unit = 0;
  for (int k = 0; k < 4; ++k) unit = unit << 4 | static_cast<uint32_t>(HexValue(digits[k]));
  return unit;
}

void AppendUtf8(JsonBuffer& out, uint32_t codePoint) {
  uint8_t bytes[4];
  size_t count;
  if (codePoint < 0x80) {
    bytes[0] = static_cast<uint8_t>(codePoint);
    count = 1;
  } else if (codePoint < 0x800) {
    bytes[0] = static_cast<uint8_t>(0xC0 | codePoint >> 6);
    bytes[1] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    count = 2;
  } else if (codePoint < 0x10000) {
    bytes[0] = static_cast<uint8_t>(0xE0 | codePoint >> 12);
    bytes[1] = static_cast<uint8_t>(0x80 | (codePoint >> 6 & 0x3F));
    bytes[2] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    count = 3;
  } else {
    bytes[0] = static_cast<uint8_t>(0xF0 | (codePoint >> 18 & 0x07));
    bytes[1] = static_cast<uint8_t>(0x80 | (codePoint >> 12 & 0x3F));
    bytes[2] = static_cast<uint8_t>(0x80 | (codePoint >> 6 & 0x3F));
    bytes[3] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    count = 4;
  }
  out.Append(bytes, count);
}

}  // namespace

JsonSaxParser::JsonSaxParser(const JsonSaxCallbacks* callbacks, const JsonAllocator& allocator, void* ctx)
    : callbacks_(callbacks), ctx_(ctx), decodeBuffer_(&allocator_), allocator_(allocator) {}

JsonSaxParser* JsonSaxParser::Create(const JsonSaxCallbacks* callbacks, const JsonAllocator* allocator, void* ctx) {
  if (allocator && (!allocator->malloc || !allocator->realloc || !allocator->free)) return nullptr;
  static const JsonSaxCallbacks kNoCallbacks{};
  if (!callbacks) callbacks = &kNoCallbacks;
  const JsonAllocator& hooks = allocator ? *allocator : DefaultJsonAllocator();
  void* memory = hooks.malloc(hooks.ctx, sizeof(JsonSaxParser));
  if (!memory) return nullptr;
  JsonSaxParser* parser = new (memory) JsonSaxParser(callbacks, hooks, ctx);
  void* stack = nullptr;
  try {
    stack = hooks.malloc(hooks.ctx, kStackGrowth);
  } catch (...) {
    Free(parser);
    throw;
  }
  if (!stack) {
    Free(parser);
    return nullptr;
  }
  parser->stack_ = static_cast<uint8_t*>(stack);
  parser->stackCapacity_ = kStackGrowth;
  parser->stack_[0] = static_cast<uint8_t>(JsonParserState::Start);
  parser->stackUsed_ = 1;
  return parser;
}

void JsonSaxParser::Free(JsonSaxParser* parser) {
  if (!parser) return;
  const JsonAllocator allocator = parser->allocator_;
  if (parser->stack_) allocator.free(allocator.ctx, parser->stack_);
  parser->decodeBuffer_.Release();
  if (parser->lexer_) {
    parser->lexer_->~JsonLexer();
    allocator.free(allocator.ctx, parser->lexer_);
  }
  parser->~JsonSaxParser();
  allocator.free(allocator.ctx, parser);
}

bool JsonSaxParser::Configure(JsonParserOption option, bool on) {
  const uint32_t bit = static_cast<uint32_t>(option);
  switch (option) {
    case JsonParserOption::AllowComments:
    case JsonParserOption::DontValidateStrings:
    case JsonParserOption::AllowTrailingGarbage:
    case JsonParserOption::AllowMultipleValues:
    case JsonParserOption::AllowPartialValues:
      flags_ = on ? flags_ | bit : flags_ & ~bit;
      return true;
  }
  return false;
}

void JsonSaxParser::Push(JsonParserState state) {
  if (stackUsed_ == stackCapacity_) {
    void* grown = allocator_.realloc(allocator_.ctx, stack_, stackCapacity_ + kStackGrowth);
    if (!grown) throw std::bad_alloc();
    stack_ = static_cast<uint8_t*>(grown);
    stackCapacity_ += kStackGrowth;
  }
  stack_[stackUsed_++] = static_cast<uint8_t>(state);
}

JsonParseStatus JsonSaxParser::Cancelled() {
  SetTop(JsonParserState::ParseError);
  parseError_ = kClientCancelled;
  return JsonParseStatus::ClientCancelled;
}

void JsonSaxParser::Fail(const char* text) {
  SetTop(JsonParserState::ParseError);
  parseError_ = text;
}

void JsonSaxParser::FailSteppingBack(const char* text, size_t tokenLength) {
  Fail(text);
  bytesConsumed_ = bytesConsumed_ > tokenLength ? bytesConsumed_ - tokenLength : 0;
}

void JsonSaxParser::Decode(const uint8_t* text, size_t length) {
  decodeBuffer_.Clear();
  size_t i = 0;
  while (i < length) {
    size_t plain = i;
    while (plain < length && text[plain] != '\\') ++plain;
    if (plain > i) decodeBuffer_.Append(text + i, plain - i);
    i = plain;
    if (i >= length) break;
    // The lexer has checked every escape, so the bytes are there.
    const uint8_t e = text[i + 1];
    if (e != 'u') {
      uint8_t c = e;
      switch (e) {
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        default: break;  // quotation mark, backslash, slash stand for themselves
      }
      decodeBuffer_.AppendByte(c);
      i += 2;
      continue;
    }
    uint32_t unit = HexUnit(text + i + 2);
    i += 6;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < length && text[i] == '\\' && text[i + 1] == 'u') {
        const uint32_t low = HexUnit(text + i + 2);
        i += 6;
        unit = ((unit & 0x3C0) + 0x40) << 10 | (unit & 0x3F) << 10 | (low & 0x3FF);
      } else {
        decodeBuffer_.AppendByte('?');
        continue;
      }
    }
    AppendUtf8(decodeBuffer_, unit);
  }
}

JsonParseStatus JsonSaxParser::Parse(const unsigned char* text, size_t length) {
  chunkBase_ += bytesConsumed_;
  bytesConsumed_ = 0;
  if (!lexer_) {
    void* memory = allocator_.malloc(allocator_.ctx, sizeof(JsonLexer));
    if (!memory) throw std::bad_alloc();
    lexer_ = new (memory) JsonLexer(&allocator_, flags_ & static_cast<uint32_t>(JsonParserOption::AllowComments),
                                    !(flags_ & static_cast<uint32_t>(JsonParserOption::DontValidateStrings)));
  }
  return Run(text, length);
}

bool JsonSaxParser::DocumentComplete() const {
  // With AllowMultipleValues a completed value leaves GotValue on top.
  const JsonParserState top = State();
  return stackUsed_ == 1 && (top == JsonParserState::ParseComplete || top == JsonParserState::GotValue) &&
         lexer_ && lexer_->AtTokenBoundary();
}

JsonParseStatus JsonSaxParser::Run(const uint8_t* text, size_t length) {
  JsonParseStatus status = JsonParseStatus::Ok;
  for (;;) {
    if (skipNextString_) {
      lexer_->RequestSkip();
      skipNextString_ = 0;
    }
    switch (State()) {
      case JsonParserState::ParseComplete: {
        if (flags_ & static_cast<uint32_t>(JsonParserOption::AllowMultipleValues)) {
          SetTop(JsonParserState::GotValue);
          continue;
        }
        if (flags_ & static_cast<uint32_t>(JsonParserOption::AllowTrailingGarbage)) return JsonParseStatus::Ok;
        if (bytesConsumed_ == length) return JsonParseStatus::Ok;
        const JsonLexeme lexeme = lexer_->Lex(text, length, &bytesConsumed_);
        if (lexeme.token != JsonToken::Eof) Fail(kTrailingGarbage);
        continue;
      }
      case JsonParserState::ParseError:
      case JsonParserState::LexicalError:
        return JsonParseStatus::Error;
      case JsonParserState::Start:
      case JsonParserState::GotValue:
      case JsonParserState::MapNeedVal:
      case JsonParserState::ArrayNeedVal:
      case JsonParserState::ArrayStart:
        if (!ParseValue(text, length, &status)) return status;
        continue;
      case JsonParserState::MapStart:
      case JsonParserState::MapNeedKey:
        if (!ParseMapKey(text, length, &status)) return status;
        continue;
      case JsonParserState::MapSep: {
        const JsonLexeme lexeme = lexer_->Lex(text, length, &bytesConsumed_);
        if (lexeme.token == JsonToken::Colon) {
          SetTop(JsonParserState::MapNeedVal);
        } else if (lexeme.token == JsonToken::Eof) {
          return JsonParseStatus::Ok;
        } else if (lexeme.token == JsonToken::Error) {
          SetTop(JsonParserState::LexicalError);
        } else {
          Fail(kMissingColon);
        }
        continue;
      }
      case JsonParserState::MapGotVal: {
        const JsonLexeme lexeme = lexer_->Lex(text, length, &bytesConsumed_);
        if (lexeme.token == JsonToken::Comma) {
          SetTop(JsonParserState::MapNeedKey);
        } else if (lexeme.token == JsonToken::RightBrace) {
          if (callbacks_->onEndMap && !callbacks_->onEndMap(ctx_)) return Cancelled();
          Pop();
        } else if (lexeme.token == JsonToken::Eof) {
          return JsonParseStatus::Ok;
        } else if (lexeme.token == JsonToken::Error) {
          SetTop(JsonParserState::LexicalError);
        } else {
          FailSteppingBack(kMapSeparator, lexeme.rawLength);
        }
        continue;
      }
      case JsonParserState::ArrayGotVal: {
        const JsonLexeme lexeme = lexer_->Lex(text, length, &bytesConsumed_);
        if (lexeme.token == JsonToken::Comma) {
          SetTop(JsonParserState::ArrayNeedVal);
        } else if (lexeme.token == JsonToken::RightBracket) {
          if (callbacks_->onEndArray && !callbacks_->onEndArray(ctx_)) return Cancelled();
          Pop();
        } else if (lexeme.token == JsonToken::Eof) {
          return JsonParseStatus::Ok;
        } else if (lexeme.token == JsonToken::Error) {
          SetTop(JsonParserState::LexicalError);
        } else {
          Fail(kArraySeparator);
        }
        continue;
      }
    }
    // A state byte that is none of the above cannot be written by this parser.
    return JsonParseStatus::Error;
  }
}

bool JsonSaxParser::ParseValue(const uint8_t* text, size_t length, JsonParseStatus* status) {
  const JsonSaxCallbacks& cb = *callbacks_;
  const JsonLexeme lexeme = lexer_->Lex(text, length, &bytesConsumed_);
  auto cancel = [&] {
    *status = Cancelled();
    return false;
  };
  JsonParserState push = JsonParserState::Start;  // Start: nothing to push
  switch (lexeme.token) {
    case JsonToken::Eof:
      *status = JsonParseStatus::Ok;
      return false;
    case JsonToken::Error:
      SetTop(JsonParserState::LexicalError);
      return true;
    case JsonToken::String:
      if (cb.onString && !cb.onString(ctx_, lexeme.text, lexeme.length)) return cancel();
      break;
    case JsonToken::StringWithEscapes:
      if (cb.onString) {
        Decode(lexeme.text, lexeme.length);
        if (!cb.onString(ctx_, decodeBuffer_.Data(), decodeBuffer_.Used())) return cancel();
      }
      break;
    case JsonToken::SkippedString:
      if (cb.onSkippedString && !cb.onSkippedString(ctx_, chunkBase_ + bytesConsumed_)) return cancel();
      break;
    case JsonToken::Bool:
      if (cb.onBoolean && !cb.onBoolean(ctx_, lexeme.text[0] == 't' ? 1 : 0)) return cancel();
      break;
    case JsonToken::Null:
      if (cb.onNull && !cb.onNull(ctx_)) return cancel();
      break;
    case JsonToken::Integer:
      if (cb.onNumber) {
        if (!cb.onNumber(ctx_, reinterpret_cast<const char*>(lexeme.text), lexeme.length)) return cancel();
      } else if (cb.onInteger) {
        int64_t value = 0;
        if (!ParseInteger(lexeme.text, lexeme.length, &value)) {
          FailSteppingBack(kIntegerOverflow, lexeme.rawLength);
          return true;
        }
        if (!cb.onInteger(ctx_, value)) return cancel();
      }
      break;
    case JsonToken::Double:
      if (cb.onNumber) {
        if (!cb.onNumber(ctx_, reinterpret_cast<const char*>(lexeme.text), lexeme.length)) return cancel();
      } else if (cb.onDouble) {
        // Locale-independent; JSON has no spelling of infinity, so an infinite
        // result is an overflow.
        double value = 0;
        const char* first = reinterpret_cast<const char*>(lexeme.text);
        fast_float::from_chars(first, first + lexeme.length, value);
        if (std::isinf(value)) {
          FailSteppingBack(kDoubleOverflow, lexeme.rawLength);
          return true;
        }
        if (!cb.onDouble(ctx_, value)) return cancel();
      }
      break;
    case JsonToken::LeftBrace:
      if (cb.onStartMap && !cb.onStartMap(ctx_)) return cancel();
      push = JsonParserState::MapStart;
      break;
    case JsonToken::LeftBracket:
      if (cb.onStartArray && !cb.onStartArray(ctx_)) return cancel();
      push = JsonParserState::ArrayStart;
      break;
    case JsonToken::RightBracket:
      if (State() == JsonParserState::ArrayStart) {
        if (cb.onEndArray && !cb.onEndArray(ctx_)) return cancel();
        Pop();
      } else {
        Fail(kUnallowedToken);
      }
      return true;
    case JsonToken::Colon:
    case JsonToken::Comma:
    case JsonToken::RightBrace:
      Fail(kUnallowedToken);
      return true;
    default:
      Fail(kInvalidToken);
      return true;
  }
  const JsonParserState top = State();
  if (top == JsonParserState::Start || top == JsonParserState::GotValue) {
    SetTop(JsonParserState::ParseComplete);
  } else if (top == JsonParserState::MapNeedVal) {
    SetTop(JsonParserState::MapGotVal);
  } else {
    SetTop(JsonParserState::ArrayGotVal);
  }
  if (push != JsonParserState::Start) Push(push);
  return true;
}

bool JsonSaxParser::ParseMapKey(const uint8_t* text, size_t length, JsonParseStatus* status) {
  const JsonSaxCallbacks& cb = *callbacks_;
  const JsonLexeme lexeme = lexer_->Lex(text, length, &bytesConsumed_);
  switch (lexeme.token) {
    case JsonToken::Eof:
      *status = JsonParseStatus::Ok;
      return false;
    case JsonToken::Error:
      SetTop(JsonParserState::LexicalError);
      return true;
    case JsonToken::RightBrace:
      if (State() != JsonParserState::MapStart) break;
      if (cb.onEndMap && !cb.onEndMap(ctx_)) {
        *status = Cancelled();
        return false;
      }
      Pop();
      return true;
    case JsonToken::String:
    case JsonToken::StringWithEscapes:
      if (cb.onMapKey) {
        const uint8_t* key = lexeme.text;
        size_t keyLength = lexeme.length;
        if (lexeme.token == JsonToken::StringWithEscapes) {
          Decode(lexeme.text, lexeme.length);
          key = decodeBuffer_.Data();
          keyLength = decodeBuffer_.Used();
        }
        if (!cb.onMapKey(ctx_, key, keyLength)) {
          *status = Cancelled();
          return false;
        }
      }
      SetTop(JsonParserState::MapSep);
      return true;
    default:
      break;
  }
  Fail(kInvalidKey);
  return true;
}

}  // namespace kestrix
