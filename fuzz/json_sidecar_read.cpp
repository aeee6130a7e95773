// The sidecar read driver and the 3D LUT line reader over arbitrary files:
// sanitizers plus the driver's own promises (a located report for every
// failed read, line numbers within the file, a skip offset inside the file),
// and a LUT read from the recorded offset, or from the start, that never
// fails loudly.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "colour/camera_model.h"
#include "fuzz/seeds.h"
#include "fuzz/temp_folder.h"
#include "platform/file.h"
#include "sidecar/lut3d_line_reader.h"
#include "sidecar/sidecar_read_driver.h"
#include "sidecar/sidecar_skip_handlers.h"

namespace {

using namespace kestrix;

// Accepts the document's structure; values and keys are taken as they come.
class AcceptingHandler : public KtrxSidecarReadHandler {
 public:
  bool OnNull(KtrxSidecarReadContext&) override { return true; }
  bool OnNumber(KtrxSidecarReadContext& context, const char* text, size_t) override {
    if (text[0] == '9') context.ReportWarning("nine");
    return true;
  }
  bool OnString(KtrxSidecarReadContext&, const unsigned char*, size_t) override { return true; }
  bool OnMapKey(KtrxSidecarReadContext& context, const unsigned char* text, size_t length) override {
    // Keys starting with x refuse the file; with s, skip their value as an unknown member would.
    if (length && text[0] == 'x') return false;
    if (length && text[0] == 's') context.PushHandler(std::make_shared<KtrxSidecarMetadataSkipHandler>());
    return true;
  }
  bool OnStartMap(KtrxSidecarReadContext&) override { return true; }
  bool OnEndMap(KtrxSidecarReadContext&) override { return true; }
  bool OnStartArray(KtrxSidecarReadContext&) override { return true; }
  bool OnEndArray(KtrxSidecarReadContext&) override { return true; }
};

class CountingReporter : public SidecarParseReporter {
 public:
  void ReportWarning(const char*, uint32_t line, const char*) override { Check(line); }
  void ReportError(const char*, uint32_t line, const char*) override {
    Check(line);
    ++errors;
  }
  void Check(uint32_t line) const {
    if (line > maxLine) std::abort();
  }
  uint32_t maxLine = 0;
  int errors = 0;
};

const std::string& Path() {
  static const std::string path = kestrix::fuzz::TempPath("sidecar");
  return path;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!kestrix::fuzz::SeedsWanted()) return 0;
  kestrix::fuzz::WriteSeed("writer_layout", Bytes(
      "{\n\t\"reel_name\": \"A001\",\n\t\"post_3dlut_sidecar_size\": 2,\n\t\"post_3dlut_sidecar_data\": "
      "\"0.000000 0.000000 0.000000\n\t\t\t\t\t\t\t\t1.000000 0.000000 0.000000\n\t\t\t\t\t\t\t\t0.000000 "
      "1.000000 0.000000\n\t\t\t\t\t\t\t\t1.000000 1.000000 0.000000\n\t\t\t\t\t\t\t\t0.000000 0.000000 "
      "1.000000\n\t\t\t\t\t\t\t\t1.000000 0.000000 1.000000\n\t\t\t\t\t\t\t\t0.000000 1.000000 1.000000"
      "\n\t\t\t\t\t\t\t\t1.000000 1.000000 1.000000\",\n\t\"iso\": {\n\t\t\"01:00:00:00\": 800\n\t}\n}"));
  kestrix::fuzz::WriteSeed("skipped_members", Bytes(
      "// hand-written\n{\"skip_me\": {\"a\": [1, 2, null], \"b\": \"c\"}, \"s2\": [true, 9],\n"
      "\"post_3dlut_sidecar_data\": null, \"x\": 1}"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  {
    std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const platform::File file = platform::File::OpenRead(Path());
  unlink(Path().c_str());  // the open descriptor keeps the data; nothing is left behind
  SidecarParserArena arena;
  CountingReporter reporter;
  reporter.maxLine = 1;
  for (size_t i = 0; i < size; ++i) reporter.maxLine += data[i] == '\n';

  KtrxSidecarReader reader(arena);
  if (!reader.Setup(std::make_shared<AcceptingHandler>(), 0, 24, 0, CameraModel{}, 1.0f)) std::abort();
  reader.SetReporter(&reporter);
  const SidecarReadResult result = reader.Read(Path(), file);
  if (result == SidecarReadResult::NoFile) std::abort();
  // A failed read of a non-empty file always says where it stopped.
  if (result == SidecarReadResult::ParseFailed && size > 0 && reporter.errors == 0) std::abort();
  if (result == SidecarReadResult::Parsed && reporter.errors != 0) std::abort();
  const uint64_t offset = reader.GetSkippedStringOffset();
  if (offset > size) std::abort();

  std::vector<float> lut(3 * 3 * 3 * 3);
  LoadLut(file, offset, 3, lut.data());
  return 0;
}
