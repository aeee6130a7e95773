// kestrix-picture-bench: makes the inputs of the comparison script in bench/.
//
//   kestrix-picture-bench source <width> <height> <grain 0|1> <source.rgb48>
//       decodes the near-lossless test-scene frame into RGBF32 and writes it as
//       16-bit RGB (little-endian): the same picture for the other codec.
//       Prints "source_size WxH" and the bandwidth of a plain large memory
//       copy ("memcpy_bytes_per_second").
//   kestrix-picture-bench clip <width> <height> <grain 0|1> <target bytes> <clip.ktrx>
//       writes a one-frame clip of the scene, its coefficients quantised with
//       the step whose frame size comes nearest the target (0: near-lossless).
//       Prints "compressed_bytes" and "step".
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "demo_clips.h"
#include "demo_scene.h"
#include "direct_decode.h"
#include "isa/output/output_formats.h"
#include "tests/support/image_encoder.h"
#include "tests/support/synthetic_clip.h"

namespace {

using namespace kestrix;
using namespace kestrix::demo;

// Both commands encode with this one tile grid.
constexpr uint8_t kTileColumns = 16, kTileRows = 8;

// Film-grain-like noise: independent Gaussian samples on every plane.
void AddGrain(test::Mode0Planes& p) {
  std::mt19937 random(1234);
  std::normal_distribution<double> luma(0.0, 14.0), diff(0.0, 8.0);
  // Rounded, then held within 12 bits: 4090 with noise of 9.6 rounds to 4100 and is stored as
  // 4095. Without the clamp the stored value would leave the range. The difference planes are held
  // to -2048 to 2047 in the same way.
  for (auto& s : p.plane0) s = static_cast<uint16_t>(std::clamp(std::lround(s + luma(random)), 0L, 4095L));
  for (auto& s : p.a) s = static_cast<int16_t>(std::clamp(std::lround(s + diff(random)), -2048L, 2047L));
  for (auto& s : p.b) s = static_cast<int16_t>(std::clamp(std::lround(s + diff(random)), -2048L, 2047L));
}

// Times five copies of 512 MiB and keeps the fastest, as other load on the machine can only slow a
// copy down. At 0.05 s the result is about 10.7e9 bytes per second.
double MemcpyBytesPerSecond() {
  const size_t bytes = size_t{512} << 20;
  std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
  std::memcpy(to.data(), from.data(), bytes);  // pages in
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // The source is filled with 1 and the target with 0, so reading a 1 here shows that the copy
  // took place and gives its result a use.
  return to[bytes / 2] == 1 ? bytes / best : 0;
}

constexpr const char* kUsage =
    "usage: kestrix-picture-bench source <width> <height> <grain 0|1> <source.rgb48>\n"
    "       kestrix-picture-bench clip <width> <height> <grain 0|1> <target bytes> <clip.ktrx>\n"
    "  source  the test-scene frame decoded into 16-bit RGB; prints source_size and\n"
    "          memcpy_bytes_per_second\n"
    "  clip    a one-frame clip of the scene quantised to about the target size\n"
    "          (0: near-lossless); prints compressed_bytes and step\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// A whole decimal number up to max.
bool ParseNumber(const char* text, uint64_t max, uint64_t& value) {
  if (text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an older error would
  // otherwise refuse a good number.
  errno = 0;
  value = std::strtoull(text, &end, 10);
  return *end == '\0' && errno == 0 && value <= max;
}

// Reads argv[2] to argv[4], so the caller must have checked argc first. On failure it has already
// printed the reason and the usage text, and leaves the three results as they were.
bool ParseScene(char** argv, int& width, int& height, int& grain) {
  uint64_t w = 0, h = 0, g = 0;
  if (!ParseNumber(argv[2], 8192, w) || !ParseNumber(argv[3], 4320, h) || !ParseNumber(argv[4], 1, g)) {
    std::fprintf(stderr, "kestrix-picture-bench: the size and the grain must be numbers\n");
    Usage();
    return false;
  }
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  grain = static_cast<int>(g);
  // Zero is a multiple of everything and would pass the remainder tests, hence its own test.
  // 1920x1080 passes, as 1080 is 135 x 8; 1920x1084 leaves a remainder of 4 and is refused.
  if (width <= 0 || height <= 0 || width > 8192 || height > 4320 || width % 16 != 0 || height % 8 != 0) {
    std::fprintf(stderr, "kestrix-picture-bench: the frame size must be a multiple of 16 x 8 up to 8192 x 4320\n");
    Usage();
    return false;
  }
  return true;
}

// Both commands take their picture from here, frame 0 with the same grain, which is what makes
// their outputs comparable. The casts lose nothing, since ParseScene limits the size to 8192 x
// 4320.
test::Mode0Planes ScenePlanes(int width, int height, int grain) {
  const DemoScene scene(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  test::Mode0Planes planes = scene.Frame(0);
  if (grain) AddGrain(planes);
  return planes;
}

// The scene is encoded and decoded again instead of being converted directly, so the other codec
// is given a picture that has been through the same colour processing.
int WriteSource(int width, int height, int grain, const char* path) {
  if (!DirectDecoder::Supported()) {
    std::fputs("kestrix-picture-bench: no SSE 4.1\n", stderr);
    return 1;
  }
  const std::vector<uint8_t> bitstream = test::EncodeMode0Image(ScenePlanes(width, height, grain), kTileColumns,
                                                                kTileRows);
  DirectDecoder decoder(4);
  const DecodedPicture picture = decoder.Decode(bitstream, 0, kResourceFormatCodes[6], DemoColourSetupKey());
  const auto* samples = reinterpret_cast<const float*>(picture.processed.data());
  std::vector<uint16_t> wide(picture.processed.size() / sizeof(float));
  for (size_t i = 0; i < wide.size(); ++i) {
    // Clamping comes before scaling so that the result fits 16 bits: 0.5 becomes 32767.5 and
    // rounds to 32768, and 1.2 becomes 65535. The values are later written in the machine's byte
    // order, which is little-endian on processors with SSE 4.1.
    wide[i] = static_cast<uint16_t>(std::lround(std::clamp(samples[i], 0.0f, 1.0f) * 65535.0f));
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "wb"), std::fclose);
  // Buffered data may fail to reach the disk as late as fclose, so its result is tested too.
  // release() gives up ownership first, so the file is closed once; if fwrite fails, the pointer
  // still owns the file and closes it.
  if (!file || std::fwrite(wide.data(), 2, wide.size(), file.get()) != wide.size() || std::fclose(file.release()) != 0) {
    std::fprintf(stderr, "kestrix-picture-bench: cannot write %s\n", path);
    return 1;
  }
  std::printf("source_size %ux%u\nmemcpy_bytes_per_second %.0f\n", picture.width, picture.height,
              MemcpyBytesPerSecond());
  return 0;
}

int WriteClip(int width, int height, int grain, uint64_t target, const char* path) {
  const test::Mode0Planes planes = ScenePlanes(width, height, grain);
  auto encode = [&](int step) { return test::EncodeQuantisedMode0Image(planes, kTileColumns, kTileRows, step); };
  // Frames shrink as the step grows: search for the step nearest the target.
  int step = 1;
  std::vector<uint8_t> bitstream = encode(1);
  // A target of 0 keeps step 1, and so does a frame that already fits at step 1, as a larger step
  // would move it further below the target.
  if (target != 0 && bitstream.size() > target) {
    // `above` is the frame at step `low` (larger than the target), `below`
    // the one at `high`, kept from the search.
    int low = 1, high = 255;
    std::vector<uint8_t> above = std::move(bitstream), below = encode(high);
    // Halves the interval until the two steps are neighbours. The first middle is 128; if that
    // frame is too large, the next is 191. At most eight encodes are needed. If even step 255 is
    // too large, low climbs to 254 and high stays at 255.
    while (high - low > 1) {
      const int middle = (low + high) / 2;
      std::vector<uint8_t> candidate = encode(middle);
      if (candidate.size() > target) {
        low = middle;
        above = std::move(candidate);
      } else {
        high = middle;
        below = std::move(candidate);
      }
    }
    const auto distance = [&](const std::vector<uint8_t>& b) {
      // The sizes are unsigned, so the smaller is taken from the larger; the other way round would
      // wrap to a huge distance.
      return b.size() > target ? b.size() - target : target - b.size();
    };
    // With a target of 1000 and frames of 1100 and 950 bytes the distances are 100 and 50, so the
    // higher step wins. A tie goes to the lower step, which quantises less.
    const bool lowNearer = distance(above) <= distance(below);
    step = lowNearer ? low : high;
    bitstream = lowNearer ? std::move(above) : std::move(below);
  }
  // Shared between the clip's callback, which returns a copy, and the size printed at the end. The
  // callback can ignore its frame number because the clip has a single frame.
  const auto frame = std::make_shared<std::vector<uint8_t>>(std::move(bitstream));
  test::SyntheticClip clip;
  clip.FrameSize(static_cast<uint16_t>(width), static_cast<uint16_t>(height))
      .FrameRate(kDemoTimeScale, kDemoFrameDuration)
      .FrameCount(1)
      .Bitstream([frame](uint64_t) { return *frame; });
  clip.Write(path);
  std::printf("compressed_bytes %zu\nstep %d\n", frame->size(), step);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  try {
    int width = 0, height = 0, grain = 0;
    uint64_t target = 0;
    if (argc == 6 && std::strcmp(argv[1], "source") == 0) {
      return ParseScene(argv, width, height, grain) ? WriteSource(width, height, grain, argv[5]) : 2;
    }
    if (argc == 7 && std::strcmp(argv[1], "clip") == 0) {
      // ParseScene has already printed the usage text, so its failure returns 2 directly and does
      // not go through Usage again.
      if (!ParseScene(argv, width, height, grain)) return 2;
      if (!ParseNumber(argv[5], UINT32_MAX, target)) {
        std::fprintf(stderr, "kestrix-picture-bench: the target bytes \"%s\" are not a number\n", argv[5]);
        return Usage();
      }
      return WriteClip(width, height, grain, target, argv[6]);
    }
    return Usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrix-picture-bench: %s\n", e.what());
    return 1;
  }
}
