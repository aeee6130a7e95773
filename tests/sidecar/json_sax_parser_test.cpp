/*
 * Checks the streaming JSON parser from outside, mostly by comparing the event lines, status and
 * error fields that JsonEventLog collects. Most tests parse a document in one chunk and state the
 * exact result; others cut the same text at different places and expect no difference. Tests that
 * need a call the log would hold back, or an allocator or option of their own, use the parser
 * directly and free it themselves. A parse gets no end-of-input call, which is why an unfinished
 * document still ends with status Ok and completeness is asked for separately.
 */
#include "sidecar/json_sax_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "sidecar/json_event_log.h"

namespace kestrix::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Documents that exercise every token kind, comments, skipped strings holding
// raw line feeds and tabs, escapes and nesting.
const char* const kCorpus[] = {
    R"({"a": 1})",
    R"({"key": "value", "n": -12.5e+3, "t": true, "f": false, "z": null, "e": 0})",
    "[1, 2.0, -0, 0.5E-2, [], {}, [[{\"x\": [null]}]]]",
    "// leading comment\n{ /* block * / still */ \"a\" /**/ : // tail\n [true] }\n// end",
    "{\"skip_lut\": \"0.1 0.2 0.3\n\t\t\t\t\t\t\t\t0.4 0.5 0.6\", \"after\": 7}",
    "{\"skip_a\": \"\\\", \"b\": \"x\\ty\"}",  // no escapes inside a skipped string
    "{\"skip_n\": null, \"skip_o\": {\"k\": \"v\"}, \"skip_s\": \"done\"}",
    R"({"esc": "\"\\\/\b\f\n\r\t", "u": "\u00e9\u20ac\ud83d\ude00\u0000", "k\u0041": 1})",
    "\xef\xbb\xbf{}",                            // byte-order mark
    "{\"utf8\": \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}",
    "{\"bad\": \"\xc3(\"}",
    "{\"a\": 1,}",
    "[1 2]",
    "{\"a\" 1}",
    "{\"a\": tru}",
    "{\"a\": -}",
    "{\"a\": 1.}",
    "{\"a\": 1e}",
    "{} x",
    "{}   \n\t// only trailing comment",
    "{\"a\": \"ctl\x01\"}",
    "{\"a\": \"\\x\"}",
    "{\"a\": \"\\u12g4\"}",
    "{\"a\": / }",
    "  12345  ",
    "[\"long string that will straddle many chunks of the split runs\", 123456789012]",
};

// Rejected documents are compared as well, so an error must come out the same wherever the cut
// falls, including inside an escape, a UTF-8 sequence, a literal or a comment.
TEST(JsonSaxParser, EventsAndSkipOffsetsDoNotDependOnWhereChunksEnd) {
  for (const char* document : kCorpus) {
    const std::string text = document;
    for (bool numbersAsText : {true, false}) {
      JsonRunOptions options;
      options.numbersAsText = numbersAsText;
      const JsonRun whole = ParseWhole(text, options);
      // The upper bound is inclusive, so the first and last rounds feed one empty chunk: the 8
      // bytes of {"a": 1} give 9 splits, at 0 to 8.
      for (size_t at = 0; at <= text.size(); ++at) {
        const JsonRun split = ParseSplitAt(text, at, options);
        ASSERT_EQ(split.events, whole.events) << text << " split at " << at;
        ASSERT_EQ(split.status, whole.status) << text << " split at " << at;
        ASSERT_EQ(split.errorText, whole.errorText) << text << " split at " << at;
        ASSERT_EQ(split.lexError, whole.lexError) << text << " split at " << at;
        ASSERT_EQ(split.documentComplete, whole.documentComplete) << text << " split at " << at;
      }
      // The last size repeats, so this feeds one byte per call and makes every longer token span
      // several calls.
      const size_t oneByte[] = {1};
      const JsonRun bytewise = ParseInChunks(text, oneByte, options);
      EXPECT_EQ(bytewise.events, whole.events) << text;
      EXPECT_EQ(bytewise.status, whole.status) << text;
      EXPECT_EQ(bytewise.documentComplete, whole.documentComplete) << text;
    }
  }
}

