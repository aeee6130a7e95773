// Sidecar reading speed: the read driver over a sidecar holding a 65-point 3D
// LUT (274,625 lattice lines, skipped by the parser), the driver over a file
// of ordinary members, and the LUT line reader against fast_float alone over
// the same number text.
#include <benchmark/benchmark.h>
#include <fast_float/fast_float.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "sidecar/lut3d_line_reader.h"
#include "sidecar/sidecar_read_driver.h"
#include "support/temp_directory.h"

namespace {

using namespace kestrix;

// The value is repeated elsewhere by hand: LutText divides by 64.0, which is this size less one,
// and the Fixture constructor writes 65 as the size member. A change here must be carried to both,
// or the coordinates no longer end at 1 and the file states a wrong size.
constexpr uint32_t kLutSize = 65;

// Accepts every event, like a read that stores nothing.
class AcceptAll : public KtrxSidecarReadHandler {
 public:
  bool OnNull(KtrxSidecarReadContext&) override { return true; }
  bool OnNumber(KtrxSidecarReadContext&, const char*, size_t) override { return true; }
  bool OnString(KtrxSidecarReadContext&, const unsigned char*, size_t) override { return true; }
  bool OnMapKey(KtrxSidecarReadContext&, const unsigned char*, size_t) override { return true; }
  bool OnStartMap(KtrxSidecarReadContext&) override { return true; }
  bool OnEndMap(KtrxSidecarReadContext&) override { return true; }
  bool OnStartArray(KtrxSidecarReadContext&) override { return true; }
  bool OnEndArray(KtrxSidecarReadContext&) override { return true; }
};

// Red runs fastest and blue slowest. Steps of 1/64 fit exactly in the six decimals of %f, so the
// second line reads "0.015625 0.000000 0.000000".
std::string LutText() {
  std::string text;
  char line[96];
  for (uint32_t b = 0; b < kLutSize; ++b)
    for (uint32_t g = 0; g < kLutSize; ++g)
      for (uint32_t r = 0; r < kLutSize; ++r) {
        std::snprintf(line, sizeof line, "%f %f %f", r / 64.0, g / 64.0, b / 64.0);
        // The separator goes before a line, not after it, so the text starts directly with a digit
        // and ends with one. The fixture's offset relies on that start.
        if (!text.empty()) text += "\n\t\t\t\t\t\t\t\t";
        text += line;
      }
  return text;
}

// Gives members without the enclosing braces and without a trailing comma, so a caller can wrap
// them as they are or append more members after a comma. With zero entries the "iso" map is empty
// but still well formed.
std::string Members(int perFrameEntries) {
  std::string text = "\t\"reel_name\": \"A001\",\n\t\"tone_curve_contrast\": 1.200000,\n"
                     "\t\"safe_area\": [0.900000, 0.900000],\n\t\"iso\": {";
  char entry[64];
  for (int i = 0; i < perFrameEntries; ++i) {
    // The index is split as a 24 frames per second timecode starting at hour 1, which keeps the
    // keys distinct. Index 1500 gives 1 minute, 2 seconds and 12 frames, with 1500 % 7 = 2, so the
    // entry is "01:01:02:12": 1000.
    std::snprintf(entry, sizeof entry, "%s\n\t\t\"%02d:%02d:%02d:%02d\": %d", i ? "," : "", 1 + i / 86400,
                  i / 1440 % 60, i / 24 % 60, i % 24, 800 + i % 7 * 100);
    text += entry;
  }
  return text + "\n\t}";
}

// Members are initialised in declaration order: dir must stay above the two paths, which are made
// from it, and lutText must be complete before the constructor body joins it into the file.
struct Fixture {
  test::TempDirectory dir;
  std::string lutPath = dir.File("lut.sidecar");
  std::string membersPath = dir.File("members.sidecar");
  std::string lutText = LutText();
  uint64_t lutOffset = 0;
  size_t lutFileSize = 0;
  size_t membersFileSize = 0;

