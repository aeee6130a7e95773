// kestrix-demo: writes a small demo clip (metadata, audio, timecode and
// motion; placeholder frames) with the library's writers. kestrix-host
// inspects clips; kestrix-picture writes clips with real frames.
//
//   kestrix-demo write <folder>    writes <folder>/demo.ktrx (the folder is
//                                  created when missing; an existing clip
//                                  is not replaced)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "movie/metadata_keys.h"
#include "movie/timecode.h"
#include "support/synthetic_clip.h"

namespace {

using kestrix::KtrxMetadataKey;
using kestrix::test::SyntheticClip;

// Printed to stdout when help is asked for and to stderr on wrong arguments; the clip it describes
// is set by the constants in Write.
constexpr const char* kUsage =
    "usage: kestrix-demo write <folder>\n"
    "  write     write a demo clip (3 seconds of 23.976 fps video with audio,\n"
    "            timecode and motion data) as <folder>/demo.ktrx\n"
    "  (kestrix-host inspect <clip> describes a clip)\n";

// Puts a comma before each digit that has a multiple of three digits from itself to the end,
// except the first: 1234567 has 7 digits, so commas go before indexes 1 and 4, giving 1,234,567.
std::string WithThousands(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Returns the process's exit code: 1 when the folder cannot be made or the clip is already there,
// 0 once the clip is written and summarised. Exceptions, such as one from file_size, pass to main.
int Write(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "kestrix-demo: cannot create folder %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  const std::string path = (std::filesystem::path(folder) / "demo.ktrx").string();
  if (std::filesystem::exists(path, error)) {
    std::fprintf(stderr, "kestrix-demo: %s already exists; remove it or choose another folder\n", path.c_str());
    return 1;
  }

  // 24000/1001 gives the real rate of 23.976 fps, at which 72 frames last 3.003 s. Timecode counts
  // in whole frames, 24 to the second, so an hour is 3600 * 24 = 86400 frames.
  constexpr uint32_t kTimeScale = 24000, kFrameDuration = 1001, kFramesPerSecond = 24;
  constexpr uint32_t kFirstFrame = 3600 * kFramesPerSecond;  // 01:00:00:00
  SyntheticClip clip;
  clip.FrameSize(1920, 1080)
      .FrameRate(kTimeScale, kFrameDuration)
      .FrameCount(72)
      .Audio({.bits = 24, .channels = 2, .sample_rate = 48000})
      .Timecode({.first_frame = kFirstFrame, .drop_frame = false})
      .Gyroscope(200)
      .Accelerometer(100)
      .Metadata(KtrxMetadataKey::ReelName, std::string("A001"))
      .Metadata(KtrxMetadataKey::ClipNumber, std::string("A001C001"))
      .Metadata(KtrxMetadataKey::Scene, std::string("1"))
      .Metadata(KtrxMetadataKey::Take, std::string("3"))
      .Metadata(KtrxMetadataKey::ProductionName, std::string("Kestrix demo"))
      .Metadata(KtrxMetadataKey::ViewingGamma, std::string("Corwyn Film"))
      .Metadata(KtrxMetadataKey::ViewingGamut, std::string("Rec.709"));
  clip.Write(path);

  // The result of the conversion is not checked; the question mark is what prints if the text is
  // left untouched.
  std::string timecode = "?";
  kestrix::FramesToTimecode(kFirstFrame, kFramesPerSecond, false, timecode);
  const double fps = double(kTimeScale) / kFrameDuration;
  std::printf("Wrote %s (%s bytes)\n", path.c_str(), WithThousands(std::filesystem::file_size(path)).c_str());
  std::printf("  video          %ux%u, %llu frames at %.3f fps (%.2f s)\n", clip.Width(), clip.Height(),
              (unsigned long long)clip.FrameCountTotal(), fps, double(clip.FrameCountTotal()) / fps);
  // The rates, channels and bit depth in these lines are literals that repeat the builder calls
  // above, so both places must change together. The counts are asked of the clip.
  std::printf("  audio          48000 Hz, 2 channels, 24-bit PCM, %llu sample frames\n",
              (unsigned long long)clip.AudioSampleFrames());
  std::printf("  timecode       starts at %s, non-drop\n", timecode.c_str());
  std::printf("  gyroscope      %llu samples at 200 Hz\n", (unsigned long long)clip.MotionSampleCount(0));
  std::printf("  accelerometer  %llu samples at 100 Hz\n", (unsigned long long)clip.MotionSampleCount(1));
  std::printf("  camera         %s\n", SyntheticClip::kDefaultCameraType);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "write") {
    try {
      return Write(argv[2]);
    } catch (const std::exception& e) {
      // Failures thrown while writing end as one line on stderr and exit code 1, not as an abort.
      std::fprintf(stderr, "kestrix-demo: %s\n", e.what());
      return 1;
    }
  }
  // A lone -h or --help is a successful request: usage on stdout, exit code 0. Anything else that
  // is not a write command, such as write without a folder, gets the same text on stderr and exit
  // code 2.
  std::fputs(kUsage, argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") ? stdout : stderr);
  return argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") ? 0 : 2;
}
