// kestrix-picture: the demo clips with real frames, and their pictures.
//
//   kestrix-picture write <folder>   writes <folder>/demo.ktrx (coding mode 0,
//                                    3 s) and <folder>/demo-mode1.ktrx (coding
//                                    mode 1, 1 s); existing clips are kept
//   kestrix-picture show <clip> [frame]
//                                    reads a frame, decodes and processes it at
//                                    full and half resolution, writes PNG files
//                                    beside the clip (<name>-frame<N>-show-*.png,
//                                    <name> the clip's file name without its
//                                    extension)
//                                    and prints how far the decode is from the
//                                    scene that was encoded
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "demo_clips.h"
#include "demo_scene.h"
#include "direct_decode.h"
#include "isa/kernel_selection.h"
#include "movie/frame_header.h"
#include "movie/ktrx_movie_reader.h"
#include "movie/per_frame_record.h"
#include "platform/cpu_features.h"
#include "png_file.h"
#include "psnr.h"

namespace {

using namespace kestrix;
using namespace kestrix::demo;

// The frame counts here repeat the specs table in Write, so the two must change together.
constexpr const char* kUsage =
    "usage: kestrix-picture write <folder>\n"
    "       kestrix-picture show <clip> [frame]\n"
    "  write   write the demo clips: <folder>/demo.ktrx (coding mode 0, 72 frames)\n"
    "          and <folder>/demo-mode1.ktrx (coding mode 1, 24 frames)\n"
    "  show    decode a frame (0 unless given) into PNG files beside the clip,\n"
    "          <name>-frame<N>-show-*.png, <name> being the clip's file name without\n"
    "          its extension\n";

// Show reads a picture in this format as four interleaved bytes per pixel, and one in kRGBF32 as
// three interleaved floats. Picking another index means changing the channel counts and the pixel
// steps there too.
constexpr uint32_t kRGBAU8 = kResourceFormatCodes[0];
constexpr uint32_t kRGBF32 = kResourceFormatCodes[6];

// Puts a comma before a digit when the number of digits still to come, that one included, is a
// multiple of three. For 1234567 that holds at i = 1 (6 left) and i = 4 (3 left), giving
// 1,234,567. The test i > 0 keeps 123456 from starting with a comma.
std::string Thousands(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Writes the clips in the order of the specs table and stops at the first one whose file exists.
// With demo.ktrx present nothing is written; with just demo-mode1.ktrx present, demo.ktrx is
// written first and the result is still 1. Exceptions from the writing go up to main, which also
// returns 1.
int Write(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "kestrix-picture: cannot create folder %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  // Both clips have the same frame size, so one scene serves them both.
  const DemoScene scene(kDemoWidth, kDemoHeight);
  const DemoClipSpec specs[] = {{0, 72}, {1, 24}};
  for (const DemoClipSpec& spec : specs) {
    const std::string path =
        (std::filesystem::path(folder) / (spec.codingMode == 0 ? "demo.ktrx" : "demo-mode1.ktrx")).string();
    if (std::filesystem::exists(path, error)) {
      std::fprintf(stderr, "kestrix-picture: %s already exists; remove it or choose another folder\n", path.c_str());
      return 1;
    }
    const uint64_t bytes = WriteDemoClip(scene, spec, path);
    // Time scale units per second divided by units per frame. The playing time printed below is
    // the frame count over this rate, and the size per frame is in decimal megabytes (1e6 bytes).
    const double fps = double(kDemoTimeScale) / kDemoFrameDuration;
    std::printf("Wrote %s\n", path.c_str());
    std::printf("  size           %s bytes (%.2f MB per frame)\n", Thousands(bytes).c_str(),
                double(bytes) / spec.frames / 1e6);
    std::printf("  video          %ux%u, %llu frames at %.3f fps (%.2f s), coding mode %d\n", kDemoWidth,
                kDemoHeight, (unsigned long long)spec.frames, fps, double(spec.frames) / fps, spec.codingMode);
    // From here on the lines are fixed text, not values read from the clip, so they have to be
    // edited by hand when the contents of the demo clips change.
    std::printf("  scene          colour chart, rings, ramp, a disc moving across the chart\n");
    std::printf("  audio          48000 Hz, 2 channels, 24-bit PCM\n");
    std::printf("  timecode       starts at 01:00:00:00, non-drop\n");
    std::printf("  motion         gyroscope 200 Hz, accelerometer 100 Hz\n");
  }
  return 0;
}

// Returns one frame's bitstream, cut to its exact length. A frame number past the end throws, and
// main prints the message.
std::vector<uint8_t> ReadBitstream(const std::string& path, uint64_t frame) {
  // Drops warnings and sends errors to stderr without throwing, so a sidecar error does not by
  // itself end the read. The object is declared before the reader that is given its address, and
  // is therefore destroyed after it.
  class Quiet final : public SidecarParseReporter {
   public:
    void ReportWarning(const char*, uint32_t, const char*) override {}
    void ReportError(const char* file, uint32_t line, const char* info) override {
      std::fprintf(stderr, "%s:%u: sidecar error: %s\n", file, line, info);
    }
  } reporter;
  KtrxMovieReader reader(&reporter);
  reader.Open(path);
  // Frames count from 0: a clip of 72 frames takes 0 to 71. The test comes before ReadFrame, so a
  // bad number gets a message that names the real count.
  if (frame >= reader.FrameCount()) {
    throw std::runtime_error("the clip has " + std::to_string(reader.FrameCount()) + " frames");
  }
  // The length of this frame is not known yet, so the buffer is made large enough for the clip's
  // largest one.
  std::vector<uint8_t> bitstream(reader.GetMaxFrameSize() + 8);
  // 8-byte aligned for the header check: the vector's storage is.
  PerFrameMetadataRecord record{};
  uint64_t size = 0, read = 0;
  uint32_t duration = 0;
  reader.ReadFrame(frame, &record, bitstream.data(), bitstream.size(), &size, &read, &duration, 0);
  // Callers take the vector's size as the length of the frame, as Show does when it validates the
  // header, so the unused rest of the buffer has to go.
  bitstream.resize(size);
  return bitstream;
}

// PSNR of a decoded plane against the scene's, over the decoded picture.
template <typename T>
double PlanePsnr(SampleType type, const std::vector<T>& scene, uint32_t sceneWidth, uint32_t sceneHeight,
                 const std::vector<T>& decoded, uint32_t width, uint32_t height, double peak) {
  // Gives NaN when there are no rows to divide by or too few samples. The vector may hold padded
  // rows, so the stride comes from its size: 2,048,000 samples in 1000 rows give a stride of 2048,
  // even if the picture is 2000 wide. The size test also ensures that this stride is at least the
  // width. The scene's planes are packed, so their stride is their width.
  if (height == 0 || decoded.size() < size_t{width} * height) return std::nan("");
  const uint32_t stride = static_cast<uint32_t>(decoded.size() / height);
  return PsnrFromMse(MeanSquaredError(type, {scene.data(), sceneWidth, sceneHeight, sceneWidth},
                                      {decoded.data(), width, height, stride}),
                     peak);
}

// The width of the scene's difference planes is found from their size and diffRows, which must
// match the planes passed in and must not be 0. For a 1920x1080 scene, 518,400 samples in 540 rows
// make 960 columns. The signed planes use the same peak as plane 0, so the three figures share one
// scale.
void PrintDistance(const char* what, const test::Mode0Planes& scene, const DecodedPicture& d, uint32_t diffRows) {
  const double p0 = PlanePsnr(SampleType::Unsigned, scene.plane0, scene.width, scene.height, d.plane0,
                              d.planeWidth, d.planeHeight, 4095);
  const double pa = PlanePsnr(SampleType::Signed, scene.a, static_cast<uint32_t>(scene.a.size() / diffRows), diffRows, d.planeA, d.diffWidth,
                              d.diffHeight, 4095);
  const double pb = PlanePsnr(SampleType::Signed, scene.b, static_cast<uint32_t>(scene.b.size() / diffRows), diffRows, d.planeB, d.diffWidth,
                              d.diffHeight, 4095);
  std::printf("  %-22s plane 0 %6.2f dB   plane A %6.2f dB   plane B %6.2f dB\n", what, p0, pa, pb);
}

// Reads the frame, decodes it once per entry of the outputs table, writes each picture, then
// compares the kept pictures with a freshly drawn scene. Failures found on the way are thrown to
// main, apart from the missing processor feature, which returns 1 here.
int Show(const std::string& path, uint64_t frame) {
  if (!DirectDecoder::Supported()) {
    std::fprintf(stderr, "kestrix-picture: this processor has no SSE 4.1; nothing can be decoded\n");
    return 1;
  }
  const std::vector<uint8_t> bitstream = ReadBitstream(path, frame);
  FrameHeader header{};
  // The copy is limited to the bytes there are, so a frame shorter than a header is not read past
  // its end. The size test stands before Validate so that a partly filled header is never
  // validated.
  std::memcpy(&header, bitstream.data(), std::min(sizeof header, bitstream.size()));
  if (bitstream.size() < sizeof header || !FrameHeader::Validate(header, bitstream.size())) {
    throw std::runtime_error("frame " + std::to_string(frame) + " has no valid bitstream header");
  }
  std::printf("Frame %llu of %s: %s bytes, %ux%u, coding mode %u\n", (unsigned long long)frame, path.c_str(),
              Thousands(bitstream.size()).c_str(), header.frameWidth, header.frameHeight, unsigned(header.codingMode));
  const bool mode1 = header.codingMode == 1;
  // The frame was read correctly and its facts are printed, so this counts as success, though no
  // picture is written.
  if (header.codingMode > 1) {
    std::printf("  not shown: the demo scene is drawn for coding modes 0 and 1 only\n");
    return 0;
  }

  DirectDecoder decoder(platform::LogicalProcessorCount());
  // The scheduler's own crop, not the active area of kestrix-host's pictures
  // of the same frame: names of their own, so that neither overwrites the
  // other's.
  const std::string stem =
      (std::filesystem::path(path).parent_path() /
       (std::filesystem::path(path).stem().string() + "-frame" + std::to_string(frame) + "-show"))
          .string();
  struct Output {
    const char* label;
    int32_t scale;
    uint32_t format;
    uint32_t kelvin;
    const char* suffix;
  };
  // The order matters: after the loop, pictures[0] and pictures[1] are measured against the full
  // and halved scene, and pictures[0] and pictures[2] against each other. Those last two need the
  // same scale and colour temperature. Add new outputs at the end.
  const Output outputs[] = {{"RGBAU8 full, 5600 K", 0, kRGBAU8, 5600, "-rgba8.png"},
                            {"RGBAU8 half, 5600 K", 1, kRGBAU8, 5600, "-rgba8-half.png"},
                            {"RGBF32 full, 5600 K", 0, kRGBF32, 5600, "-rgb16.png"},
                            {"RGBAU8 full, 3200 K", 0, kRGBAU8, 3200, "-rgba8-3200K.png"}};
  // The reference is drawn again from the header's size and the frame number, not read from the
  // clip, so the distances mean something just for clips made from this scene.
  const DemoScene scene(header.frameWidth, header.frameHeight);
  const test::Mode0Planes planes = scene.Frame(frame);
  const test::Mode0Planes half = HalvedPlanes(planes, mode1);
  std::printf("\nDecoded and processed by the job scheduler (%u workers, SSE 4.1 kernels):\n",
              decoder.Workers());
  std::vector<std::string> written;
  std::vector<DecodedPicture> pictures;
  for (const Output& o : outputs) {
    DecodedPicture d = decoder.Decode(bitstream, o.scale, o.format, DemoColourSetupKey(o.kelvin));
    const std::string file = stem + o.suffix;
    // The processed picture is held as bytes whatever its format; for RGBF32 they are floats, so
    // the sample count is the byte count divided by sizeof(float).
    if (o.format == kRGBF32) {
      const auto* f = reinterpret_cast<const float*>(d.processed.data());
      WritePng16FromFloat(file, {d.width, d.height, 3}, {f, d.processed.size() / sizeof(float)});
    } else {
      WritePng8(file, {d.width, d.height, 4}, d.processed);
    }
    std::printf("  %-22s %4ux%-4u %8.2f ms   %s\n", o.label, d.width, d.height, d.milliseconds, file.c_str());
    // The picture is moved away here, so whatever needs d has to stand above this line.
    pictures.push_back(std::move(d));
  }
  std::printf("\nDistance of the decoded planes from the encoded scene (PSNR, peak 4095):\n");
  PrintDistance("full resolution", planes, pictures[0], planes.height / 2);
  // The row counts derive from the full-size planes, also for the halved scene. With 1080 rows,
  // coding mode 1 halves its difference planes to 270 rows, while coding mode 0 keeps them at 540.
  PrintDistance("half resolution", half, pictures[1], mode1 ? planes.height / 4 : planes.height / 2);
  std::printf("  %-22s %s compared with the scene averaged over 2 x 2 samples\n", "",
              mode1 ? "all planes are" : "plane 0 is");

  // The float picture against the 8-bit one: the same pixels up to rounding.
  const DecodedPicture& u8 = pictures[0];
  const DecodedPicture& f32 = pictures[2];
  double worst = 0;
  const auto* f = reinterpret_cast<const float*>(f32.processed.data());
  // Steps by three floats on one side and four bytes on the other, leaving out alpha. The float is
  // clamped first, as a byte cannot hold values outside 0 to 1. A float of 0.5 becomes 127.5 and
  // differs from a byte of 128 by 0.5. If the widths differ, nothing is compared and worst stays
  // 0.
  for (size_t i = 0, n = size_t{u8.width} * u8.height; i < n && u8.width == f32.width; ++i)
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst, std::fabs(std::clamp(double(f[3 * i + c]), 0.0, 1.0) * 255 - u8.processed[4 * i + c]));
  std::printf("  %-22s largest difference %.2f of 255\n", "RGBF32 against RGBAU8", worst);
  return 0;
}

}  // namespace

// Exit codes are 0 for success, 1 for a failure while working and 2 for wrong arguments. A call
// that matches neither command falls through to the usage text, which goes to stdout when it was
// asked for.
int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::string(argv[1]) == "write") return Write(argv[2]);
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "show") {
      uint64_t frame = 0;
      if (argc == 4) {
        char* end = nullptr;
        frame = std::strtoull(argv[3], &end, 10);
        // strtoull alone would accept leading spaces and a sign, turning -1 into a huge number, so
        // the first character must be a digit; this also refuses an empty argument. The test of
        // end refuses 12x. A number too large for 64 bits comes back as the largest value, which
        // ReadBitstream then rejects as out of range.
        if (argv[3][0] < '0' || argv[3][0] > '9' || *end != '\0') {
          std::fprintf(stderr, "kestrix-picture: frame \"%s\" is not a number\n%s", argv[3], kUsage);
          return 2;
        }
      }
      return Show(argv[2], frame);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrix-picture: %s\n", e.what());
    return 1;
  }
  const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
  std::fputs(kUsage, help ? stdout : stderr);
  return help ? 0 : 2;
}