// The offset names the first byte after the opening quote: the quote of the skipped string is byte
// 45, so the event says 46. The raw line feed and tab inside it raise no error because the string
// is skipped.
TEST(JsonSaxParser, DeliversTheEventsOfAWholeDocument) {
  const JsonRun run = ParseWhole(
      "{\"a\": 1, \"b\": [true, null, \"s\"], \"skip_lut\": \"1 2 3\n\t4 5 6\", \"c\": {}}");
  EXPECT_EQ(run.status, JsonParseStatus::Ok);
  EXPECT_THAT(run.events, ElementsAre("{", "key a", "number 1", "key b", "[", "true", "null", "string s", "]",
                                      "key skip_lut", "skipped at 46", "key c", "{", "}", "}"));
}

// The two kinds of failure are reported in different places. A token in the wrong position sets
// errorText and leaves lexError at None; a malformed token sets lexError and leaves the text
// empty. Checking both fields in each row keeps the kinds from mixing.
TEST(JsonSaxParser, ErrorTexts) {
  struct Case {
    const char* document;
    JsonParseStatus status;
    const char* errorText;  // "" for a lexical error
    JsonLexError lexError;
  };
  const Case cases[] = {
      {"[1,]", JsonParseStatus::Error, "unallowed token at this point in JSON text", JsonLexError::None},
      {"[:]", JsonParseStatus::Error, "unallowed token at this point in JSON text", JsonLexError::None},
      {"{\"a\": }", JsonParseStatus::Error, "unallowed token at this point in JSON text", JsonLexError::None},
      {"{\"a\" 1}", JsonParseStatus::Error, "object key and value must be separated by a colon (':')",
       JsonLexError::None},
      {"{\"a\": 1 \"b\": 2}", JsonParseStatus::Error, "after key and value, inside map, I expect ',' or '}'",
       JsonLexError::None},
      {"[1 2]", JsonParseStatus::Error, "after array element, I expect ',' or ']'", JsonLexError::None},
      {"{1: 2}", JsonParseStatus::Error, "invalid object key (must be a string)", JsonLexError::None},
      {"{\"a\": 1,}", JsonParseStatus::Error, "invalid object key (must be a string)", JsonLexError::None},
      {"{} {}", JsonParseStatus::Error, "trailing garbage", JsonLexError::None},
      {"{} \n // fine \n /* fine */ ", JsonParseStatus::Ok, "", JsonLexError::None},
      {"{\"a\": \"\xff\"}", JsonParseStatus::Error, "", JsonLexError::InvalidUtf8},
      {"{\"a\": \"\\q\"}", JsonParseStatus::Error, "", JsonLexError::InvalidEscape},
      {"{\"a\": \"\t\"}", JsonParseStatus::Error, "", JsonLexError::ControlCharacterInString},
      {"{\"a\": \"\\u00G0\"}", JsonParseStatus::Error, "", JsonLexError::InvalidHexDigit},
      {"\xef\xbb\xbf{}", JsonParseStatus::Error, "", JsonLexError::InvalidCharacter},
      {"{\"a\": nul!}", JsonParseStatus::Error, "", JsonLexError::MisspeltLiteral},
      {"[1.e5]", JsonParseStatus::Error, "", JsonLexError::MissingFractionDigits},
      {"[1e+]", JsonParseStatus::Error, "", JsonLexError::MissingExponentDigits},
      {"[-x]", JsonParseStatus::Error, "", JsonLexError::MissingIntegerDigits},
      {"[/x]", JsonParseStatus::Error, "", JsonLexError::InvalidCharacter},
      {"[~]", JsonParseStatus::Error, "", JsonLexError::InvalidCharacter},
  };
  for (const Case& c : cases) {
    const JsonRun run = ParseWhole(c.document);
    EXPECT_EQ(run.status, c.status) << c.document;
    EXPECT_EQ(run.errorText, c.errorText) << c.document;
    EXPECT_EQ(run.lexError, c.lexError) << c.document;
  }
  // Comments are on by default in these runs, so they have to be switched off here. The array
  // before the comment is already whole, yet the comment still turns the status into Error.
  JsonRunOptions noComments;
  noComments.allowComments = false;
  const JsonRun run = ParseWhole("[1] // comment", noComments);
  EXPECT_EQ(run.status, JsonParseStatus::Error);
  EXPECT_EQ(run.lexError, JsonLexError::CommentNotAllowed);
}

