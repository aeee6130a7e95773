// Split invariance of the sidecar JSON parser: a document fed whole and fed in
// pseudo-random chunks must give the same events, skip offsets, status,
// error and verdict on whether the document ended, with the heap allocator
// and with the sidecar's arena alike.
//
// Input: byte 0 holds the options (bit 0 numbers as text, bit 1 comments,
// bit 2 string validation), byte 1 seeds the chunk sizes, the rest is the
// document. Keys beginning with "skip" ask for their string value to be skipped.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "fuzz/seeds.h"
#include "sidecar/json_sax_parser.h"
#include "sidecar/sidecar_parser_arena.h"

namespace {

using namespace kestrix;

// Flattens the parser's callbacks into one string, so that two runs can be compared with a single
// string comparison. The parser pointer has to be set before the first Parse, because OnMapKey
// calls back through it.
struct Recorder {
  JsonSaxParser* parser = nullptr;
  std::string log;

  static Recorder& Of(void* ctx) { return *static_cast<Recorder*>(ctx); }
  // The length prefix keeps neighbouring events apart whatever the text holds: the string "x"
  // followed by a null logs as "s1:xn0:", while the string "xn0:" logs as "s4:xn0:".
  static int Add(void* ctx, char tag, std::string_view text = {}) {
    Recorder& r = Of(ctx);
    r.log += tag;
    r.log += std::to_string(text.size());
    r.log += ':';
    r.log.append(text);
    return 1;
  }
  static int OnNull(void* ctx) { return Add(ctx, 'n'); }
  static int OnBoolean(void* ctx, int value) { return Add(ctx, value ? 't' : 'f'); }
  static int OnInteger(void* ctx, int64_t value) { return Add(ctx, 'i', std::to_string(value)); }
  static int OnDouble(void* ctx, double value) {
    char text[40];
    // Seventeen significant digits tell any two different finite doubles apart, so even a last-bit
    // difference between runs shows in the log. The longest such text is about 24 characters, well
    // within the buffer.
    std::snprintf(text, sizeof text, "%.17g", value);
    return Add(ctx, 'd', text);
  }
  static int OnNumber(void* ctx, const char* text, size_t length) { return Add(ctx, '#', {text, length}); }
  static int OnString(void* ctx, const unsigned char* text, size_t length) {
    return Add(ctx, 's', {reinterpret_cast<const char*>(text), length});
  }
  static int OnSkipped(void* ctx, uint64_t offset) { return Add(ctx, 'S', std::to_string(offset)); }
  static int OnStartMap(void* ctx) { return Add(ctx, '{'); }
  static int OnMapKey(void* ctx, const unsigned char* text, size_t length) {
    const std::string_view key(reinterpret_cast<const char*>(text), length);
    // The request is made inside the key callback, before the value is parsed. It depends on the
    // key's text alone, so each run over a document asks for the same skips. A key shorter than
    // four characters is fine, as substr just returns what there is.
    if (key.substr(0, 4) == "skip") Of(ctx).parser->SkipNextString();
    return Add(ctx, 'k', key);
  }
  static int OnEndMap(void* ctx) { return Add(ctx, '}'); }
  static int OnStartArray(void* ctx) { return Add(ctx, '['); }
  static int OnEndArray(void* ctx) { return Add(ctx, ']'); }
};

// The slots are positional. Here the integer and double slots are null and OnNumber receives the
// digits as text; the converting table below does the reverse.
const JsonSaxCallbacks kTextCallbacks{Recorder::OnNull,     Recorder::OnBoolean,  nullptr,
                                      nullptr,              Recorder::OnNumber,   Recorder::OnString,
                                      Recorder::OnSkipped,  Recorder::OnStartMap, Recorder::OnMapKey,
                                      Recorder::OnEndMap,   Recorder::OnStartArray, Recorder::OnEndArray};
const JsonSaxCallbacks kConvertingCallbacks{Recorder::OnNull,     Recorder::OnBoolean,  Recorder::OnInteger,
                                            Recorder::OnDouble,   nullptr,              Recorder::OnString,
                                            Recorder::OnSkipped,  Recorder::OnStartMap, Recorder::OnMapKey,
                                            Recorder::OnEndMap,   Recorder::OnStartArray, Recorder::OnEndArray};

// Result of one run, kept after its parser is freed. When outOfMemory is set, the log holds just
// the events up to the failed allocation.
struct Outcome {
  std::string log;
  bool outOfMemory = false;
};

// seed 0 feeds the document whole.
Outcome Run(std::string_view document, uint8_t options, uint8_t seed, const JsonAllocator* allocator) {
  Outcome outcome;
  Recorder recorder;
  JsonSaxParser* parser = JsonSaxParser::Create((options & 1) ? &kTextCallbacks : &kConvertingCallbacks,
                                                allocator, &recorder);
  if (!parser) std::abort();
  // Linked in two steps: Create needs the recorder's address as the callback context, and the
  // recorder needs the parser that Create returns.
  recorder.parser = parser;
  parser->Configure(JsonParserOption::AllowComments, options & 2);
  // Bit 2 asks for validation but the parser's option turns it off, hence the negation: options 3
  // leaves strings unvalidated, options 5 validates them.
  parser->Configure(JsonParserOption::DontValidateStrings, !(options & 4));
  uint32_t state = seed * 2654435761u + 1;
  size_t position = 0;
  JsonParseStatus status = JsonParseStatus::Ok;
  try {
    // The body runs at least once, so an empty document still reaches Parse, with size 0.
    do {
      size_t size = document.size() - position;
      if (seed) {
        state = state * 1103515245u + 12345u;
        // Chunks are 1 to 48 bytes, cut to what is left: if state >> 16 is 100, 100 % 48 + 1 gives
        // 5. The minimum of 1 guarantees progress. The upper bits are used because the low bits of
        // such a generator repeat after short periods.
        size = std::min<size_t>(size, 1 + (state >> 16) % 48);
      }
      status = parser->Parse(reinterpret_cast<const unsigned char*>(document.data() + position), size);
      position += size;
    } while (status == JsonParseStatus::Ok && position < document.size());
  } catch (const std::bad_alloc&) {
    // The throw skips the assignment, so status still holds the value from before the failed call.
    outcome.outOfMemory = true;
  }
  recorder.log += "|status " + std::to_string(static_cast<int>(status));
  // The error text may be null, and building a std::string from a null pointer is undefined. It is
  // copied into the log here, before Free.
  recorder.log += "|error " + std::string(parser->ParseErrorText() ? parser->ParseErrorText() : "");
  recorder.log += "|lex " + std::to_string(static_cast<int>(parser->LexError()));
  recorder.log += parser->DocumentComplete() ? "|complete" : "|unfinished";
  JsonSaxParser::Free(parser);
  outcome.log = std::move(recorder.log);
  return outcome;
}

// Lays out bytes as the test entry reads them: options, chunk seed, then the document.
std::vector<uint8_t> Seed(uint8_t options, uint8_t split, std::string_view document) {
  std::vector<uint8_t> bytes{options, split};
  bytes.insert(bytes.end(), document.begin(), document.end());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!kestrix::fuzz::SeedsWanted()) return 0;
  kestrix::fuzz::WriteSeed("sidecar", Seed(3, 7,
      "{\n\t\"reel_name\": \"A001\",\n\t\"tone_curve_contrast\": 1.200000,\n\t\"safe_area\": [0.900000, 0.900000],"
      "\n\t\"skip_post_3dlut_sidecar_data\": \"0.000000 0.000000 0.000000\n\t\t\t\t\t\t\t\t1.000000 0.501961 "
      "0.000000\",\n\t\"iso\": {\n\t\t\"01:00:00:00\": 800,\n\t\t\"01:00:04:12\": null\n\t}\n}"));
  kestrix::fuzz::WriteSeed("comments", Seed(7, 1,
      "// header\n{ /* a * b */ \"a\": [true, false, null, -0.5e-3, 12345678901234567890] // tail\n}"));
  // Options 5 turns on string validation, with escapes, a lone surrogate and multi-byte UTF-8 that
  // chunk boundaries can cut through.
  kestrix::fuzz::WriteSeed("escapes", Seed(5, 200,
      "{\"k\\u0041\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\\ud800x\", \"utf8\": \"\xc3\xa9\xe2\x82\xac\"}"));
  kestrix::fuzz::WriteSeed("skips", Seed(3, 0,
      "{\"skip_n\": null, \"skip_o\": {\"x\": 1}, \"skip_s\": \"raw\n\t\\\", \"after\": [[], {}]}"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both leading bytes must be present. The upper limit bounds the work, since each document is
  // parsed three times.
  if (size < 2 || size > 65536) return 0;
  const uint8_t options = data[0];
  // Run takes 0 to mean unsplit, which would compare the whole document with itself, so 0 becomes
  // 1.
  const uint8_t seed = data[1] ? data[1] : 1;
  const std::string_view document(reinterpret_cast<const char*>(data + 2), size - 2);

  const Outcome whole = Run(document, options, 0, nullptr);
  const Outcome split = Run(document, options, seed, nullptr);
  if (whole.log != split.log) {
    std::fprintf(stderr, "whole: %s\nsplit: %s\n", whole.log.c_str(), split.log.c_str());
    std::abort();
  }
  // The arena may run out where the heap does not; until then the events agree.
  kestrix::SidecarParserArena arena;
  const JsonAllocator allocator = arena.Allocator();
  // Uses the same seed as the heap run, hence the same chunk boundaries, so the allocator is the
  // only thing that differs between the two logs.
  const Outcome arenaSplit = Run(document, options, seed, &allocator);
  if (!arenaSplit.outOfMemory && arenaSplit.log != split.log) {
    std::fprintf(stderr, "heap:  %s\narena: %s\n", split.log.c_str(), arenaSplit.log.c_str());
    std::abort();
  }
  return 0;
}
