/*
 * Runs the sidecar reader over small documents and checks its result, the handler events, the
 * reports with their line numbers and the offset of the skipped LUT string. Most tests call
 * ReadText, which writes the document to a temporary file and passes it to ReadFile; that sets up
 * a reader with a recording handler and reporter and returns what they saw as a ReadOutcome. The
 * tests of reuse, handler state and a freed arena drive a reader themselves. The fixture's readers
 * share one arena, which is reset before a further Setup; the last test uses an arena's allocator
 * alone.
 */
#include "sidecar/sidecar_read_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/failure_injection.h"
#include "platform/file.h"
#include "sidecar/sidecar_parse_reporter.h"
#include "support/temp_directory.h"

namespace kestrix::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Report {
  bool error;
  uint32_t line;
  std::string text;
  // Lets ElementsAre and EXPECT_EQ compare whole reports, so a wrong line number fails a test just
  // as a wrong text does.
  bool operator==(const Report&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Report. A mismatch then prints as "error 3 PARSE FAILURE" instead of raw bytes.
void PrintTo(const Report& r, std::ostream* os) { *os << (r.error ? "error " : "warning ") << r.line << " " << r.text; }

// Copies each text into a std::string, so the reports stay readable after the reader is gone. The
// file name is overwritten by each report: after a read with several reports, only the last one's
// name can be checked.
class RecordingReporter : public SidecarParseReporter {
 public:
  void ReportWarning(const char* fileName, uint32_t lineNumber, const char* info) override {
    lastFileName = fileName;
    reports.push_back({false, lineNumber, info});
  }
  void ReportError(const char* fileName, uint32_t lineNumber, const char* info) override {
    lastFileName = fileName;
    reports.push_back({true, lineNumber, info});
  }
  std::vector<Report> reports;
  std::string lastFileName;
};

// Accepts every event and records it. Keys can be told to draw a warning, to
// stop the parse, or to throw.
class RecordingHandler : public KtrxSidecarReadHandler {
 public:
  bool OnNull(KtrxSidecarReadContext&) override { return Record("null"); }
  // The number arrives as its text, not as a converted value, so the expected events compare its
  // spelling. The length bounds the text here as in the string and key events; no terminator is
  // relied on.
  bool OnNumber(KtrxSidecarReadContext&, const char* text, size_t length) override {
    return Record("number " + std::string(text, length));
  }
  bool OnString(KtrxSidecarReadContext&, const unsigned char* text, size_t length) override {
    return Record("string " + std::string(reinterpret_cast<const char*>(text), length));
  }
  // The order matters to the expected events: "warn" reports before its key is recorded, "throw"
  // leaves no event at all, and "stop" is recorded although it then refuses the key.
  bool OnMapKey(KtrxSidecarReadContext& context, const unsigned char* text, size_t length) override {
    const std::string key(reinterpret_cast<const char*>(text), length);
    if (key == "warn") context.ReportWarning("warned");
    if (key == "throw") throw std::runtime_error("handler failure");
    Record("key " + key);
    return key != "stop";
  }
  bool OnStartMap(KtrxSidecarReadContext&) override { return Record("{"); }
  bool OnEndMap(KtrxSidecarReadContext&) override { return Record("}"); }
  bool OnStartArray(KtrxSidecarReadContext&) override { return Record("["); }
  bool OnEndArray(KtrxSidecarReadContext&) override { return Record("]"); }

  std::vector<std::string> events;

 private:
  bool Record(std::string event) {
    events.push_back(std::move(event));
    return true;
  }
};

// Holds copies, since the reader, handler and reporter it is filled from live only as long as one
// ReadFile call.
struct ReadOutcome {
  SidecarReadResult result;
  std::vector<std::string> events;
  std::vector<Report> reports;
  uint64_t skippedOffset;
};

class SidecarReadDriver : public ::testing::Test {
 protected:
  // Each call truncates and rewrites the same path, so a test has one sidecar at a time. Binary
  // mode keeps the bytes as given, on which the expected offsets rest, and the temporary stream is
  // closed at the end of its statement, before anyone opens the path.
  std::string WriteSidecar(const std::string& contents) {
    const std::string path = dir_.File("clip.sidecar");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    return path;
  }

  ReadOutcome ReadText(const std::string& contents) {
    const std::string path = WriteSidecar(contents);
    const platform::File file = platform::File::OpenRead(path);
    return ReadFile(path, file);
  }

  // Resetting the arena first gives each read the same starting memory, which the tests that loop
  // over cases need: what one case used up must not make the next one fail. The arena is not reset
  // after the read, so a test can still look at it.
  ReadOutcome ReadFile(const std::string& path, const platform::File& file) {
    arena_.Reset();
    auto root = std::make_shared<RecordingHandler>();
    RecordingReporter reporter;
    KtrxSidecarReader reader(arena_);
    EXPECT_TRUE(reader.Setup(root, 86400, 24, 0, CameraModel{}, 1.0f));
    reader.SetReporter(&reporter);
    const SidecarReadResult result = reader.Read(path, file);
    // The name is compared only when something was reported; after a silent read lastFileName is
    // still empty and would not match the path.
    if (!reporter.reports.empty()) {
      EXPECT_EQ(reporter.lastFileName, path);
    }
    return {result, root->events, reporter.reports, reader.GetSkippedStringOffset()};
  }

  TempDirectory dir_;
  SidecarParserArena arena_;
};

TEST_F(SidecarReadDriver, DeliversTheEventsOfAValidFile) {
  const ReadOutcome outcome = ReadText("{\n\t\"reel_name\": \"A001\",\n\t\"iso\": {\n\t\t\"01:00:00:00\": 800\n\t}\n}");
  EXPECT_EQ(outcome.result, SidecarReadResult::Parsed);
  EXPECT_THAT(outcome.events, ElementsAre("{", "key reel_name", "string A001", "key iso", "{", "key 01:00:00:00",
                                          "number 800", "}", "}"));
  EXPECT_THAT(outcome.reports, IsEmpty());
}

TEST_F(SidecarReadDriver, FilesWithoutADocument) {
  struct Case {
    const char* contents;
    SidecarReadResult result;
    std::vector<Report> reports;
  };
  const Case cases[] = {
      {"", SidecarReadResult::ParseFailed, {}},
      // Bytes that hold no document are not an empty file: they fail where they end.
      {" \n\t\n ", SidecarReadResult::ParseFailed, {{true, 3, "PARSE FAILURE"}}},
      {"// nothing\n/* here */\n", SidecarReadResult::ParseFailed, {{true, 3, "PARSE FAILURE"}}},
      {"\xef\xbb\xbf{}", SidecarReadResult::ParseFailed, {{true, 1, "PARSE FAILURE"}}},
      {"{\n\"a\": 1,\n\"b\" 2\n}", SidecarReadResult::ParseFailed, {{true, 3, "PARSE FAILURE"}}},
      {"{\n\n\t\"a\": tru\n}", SidecarReadResult::ParseFailed, {{true, 3, "PARSE FAILURE"}}},
      {"// comment\n/* two\nlines */ {\"a\": 1}\n\n", SidecarReadResult::Parsed, {}},
      {"{\"a\": 1}\n// the end", SidecarReadResult::Parsed, {}},
  };
  for (const Case& c : cases) {
    const ReadOutcome outcome = ReadText(c.contents);
    EXPECT_EQ(outcome.result, c.result) << c.contents;
    EXPECT_EQ(outcome.reports, c.reports) << c.contents;
  }
}

TEST_F(SidecarReadDriver, AFileThatEndsInsideItsDocumentFailsAtItsLastLine) {
  // A sidecar as the writer lays it out, over two chunks; every cut before
  // its closing brace leaves the document unfinished.
  const std::string whole = "{\n\t\"reel_name\": \"" + std::string(520, 'r') +
                            "\",\n\t\"safe_area\": [0.900000, 0.900000],\n\t\"iso\": {\n\t\t\"01:00:00:00\": 800\n\t}\n}";
  // The uncut text must parse first; otherwise the failures below could come from the text itself
  // and not from the cut. The opening brace, key and quote take 17 bytes, so the 520 letters end
  // at byte 537, past the 512-byte chunk.
  ASSERT_EQ(ReadText(whole).result, SidecarReadResult::Parsed);
  struct Case {
    std::string cutBefore;  // the file ends just before the last place of this text
    uint32_t line;
  };
  const Case cases[] = {
      {"\n\t\"reel_name\"", 1},  // after the opening brace
      {"\": \"rrr", 2},           // after a key
      {"rrrr\",", 2},              // inside a string, in the second chunk
      {"\n\t\"safe_area\"", 2},  // after a comma
      {".900000]", 3},            // inside a number, inside an array
      {"]", 3},                   // after the last number of the array
      {"\n\t\"iso\"", 3},
      {"800", 5},                 // after an entry's key and colon
      {"\n\t}", 5},             // inside the per-frame object
      {"\n}", 6},                // the top-level object left open
      {"}", 7},
  };
  for (const Case& c : cases) {
    const size_t at = whole.rfind(c.cutBefore);
    ASSERT_NE(at, std::string::npos) << c.cutBefore;
    const std::string cut = whole.substr(0, at);
    const ReadOutcome outcome = ReadText(cut);
    EXPECT_EQ(outcome.result, SidecarReadResult::ParseFailed) << cut;
    EXPECT_THAT(outcome.reports, ElementsAre(Report{true, c.line, "PARSE FAILURE"})) << cut;
  }
  // Cut inside the skipped 3D LUT block, and inside a comment after a whole document.
  for (const char* cut : {"{\"post_3dlut_sidecar_data\": \"0.000000 0.000000\n\t\t1.0", "{}\n/* open"}) {
    const ReadOutcome outcome = ReadText(cut);
    EXPECT_EQ(outcome.result, SidecarReadResult::ParseFailed) << cut;
    EXPECT_THAT(outcome.reports, ElementsAre(Report{true, 2, "PARSE FAILURE"})) << cut;
  }
}

// A default-constructed File is not open, and the path serves only as the name in the report. This
// is the one case here that yields NoFile; a read that breaks off later yields ParseFailed.
TEST_F(SidecarReadDriver, AClosedFileIsAReadFailureAtLineZero) {
  const platform::File closed;
  const ReadOutcome outcome = ReadFile("missing.sidecar", closed);
  EXPECT_EQ(outcome.result, SidecarReadResult::NoFile);
  EXPECT_THAT(outcome.reports, ElementsAre(Report{true, 0, "READ FAILURE"}));
}

TEST_F(SidecarReadDriver, EachLineIsCountedOnceAcrossReportsAndChunks) {
  // A warning on line 2 counts up to its key; the error on line 5 must count
  // only the lines after it. The padding puts the error in the second chunk.
  std::string contents = "{\n\"warn\": 1,\n\"pad\": \"" + std::string(600, 'x') + "\",\n\n\"stop\": 2}";
  const ReadOutcome outcome = ReadText(contents);
  EXPECT_EQ(outcome.result, SidecarReadResult::ParseFailed);
  EXPECT_THAT(outcome.reports, ElementsAre(Report{false, 2, "warned"}, Report{true, 5, "PARSE FAILURE"}));
}

TEST_F(SidecarReadDriver, ATokenStraddlingAChunkArrivesOnceWithTheSecondChunksLine) {
  // The key runs from byte 500 to byte 530, across the 512-byte boundary, and
  // sits on line 3; "warn" reports the line of the parser's position.
  std::string contents = "{\n\"pad\": \"";
  // The text so far is 10 bytes and the closing piece below adds 4, so 486 letters bring the key's
  // first byte to offset 500. Its 30 bytes then split into 12 in the first chunk and 18 in the
  // second. A change to the opening text is absorbed here; a change to the closing piece must be
  // matched by the 4.
  contents.append(500 - contents.size() - 4, 'p');
  contents += "\",\n\"";
  ASSERT_EQ(contents.size(), 500u);
  const std::string key = "straddling_key_of_thirty_bytes";
  contents += key + "\": 1,\n\"warn\": 2}";
  const ReadOutcome outcome = ReadText(contents);
  EXPECT_EQ(outcome.result, SidecarReadResult::Parsed);
  EXPECT_THAT(outcome.events, ::testing::Contains("key " + key).Times(1));
  EXPECT_THAT(outcome.reports, ElementsAre(Report{false, 4, "warned"}));
}

TEST_F(SidecarReadDriver, TheLutDataStringIsSkippedAndLocated) {
  struct Case {
    const char* key;
    const char* value;
    uint64_t offset;  // of the first content byte, 0 when nothing was skipped
  };
  const Case cases[] = {
      {"post_3dlut_sidecar_data", "\"0.000000 0.000000 0.000000\n\t\t\t\t\t\t\t\t1.000000 1.000000 1.000000\"", 47},
      {"post_3dlut_sidecar_data_and_more", "\"1 2 3\"", 56},
      {"post_3dlut_sidecar_data", "null", 0},
      {"post_3dlut_sidecar_data", "[1, \"x\", null]", 0},
      {"post_3dlut_sidecar_data", "{\"k\": [1, 2], \"m\": \"v\"}", 0},
  };
  for (const Case& c : cases) {
    // The text before the key is 20 bytes, the key 23, and the quote, colon and space after it 3,
    // so the value's opening quote is at 46 and its content at 47. The longer key adds 9 and gives
    // 56, which also shows that the key is matched by its beginning.
    const std::string contents = std::string("{\"reel_name\": \"A\", \"") + c.key + "\": " + c.value + ", \"b\": 7}";
    const ReadOutcome outcome = ReadText(contents);
    EXPECT_EQ(outcome.result, SidecarReadResult::Parsed) << c.value;
    EXPECT_EQ(outcome.skippedOffset, c.offset) << c.value;
    // Neither the key nor its value reaches the handlers; what follows does.
    EXPECT_THAT(outcome.events, ElementsAre("{", "key reel_name", "string A", "key b", "number 7", "}")) << c.value;
    // Offset 0 means nothing was skipped, and subtracting 1 from it would wrap to an index far
    // outside the string.
    if (c.offset) {
      EXPECT_EQ(contents[c.offset - 1], '"');
    }
  }
}

// One level of array or object under the skipped key is passed over, as the test above shows; a
// second level is refused. Each refusal gives two reports: first the one naming the unexpected
// token, then the parser's own PARSE FAILURE.
TEST_F(SidecarReadDriver, ValuesTheSkipHandlersRefuse) {
  struct Case {
    const char* value;
    const char* error;
  };
  const Case cases[] = {
      {"{\"k\": {\"deeper\": 1}}", "{"},
      {"[[1]]", "["},
      {"true, \"next\": 1", "next"},  // a boolean reaches no handler; the next key is unexpected
  };
  for (const Case& c : cases) {
    const ReadOutcome outcome = ReadText(std::string("{\"post_3dlut_sidecar_data\": ") + c.value + "}");
    EXPECT_EQ(outcome.result, SidecarReadResult::ParseFailed) << c.value;
    EXPECT_THAT(outcome.reports, ElementsAre(Report{true, 1, c.error}, Report{true, 1, "PARSE FAILURE"}))
        << c.value;
  }
}

// The booleans vanish without a report, so the handler sees this array as if it held the number
// alone. A handler that counts elements cannot tell that two came before it.
TEST_F(SidecarReadDriver, ABooleanReachesNoHandler) {
  const ReadOutcome outcome = ReadText("{\"a\": [true, false, 1]}");
  EXPECT_EQ(outcome.result, SidecarReadResult::Parsed);
  EXPECT_THAT(outcome.events, ElementsAre("{", "key a", "[", "number 1", "]", "}"));
}

TEST_F(SidecarReadDriver, StringsTheWriterAllowsReadBackWhateverTheirForm) {
  // 4095 bytes, cut across nine chunks; then the same text written with escapes.
  const std::string plain(4095, 'a');
  // Each escape is six bytes for one letter, so the escaped text takes 24570 bytes in the file but
  // must arrive as the same 4095 letters, in a single string event.
  std::string escaped;
  for (int i = 0; i < 4095; ++i) escaped += "\\u0061";
  for (const std::string& text : {plain, escaped}) {
    const std::string contents = "{\n\t\"reel_name\": \"" + text + "\",\n\t\"scene\": \"" + text + "\"\n}";
    const ReadOutcome outcome = ReadText(contents);
    EXPECT_EQ(outcome.result, SidecarReadResult::Parsed);
    EXPECT_THAT(outcome.reports, IsEmpty());
    EXPECT_THAT(outcome.events, ElementsAre("{", "key reel_name", "string " + plain, "key scene", "string " + plain, "}"));
  }
}

// Each open array needs its own place in the parser's state, so the depth, not the length of this
// 256-byte document, is what is tested.
TEST_F(SidecarReadDriver, DeepNestingNoLongerRunsOutOfStateStack) {
  const std::string contents = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(ReadText(contents).result, SidecarReadResult::Parsed);
}

TEST_F(SidecarReadDriver, ArenaExhaustionIsAnAllocationFailureAtTheLineReached) {
  struct Case {
    std::string contents;
    uint32_t line;
  };
  const Case cases[] = {
      // A string far longer than any key accepts, in the first chunk and later.
      {"{\"a\": \"" + std::string(SidecarParserArena::kLimit, 'x') + "\"}", 1},
      {"{\"a\": 1,\n\"b\": 2,\n\"c\": \"" + std::string(SidecarParserArena::kLimit, 'x') + "\"}", 3},
      // Nesting without end.
      {"{\"a\":\n" + std::string(200000, '['), 2},
  };
  for (const Case& c : cases) {
    const ReadOutcome outcome = ReadText(c.contents);
    // Values delivered before the failure must not count as a complete read.
    EXPECT_EQ(outcome.result, SidecarReadResult::ParseFailed);
    EXPECT_THAT(outcome.reports, ElementsAre(Report{true, c.line, "ALLOCATION FAILURE"}));
    EXPECT_LE(arena_.BytesReserved(), SidecarParserArena::kLimit);
  }
}

// The exception must not leave Read. It is reported as an ALLOCATION FAILURE although it is a
// runtime_error, so that text alone does not prove the arena ran out.
TEST_F(SidecarReadDriver, AHandlerExceptionEndsTheReadCleanly) {
  const ReadOutcome outcome = ReadText("{\n\"a\": 1,\n\"throw\": 2}");
  EXPECT_EQ(outcome.result, SidecarReadResult::ParseFailed);
  EXPECT_THAT(outcome.reports, ElementsAre(Report{true, 3, "ALLOCATION FAILURE"}));
}

TEST_F(SidecarReadDriver, AReadErrorAfterTheFirstChunkFailsTheRead) {
  const std::string path = WriteSidecar("{\"a\": \"" + std::string(1000, 'x') + "\"}");
  const platform::File file = platform::File::OpenRead(path);
  platform::ScopedFailure failure(platform::FileOp::Read, 2, EIO);
  const ReadOutcome outcome = ReadFile(path, file);
  EXPECT_EQ(outcome.result, SidecarReadResult::ParseFailed);
  EXPECT_THAT(outcome.reports, ElementsAre(Report{true, 0, "READ FAILURE"}));
}

// The skipped string's content starts after 29 bytes: brace and quote 2, key 23, quote, colon and
// space 3, opening quote 1. The two newlines after the document are counted too, which makes the
// line number 3.
TEST_F(SidecarReadDriver, ReusedReaderStartsAfresh) {
  const std::string first = WriteSidecar("{\"post_3dlut_sidecar_data\": \"1 2 3\"}\n\n");
  KtrxSidecarReader reader(arena_);
  auto root = std::make_shared<RecordingHandler>();
  ASSERT_TRUE(reader.Setup(root, 0, 24, 0, CameraModel{}, 1.0f));
  {
    const platform::File file = platform::File::OpenRead(first);
    EXPECT_EQ(reader.Read(first, file), SidecarReadResult::Parsed);
  }
  EXPECT_EQ(reader.GetSkippedStringOffset(), 29u);
  EXPECT_EQ(reader.LineNumber(), 3u);
  // Setup draws on the arena, so a reset has to be followed by a new Setup before the reader is
  // used again. Setup alone, before any Read, must bring offset and line back to 0 and 1.
  arena_.Reset();
  ASSERT_TRUE(reader.Setup(root, 0, 24, 0, CameraModel{}, 1.0f));
  EXPECT_EQ(reader.GetSkippedStringOffset(), 0u);
  EXPECT_EQ(reader.LineNumber(), 1u);
  const platform::File file = platform::File::OpenRead(WriteSidecar("{}"));
  EXPECT_EQ(reader.Read("second", file), SidecarReadResult::Parsed);
}

// Reads what the handlers see of the clip and leaves parse state behind.
class ProbingHandler : public KtrxSidecarReadHandler {
 public:
  bool OnStartMap(KtrxSidecarReadContext& context) override {
    seen = {context.GetTimecodeBase(), context.GetFrameRate(), context.GetDropFrame(),
            context.GetAnalogGain(), context.GetCameraModel()->IsValid()};
    // The table entries are picked only to make the pointers non-null. All four values written
    // here differ from what StateReader expects after Setup, so a field left uncleared shows.
    context.currentClipKey = &GetClipMetadataKeyTable()[21];
    context.currentPerFrameKey = &GetPerFrameMetadataKeyTable()[6];
    context.currentValue.unset = 0;
    context.pairElementIndex = 1;
    return true;
  }
  struct Seen {
    uint32_t timecodeBase, frameRate;
    uint8_t dropFrame;
    float analogGain;
    bool cameraValid;
    bool operator==(const Seen&) const = default;
  } seen{};
};

// The lone brace is enough to call OnStartMap, and the parse then fails with the object open, so
// no closing event tidies up the context. The same open file is read twice; the second read must
// start at its beginning again for the second handler to be called.
TEST_F(SidecarReadDriver, HandlersSeeTheClipAndSetupClearsTheirState) {
  const std::string path = WriteSidecar("{");
  const platform::File file = platform::File::OpenRead(path);
  KtrxSidecarReader reader(arena_);
  auto probe = std::make_shared<ProbingHandler>();
  ASSERT_TRUE(reader.Setup(probe, 86400, 30, 1, CameraModel{}, 2.5f));
  EXPECT_EQ(reader.Read(path, file), SidecarReadResult::ParseFailed);  // the object is never closed
  EXPECT_EQ(probe->seen, (ProbingHandler::Seen{86400, 30, 1, 2.5f, false}));

  // The probe left parse state behind; the next Setup must clear it.
  class StateReader : public KtrxSidecarReadHandler {
   public:
    bool OnStartMap(KtrxSidecarReadContext& context) override {
      clean = !context.currentClipKey && !context.currentPerFrameKey && context.currentValue.unset == 1 &&
              context.pairElementIndex == 0;
      return true;
    }
    // Starts as false so that the test also fails when OnStartMap is never called.
    bool clean = false;
  };
  auto stateReader = std::make_shared<StateReader>();
  arena_.Reset();
  ASSERT_TRUE(reader.Setup(stateReader, 0, 24, 0, CameraModel{}, 1.0f));
  EXPECT_EQ(reader.Read(path, file), SidecarReadResult::ParseFailed);
  EXPECT_TRUE(stateReader->clean);
}

// A freed arena makes Setup return false instead of throwing. A caller that reads all the same
// gets ParseFailed, even though the document is valid.
TEST_F(SidecarReadDriver, SetupFailsCleanlyWithoutArenaMemory) {
  arena_.Free();
  KtrxSidecarReader reader(arena_);
  EXPECT_FALSE(reader.Setup(std::make_shared<RecordingHandler>(), 0, 24, 0, CameraModel{}, 1.0f));
  const std::string path = WriteSidecar("{}");
  const platform::File file = platform::File::OpenRead(path);
  EXPECT_EQ(reader.Read(path, file), SidecarReadResult::ParseFailed);
}

TEST(SidecarParserArena, AllocationsAreAlignedAndKeepTheirContentsWhenTheyMove) {
  SidecarParserArena arena;
  const JsonAllocator allocator = arena.Allocator();
  auto* first = static_cast<char*>(allocator.malloc(allocator.ctx, 3));
  auto* second = static_cast<char*>(allocator.malloc(allocator.ctx, 100));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 16, 0u);
  std::memcpy(first, "ab", 3);
  std::memcpy(second, "most recent", 12);

  // The most recent allocation grows in place; an older one moves with its bytes.
  EXPECT_EQ(allocator.realloc(allocator.ctx, second, 200), second);
  // The second allocation lies after the first, so the first cannot grow where it is. A move
  // replaces the old allocation and does not add one, which is why the live count below stays at
  // 2.
  auto* moved = static_cast<char*>(allocator.realloc(allocator.ctx, first, 5000));
  EXPECT_NE(moved, first);
  EXPECT_STREQ(moved, "ab");
  EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % 16, 0u);
  EXPECT_STREQ(second, "most recent");
  EXPECT_EQ(arena.LiveAllocations(), 2u);
  allocator.free(allocator.ctx, moved);
  EXPECT_EQ(arena.LiveAllocations(), 1u);

  // Reset ends the life of every pointer handed out before it: "first" is used below only as an
  // address to compare, not read. The allocator obtained earlier keeps working, and when the limit
  // is exceeded it throws instead of returning null.
  arena.Reset();
  EXPECT_EQ(arena.BytesReserved(), SidecarParserArena::kInitialSize);
  EXPECT_EQ(arena.LiveAllocations(), 0u);
  EXPECT_EQ(allocator.malloc(allocator.ctx, 1), first);  // starts again at the first block
  EXPECT_THROW(allocator.malloc(allocator.ctx, SidecarParserArena::kLimit), std::bad_alloc);
}

}  // namespace
}  // namespace kestrix::test