// The accepted range is symmetric, from -9223372036854775807 to 9223372036854775807, one short of
// what int64_t can hold on the negative side. As an integer, -0 loses its sign and arrives as 0.
TEST(JsonSaxParser, IntegerConversionSaturatesAndFailsAtTheLimits) {
  struct Case {
    const char* number;
    const char* event;  // null: "integer overflow"
  };
  const Case cases[] = {
      {"9223372036854775807", "int 9223372036854775807"},
      {"-9223372036854775807", "int -9223372036854775807"},
      {"9223372036854775808", nullptr},
      {"-9223372036854775808", nullptr},  // the magnitude overflows before the sign applies
      {"99999999999999999999", nullptr},
      {"0", "int 0"},
      {"-0", "int 0"},
  };
  JsonRunOptions converted;
  converted.numbersAsText = false;
  for (const Case& c : cases) {
    // The brackets matter: the closing one is the byte that ends the number, without which it
    // would not be delivered.
    const JsonRun run = ParseWhole(std::string("[") + c.number + "]", converted);
    if (c.event) {
      EXPECT_EQ(run.status, JsonParseStatus::Ok) << c.number;
      EXPECT_THAT(run.events, ElementsAre("[", c.event, "]")) << c.number;
    } else {
      EXPECT_EQ(run.status, JsonParseStatus::Error) << c.number;
      EXPECT_EQ(run.errorText, "integer overflow") << c.number;
      // The failing number leaves no event, so the log stops after the opening bracket.
      EXPECT_THAT(run.events, ElementsAre("[")) << c.number;
    }
    // With onNumber present every number arrives as its text.
    const JsonRun text = ParseWhole(std::string("[") + c.number + "]");
    EXPECT_THAT(text.events, ElementsAre("[", std::string("number ") + c.number, "]"));
  }
  // A double holds at most about 1.8e308, so 1e400 is an error. The opposite direction is not:
  // -1e-400 is too small to represent, becomes negative zero and parsing goes on to 2.5.
  const JsonRun overflow = ParseWhole("[1e400]", converted);
  EXPECT_EQ(overflow.errorText, "numeric (floating point) overflow");
  const JsonRun underflow = ParseWhole("[-1e-400, 2.5]", converted);
  EXPECT_THAT(underflow.events, ElementsAre("[", "double -0", "double 2.5", "]"));
}

// The log asks for a skip at the key "skip", before the kind of value is known. A value of another
// kind must use the request up, even an array that itself holds a string, or the value of "b"
// would be lost.
TEST(JsonSaxParser, ASkipRequestCoversOnlyAStringValue) {
  // Each value cancels the request; the next string is delivered as usual.
  for (const char* value : {"null", "12", "-1.5", "true", "false", "{}", "[]", "[\"in\"]"}) {
    const std::string document = std::string("{\"skip\": ") + value + ", \"b\": \"kept\"}";
    const JsonRun run = ParseWhole(document);
    EXPECT_EQ(run.status, JsonParseStatus::Ok) << value;
    EXPECT_THAT(run.events, ::testing::Contains("string kept")) << value;
    // rfind with position 0 tests only the start of the event, so "key skip" doesn't count as a
    // skipped string.
    for (const std::string& event : run.events) EXPECT_EQ(event.rfind("skipped", 0), std::string::npos) << value;
  }
  // A key without a value for the request: the skip must not reach the next key.
  EXPECT_EQ(ParseWhole("{\"skip\" \"x\"}").errorText, "object key and value must be separated by a colon (':')");
}

