// The sidecar holder over arbitrary files: besides the sanitizers, whatever it
// reads completely it must save as a file that reads back completely, without
// a single report, and saves again to the same bytes; from then on the values
// read are the values written. (The first save may round floats: the file
// keeps six decimals.)
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "colour/camera_model.h"
#include "fuzz/seeds.h"
#include "fuzz/temp_folder.h"
#include "movie/metadata_keys.h"
#include "sidecar/sidecar_holder.h"

namespace {

using namespace kestrix;

// Warnings and errors count alike, since a file the holder saved itself must cause neither.
class CountingReporter : public SidecarParseReporter {
 public:
  void ReportWarning(const char*, uint32_t, const char*) override { ++reports; }
  void ReportError(const char*, uint32_t, const char*) override { ++reports; }
  int reports = 0;
};

// The path without its extension: the holder gets this, and the entry point writes the input to
// the same stem plus ".sidecar".
const std::string& Stem() {
  static const std::string stem = kestrix::fuzz::TempPath("clip");
  return stem;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// All holders get the same set-up, so they can differ only through the file. 86400 is 01:00:00:00
// at 24 frames a second, where the timecodes of the holder_members seed start; its 01:00:04:12
// lies 108 frames later.
std::unique_ptr<KtrxSidecar> MakeHolder(SidecarParseReporter* reporter) {
  auto holder = std::make_unique<KtrxSidecar>(Stem(), reporter);
  holder->Initialise(86400, 24, 0, LookupCameraModel(1, 1, 4), 1.0f, true);
  return holder;
}

std::string ClipBytes(const KtrxSidecar& holder, const ClipMetadataKeyInfo& row) {
  static std::vector<char> bytes(1 << 24);
  std::size_t size = 0;
  if (!holder.GetClipValueBytes(static_cast<KtrxMetadataKey>(row.key), row.valueType, bytes.data(), bytes.size(),
                                &size)) {
    return "<none>";
  }
  return std::string(bytes.data(), size);
}

std::string FrameBytes(const KtrxSidecar& holder, const PerFrameMetadataKeyInfo& row, std::uint64_t frame) {
  char bytes[32];
  std::size_t size = 0;
  if (!holder.ApplyPerFrameValue(frame, static_cast<KtrxMetadataPerFrameKey>(row.key), row.valueType, bytes,
                                 sizeof bytes, &size)) {
    return "<none>";
  }
  return std::string(bytes, size);
}

void CheckSameValues(const KtrxSidecar& a, const KtrxSidecar& b) {
  for (const ClipMetadataKeyInfo& row : GetClipMetadataKeyTable()) {
    if (row.userEditable && ClipBytes(a, row) != ClipBytes(b, row)) std::abort();
  }
  for (const PerFrameMetadataKeyInfo& row : GetPerFrameMetadataKeyTable()) {
    if (!row.userEditable) continue;
    // Walks the runs of both holders, so a run that only one of them has is compared too.
    for (const KtrxSidecar* holder : {&a, &b}) {
      const KtrxSidecarTimeline* timeline =
          holder->Cache()->FindTimeline(static_cast<KtrxMetadataPerFrameKey>(row.key));
      if (timeline == nullptr) continue;
      for (std::uint32_t p = 0; p < timeline->Count(); ++p) {
        const std::uint64_t frame = timeline->Run(p).frame;
        if (FrameBytes(a, row, frame) != FrameBytes(b, row, frame)) std::abort();
        // The frame before a run shows whether the preceding run ends at the same place: runs at 0
        // and 100 check frames 0, 99 and 100. Frame 0 has no predecessor, and the unsigned
        // subtraction would wrap.
        if (frame > 0 && FrameBytes(a, row, frame - 1) != FrameBytes(b, row, frame - 1)) std::abort();
      }
    }
  }
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!kestrix::fuzz::SeedsWanted()) return 0;
  kestrix::fuzz::WriteSeed(
      "holder_members",
      Bytes(
          "{\n\t\"reel_name\": \"A001\",\n\t\"safe_area\": [0.900000, 0.100000],\n\t\"tone_curve_contrast\": "
          "1.200000,\n\t\"viewing_gamma\": \"Linear\",\n\t\"iso\": {\n\t\t\"01:00:00:00\": 800,\n\t\t\"01:00:04:12\": "
          "1600\n\t},\n\t\"aperture\": {\n\t\t\"01:00:00:00\": \"f/2.8\",\n\t\t\"01:00:00:05\": null\n\t}\n}"));
  kestrix::fuzz::WriteSeed(
      "holder_lut",
      Bytes("{\"post_3dlut_sidecar_name\": \"look\", \"post_3dlut_sidecar_size\": 2, \"post_3dlut_sidecar_data\": "
            "\"0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1e0 1 1\", \"Location\": \"a\\u0001b\"}"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const std::string path = Stem() + ".sidecar";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CountingReporter first;
  std::unique_ptr<KtrxSidecar> reader = MakeHolder(&first);
  // A file that doesn't load ends the check here. The reports in first are not looked at, because
  // arbitrary input may well cause some.
  if (reader->Load()) {
    if (!reader->Save()) std::abort();
    // Kept in memory because the second save writes over the same path.
    const std::string saved = ReadAll(path);
    CountingReporter second;
    std::unique_ptr<KtrxSidecar> again = MakeHolder(&second);
    if (!again->Load() || second.reports != 0) std::abort();
    if (!again->Save() || ReadAll(path) != saved) std::abort();
    std::unique_ptr<KtrxSidecar> third = MakeHolder(&second);
    if (!third->Load() || second.reports != 0) std::abort();
    // Compares the two holders that read saved files. The first reader may still hold unrounded
    // floats, such as 0.12345678 where the file has 0.123457.
    CheckSameValues(*again, *third);
  }
  // Also reached when the load fails, so the file outlives its input only if a check aborts.
  unlink(path.c_str());
  return 0;
}