  Fixture() {
    const std::string head = "{\n" + Members(100) + ",\n\t\"post_3dlut_sidecar_size\": 65,\n\t\"post_3dlut_sidecar_data\": \"";
    const std::string lutFile = head + lutText + "\",\n\t\"viewing_gamma\": 3\n}";
    // The head ends with the opening quote of the data string, so its length is the file offset of
    // the first LUT digit. Anything added to the head must stay before that quote.
    lutOffset = head.size();
    lutFileSize = lutFile.size();
    // Binary mode keeps line ends untranslated, so the offset and sizes taken from the strings
    // also hold for the file. The temporary stream is destroyed at the end of this statement,
    // which flushes and closes the file before a benchmark opens it.
    std::ofstream(lutPath, std::ios::binary) << lutFile;
    const std::string membersFile = "{\n" + Members(20000) + "\n}";
    membersFileSize = membersFile.size();
    std::ofstream(membersPath, std::ios::binary) << membersFile;
  }
};

// The fixture is built on the first call. The benchmarks call this ahead of their timed loops, so
// making the texts and files is not measured.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// The file is opened once outside the loop, while making the reader and its handler is part of the
// measured time. The reader uses the arena and is destroyed at the end of a pass, before the next
// Reset.
void ReadSidecar(benchmark::State& state, const std::string& path, size_t size) {
  SidecarParserArena arena;
  const platform::File file = platform::File::OpenRead(path);
  for (auto _ : state) {
    arena.Reset();
    KtrxSidecarReader reader(arena);
    reader.Setup(std::make_shared<AcceptAll>(), 0, 24, 0, CameraModel{}, 1.0f);
    if (reader.Read(path, file) != SidecarReadResult::Parsed) state.SkipWithError("sidecar not parsed");
    benchmark::DoNotOptimize(reader.GetSkippedStringOffset());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_ReadSidecarWithLut(benchmark::State& state) {
  ReadSidecar(state, Shared().lutPath, Shared().lutFileSize);
}
BENCHMARK(BM_ReadSidecarWithLut)->Unit(benchmark::kMillisecond);

void BM_ReadSidecarMembers(benchmark::State& state) {
  ReadSidecar(state, Shared().membersPath, Shared().membersFileSize);
}
BENCHMARK(BM_ReadSidecarMembers)->Unit(benchmark::kMillisecond);

// The parser alone over the same members, from memory in 512-byte chunks.
void BM_JsonParseMembersInMemory(benchmark::State& state) {
  const std::string text = "{\n" + Members(20000) + "\n}";
  // The entries are positional and must follow the field order of JsonSaxCallbacks. The lambdas
  // capture nothing, which is what lets them convert to plain function pointers.
  static const JsonSaxCallbacks kCallbacks{
      [](void*) { return 1; },
      nullptr,
      nullptr,
      nullptr,
      [](void*, const char*, size_t) { return 1; },
      [](void*, const unsigned char*, size_t) { return 1; },
      [](void*, uint64_t) { return 1; },
      [](void*) { return 1; },
      [](void*, const unsigned char*, size_t) { return 1; },
      [](void*) { return 1; },
      [](void*) { return 1; },
      [](void*) { return 1; },
  };
  SidecarParserArena arena;
  const JsonAllocator allocator = arena.Allocator();
  for (auto _ : state) {
    arena.Reset();
    JsonSaxParser* parser = JsonSaxParser::Create(&kCallbacks, &allocator, nullptr);
    parser->Configure(JsonParserOption::AllowComments, true);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t at = 0; at < text.size(); at += KtrxSidecarReader::kChunkSize) {
      // The last piece is cut to what remains: 1300 bytes would go in as 512, 512 and 276. Cuts
      // fall at arbitrary bytes, so a key or number may be split between two Parse calls.
      const size_t size = std::min(KtrxSidecarReader::kChunkSize, text.size() - at);
      if (parser->Parse(bytes + at, size) != JsonParseStatus::Ok) state.SkipWithError("parse failed");
    }
    // The parser was created with the arena's allocator, so it is freed before the next pass
    // resets that arena.
    JsonSaxParser::Free(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParseMembersInMemory)->Unit(benchmark::kMillisecond);

void BM_LoadLut(benchmark::State& state) {
  std::vector<float> lut(static_cast<size_t>(kLutSize) * kLutSize * kLutSize * 3);
  const platform::File file = platform::File::OpenRead(Shared().lutPath);
  for (auto _ : state) {
    if (!LoadLut(file, Shared().lutOffset, kLutSize, lut.data())) state.SkipWithError("LUT not loaded");
    benchmark::DoNotOptimize(lut.data());
  }
  // Counts the LUT text alone, not the whole file, so the rate can be set against
  // BM_FastFloatAlone, which counts the same text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Shared().lutText.size()));
}
BENCHMARK(BM_LoadLut)->Unit(benchmark::kMillisecond);

// The floor: fast_float over the same text in memory, skipping only the
// separators, storing in file order.
void BM_FastFloatAlone(benchmark::State& state) {
  const std::string& text = Shared().lutText;
  std::vector<float> values(static_cast<size_t>(kLutSize) * kLutSize * kLutSize * 3);
  for (auto _ : state) {
    const char* p = text.data();
    const char* end = p + text.size();
    // The count of values ends the loop, not the text: 65 x 65 x 65 x 3 = 823,875 numbers, as many
    // as LutText writes.
    for (float& value : values) {
      while (p < end && (*p == ' ' || *p == '\n' || *p == '\t')) ++p;
      // from_chars does not skip leading white space, hence the loop before it. The returned
      // pointer stands just past the number, where the next separator begins.
      p = fast_float::from_chars(p, end, value).ptr;
    }
    benchmark::DoNotOptimize(values.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FastFloatAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