TEST(JsonSaxParser, SkippedStringOffsetIsAbsoluteWhicheverChunkItStartsIn) {
  std::string document = "{\"pad\": \"";
  // The opening is 9 bytes, so 700 - 9 - 12 = 679 bytes of padding bring the length to 688, and
  // the 11 bytes appended next make it 699.
  document.append(700 - document.size() - 12, 'p');
  document += "\", \"skip\": ";
  ASSERT_EQ(document.size(), 699u);
  document += "\"0 0 0\n\t1 1 1\", \"z\": 1}";  // the quote is byte 699
  // With 512 the quote lies inside the second chunk, at its byte 187. With 700 and 7 it is the
  // last byte of a chunk, so the skipped text begins in the next one. An offset counted from the
  // start of a chunk would fail in these runs.
  for (size_t chunk : {512u, 700u, 7u, 1u}) {
    const size_t sizes[] = {chunk};
    const JsonRun run = ParseInChunks(document, sizes);
    EXPECT_EQ(run.status, JsonParseStatus::Ok);
    EXPECT_THAT(run.events, ::testing::Contains("skipped at 700")) << chunk;
    EXPECT_THAT(run.events, ::testing::Contains("number 1")) << chunk;
  }
}

// Event 0 is the opening brace and event 1 the key. The key appears in the log because it is
// recorded before the callback returns 0.
TEST(JsonSaxParser, ACancellingCallbackStopsEveryLaterParse) {
  JsonRunOptions options;
  options.cancelAtEvent = 1;  // the key
  JsonEventLog log(options);
  EXPECT_EQ(log.Feed("{\"a\": 1"), JsonParseStatus::ClientCancelled);
  EXPECT_STREQ(log.parser()->ParseErrorText(), "client cancelled parse via callback return value");
  // This goes to the parser directly, since Feed would return its stored status without calling
  // Parse. The parser answers Error this time; ClientCancelled is reported by the call in which
  // the callback returned 0.
  EXPECT_EQ(log.parser()->Parse(reinterpret_cast<const unsigned char*>("}"), 1), JsonParseStatus::Error);
  EXPECT_THAT(log.Result().events, ElementsAre("{", "key a"));
}

TEST(JsonSaxParser, StringValidationIsFixedByTheFirstParse) {
  JsonRunOptions lax;
  lax.validateStrings = false;
  // Without validation the two bytes, which are not valid UTF-8, reach the callback unchanged.
  EXPECT_THAT(ParseWhole("[\"\xff\xfe\"]", lax).events, ElementsAre("[", "string \xff\xfe", "]"));

  JsonEventLog log;
  EXPECT_EQ(log.Feed("[\"a\", "), JsonParseStatus::Ok);
  // The first chunk has already been parsed with validation on, so this change comes too late and
  // the bad byte in the next chunk is still rejected.
  log.parser()->Configure(JsonParserOption::DontValidateStrings, true);
  EXPECT_EQ(log.Feed("\"\xff\"]"), JsonParseStatus::Error);
  EXPECT_EQ(log.Result().lexError, JsonLexError::InvalidUtf8);
}

// The surrogate rows cover three outcomes. A pair is combined: d83d and de00 give U+1F600, four
// bytes of UTF-8. A high surrogate with no partner becomes a question mark and the x after it is
// kept. A low surrogate alone is encoded as it stands, in three bytes.
TEST(JsonSaxParser, DecodesEscapes) {
  struct Case {
    // The expected text is a std::string because one row contains a zero byte, where a plain C
    // string would end.
    const char* escaped;
    std::string decoded;
  };
  const Case cases[] = {
      {R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
      {R"(\u0041\u00e9\u20ac)", "A\xc3\xa9\xe2\x82\xac"},
      {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
      {R"(\ud83dx)", "?x"},
      {R"(a\u0000b)", std::string("a\0b", 3)},
      {R"(\udc00)", "\xed\xb0\x80"},
  };
  for (const Case& c : cases) {
    // The same escape is used as key and as value, so both callbacks must receive the decoded
    // form.
    const std::string document = std::string("{\"") + c.escaped + "\": \"" + c.escaped + "\"}";
    const JsonRun run = ParseWhole(document);
    EXPECT_THAT(run.events, ElementsAre("{", "key " + c.decoded, "string " + c.decoded, "}")) << c.escaped;
  }
}

// Configure tells by its return value whether it took the option; the values 3 and 32 are refused.
TEST(JsonSaxParser, OptionsAndCreation) {
  JsonEventLog log;
  EXPECT_TRUE(log.parser()->Configure(JsonParserOption::AllowPartialValues, true));
  EXPECT_FALSE(log.parser()->Configure(static_cast<JsonParserOption>(3), true));
  EXPECT_FALSE(log.parser()->Configure(static_cast<JsonParserOption>(32), true));

  const JsonSaxCallbacks none{};
  // An allocator with one function missing makes Create return null, whereas a null allocator
  // pointer, as in the next call, is accepted.
  JsonAllocator partial = DefaultJsonAllocator();
  partial.realloc = nullptr;
  EXPECT_EQ(JsonSaxParser::Create(&none, &partial, nullptr), nullptr);

  JsonSaxParser* multiple = JsonSaxParser::Create(&none, nullptr, nullptr);
  ASSERT_NE(multiple, nullptr);
  multiple->Configure(JsonParserOption::AllowMultipleValues, true);
  // The blank at the end finishes the number 2, which would otherwise still be waiting for its
  // last byte.
  const std::string values = "{} [1] \"s\" 2 ";
  EXPECT_EQ(multiple->Parse(reinterpret_cast<const unsigned char*>(values.data()), values.size()),
            JsonParseStatus::Ok);
  JsonSaxParser::Free(multiple);

  // By default anything but blanks and comments after the first value is the error "trailing
  // garbage". With this option even brackets that match nothing are let through.
  JsonSaxParser* garbage = JsonSaxParser::Create(&none, nullptr, nullptr);
  garbage->Configure(JsonParserOption::AllowTrailingGarbage, true);
  const std::string trailing = "{} ]]]";
  EXPECT_EQ(garbage->Parse(reinterpret_cast<const unsigned char*>(trailing.data()), trailing.size()),
            JsonParseStatus::Ok);
  JsonSaxParser::Free(garbage);
}

// Heap allocations that fail (null or a throw) from the nth call on, counting
// what is still held.
struct FailingHeap {
  // Counts Malloc calls, including those that come through Realloc with a null block. The tests
  // fill this struct by position, so the order of the fields matters.
  int calls = 0;
  // The number of the first call that fails, counted from 1; at 0 or 1 no call succeeds.
  int failFrom = 0;
  bool throws = false;
  // Blocks handed out and not yet freed; it must be back at 0 once a parser is gone.
  int live = 0;

  static void* Malloc(void* ctx, size_t size) {
    auto& heap = *static_cast<FailingHeap*>(ctx);
    // The count goes up before the comparison: with failFrom 2 the first call succeeds and the
    // second fails. A failed call leaves before live is raised.
    if (++heap.calls >= heap.failFrom) {
      if (heap.throws) throw std::bad_alloc();
      return nullptr;
    }
    ++heap.live;
    return std::malloc(size);
  }
  // Resizing an existing block changes neither count, because one block is still held afterwards.
  // It is also not subject to failFrom.
  static void* Realloc(void* ctx, void* block, size_t size) {
    if (!block) return Malloc(ctx, size);
    return std::realloc(block, size);
  }
  static void Free(void* ctx, void* block) {
    if (!block) return;
    --static_cast<FailingHeap*>(ctx)->live;
    std::free(block);
  }
};

// Creation makes two allocations: it fails when the first or the second does, and succeeds below,
// where failures begin with the third. With failFrom 2 the first block is already held, so live
// shows whether it was given back, both on the null return and on the exception.
TEST(JsonSaxParser, AFailedCreationReleasesWhatItTook) {
  const JsonSaxCallbacks none{};
  for (bool throws : {false, true}) {
    for (int failFrom : {1, 2}) {
      FailingHeap heap{0, failFrom, throws, 0};
      const JsonAllocator allocator{FailingHeap::Malloc, FailingHeap::Realloc, FailingHeap::Free, &heap};
      if (throws) {
        EXPECT_THROW(JsonSaxParser::Create(&none, &allocator, nullptr), std::bad_alloc);
      } else {
        EXPECT_EQ(JsonSaxParser::Create(&none, &allocator, nullptr), nullptr);
      }
      EXPECT_EQ(heap.live, 0) << failFrom;
    }
  }
  // The lexer is made by the first Parse; failing there leaves a parser that can still be freed.
  FailingHeap heap{0, 3, true, 0};
  const JsonAllocator allocator{FailingHeap::Malloc, FailingHeap::Realloc, FailingHeap::Free, &heap};
  JsonSaxParser* parser = JsonSaxParser::Create(&none, &allocator, nullptr);
  ASSERT_NE(parser, nullptr);
  // The third allocation is the first one made by Parse, and its exception passes through to the
  // caller. Free must then cope with a parser whose lexer was never made.
  EXPECT_THROW(parser->Parse(reinterpret_cast<const unsigned char*>("{}"), 2), std::bad_alloc);
  JsonSaxParser::Free(parser);
  EXPECT_EQ(heap.live, 0);
}

// Each bracket is one event, so 1000 opening and 1000 closing ones give 2000.
TEST(JsonSaxParser, DeepNestingGrowsTheStateStack) {
  const std::string document = std::string(1000, '[') + std::string(1000, ']');
  const JsonRun run = ParseWhole(document);
  EXPECT_EQ(run.status, JsonParseStatus::Ok);
  EXPECT_EQ(run.events.size(), 2000u);
}

// Ok means only that no error has been met so far. The number 2 is missing from the first run
// because more digits could still follow, and an array left open is no error either.
TEST(JsonSaxParser, AnUnfinishedDocumentIsNotDetected) {
  // A number at the very end of the input waits for the byte that ends it.
  EXPECT_THAT(ParseWhole("[1, 2").events, ElementsAre("[", "number 1"));
  EXPECT_EQ(ParseWhole("{\"a\": [").status, JsonParseStatus::Ok);
  EXPECT_THAT(ParseWhole("").events, IsEmpty());
}

// Complete means that a whole top-level value has been read and no token or comment is left
// half-read. A line comment may stay open, since the end of the input closes it, but a block
// comment or a lone slash may not.
TEST(JsonSaxParser, TellsWhetherTheInputEndsAfterAWholeDocument) {
  struct Case {
    const char* document;
    bool complete;
  };
  const Case cases[] = {
      {"{}", true},
      {"{\"a\": [1, {\"b\": null}]}  \n", true},
      {"{} // a line comment may end the file", true},
      {"{} /* closed */", true},
      {"7 ", true},
      {"", false},
      {" \n\t", false},
      {"// only a comment\n", false},
      {"{", false},
      {"{\"a\"", false},
      {"{\"a\":", false},
      {"{\"a\": 1", false},
      {"{\"a\": 1,", false},
      {"{\"a\": [1, 2]", false},
      {"{\"a\": \"cut", false},
      {"{\"skip\": \"cut", false},
      {"{\"a\": tr", false},
      {"7", false},  // the number waits for the byte that ends it
      {"{} tr", false},
      {"{} /* open", false},
      {"{} /", false},
      {"{}}", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseWhole(c.document).documentComplete, c.complete) << c.document;
  }
  // With several values allowed, the answer follows the input: true after the array has closed,
  // false again once the next one opens. Result can be read between two feeds without disturbing
  // the parse.
  JsonEventLog multiple;
  multiple.parser()->Configure(JsonParserOption::AllowMultipleValues, true);
  multiple.Feed("{} [1] ");
  EXPECT_TRUE(multiple.Result().documentComplete);
  multiple.Feed("[");
  EXPECT_FALSE(multiple.Result().documentComplete);
}

}  // namespace
}  // namespace kestrix::test
