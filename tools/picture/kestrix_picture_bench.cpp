// kestrix-picture-bench: times the decode and process of one test-scene frame
// through the scheduler and kernels, for the comparison script in bench/.
//
//   kestrix-picture-bench <width> <height> <grain 0|1> <threads> <repeats> [source.rgb48]
//
// Prints "key value" lines: the compressed bytes of the frame, and for each
// output (RGBAU8 at scales 0-3, RGBF32 at scale 0) the wall and CPU
// milliseconds per frame and the bytes the process stage writes; then the
// bandwidth of a plain large memory copy. With a file name, also writes the
// processed RGBF32 picture there as 16-bit RGB (little-endian), the same
// content for the other codec.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "demo_scene.h"
#include "direct_decode.h"
#include "isa/kernel_selection.h"

namespace {

using namespace kestrix;
using namespace kestrix::demo;

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Film-grain-like noise: independent Gaussian samples on every plane.
void AddGrain(test::Mode0Planes& p) {
  std::mt19937 random(1234);
  std::normal_distribution<double> luma(0.0, 14.0), diff(0.0, 8.0);
  for (auto& s : p.plane0) s = static_cast<uint16_t>(std::clamp(std::lround(s + luma(random)), 0L, 4095L));
  for (auto& s : p.a) s = static_cast<int16_t>(std::clamp(std::lround(s + diff(random)), -2048L, 2047L));
  for (auto& s : p.b) s = static_cast<int16_t>(std::clamp(std::lround(s + diff(random)), -2048L, 2047L));
}

double MemcpyBytesPerSecond() {
  const size_t bytes = size_t{512} << 20;
  std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
  std::memcpy(to.data(), from.data(), bytes);  // pages in
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const double start = WallSeconds();
    std::memcpy(to.data(), from.data(), bytes);
    best = std::min(best, WallSeconds() - start);
  }
  return to[bytes / 2] == 1 ? bytes / best : 0;
}

int Run(int argc, char** argv) {
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), grain = std::atoi(argv[3]);
  const int threads = std::atoi(argv[4]), repeats = std::max(1, std::atoi(argv[5]));
  if (width <= 0 || height <= 0 || width > 8192 || height > 4320 || threads <= 0) {
    std::fprintf(stderr, "kestrix-picture-bench: bad frame size or thread count\n");
    return 2;
  }
  const DemoScene scene(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  test::Mode0Planes planes = scene.Frame(0);
  if (grain) AddGrain(planes);
  const std::vector<uint8_t> bitstream = test::EncodeMode0Image(planes, 16, 8);
  std::printf("compressed_bytes %zu\n", bitstream.size());

  DirectDecoder decoder(static_cast<unsigned>(threads));
  struct Case {
    const char* name;
    int32_t scale;
    uint32_t format;
  };
  const Case cases[] = {{"rgbau8_full", 0, kResourceFormatCodes[0]},
                        {"rgbau8_half", 1, kResourceFormatCodes[0]},
                        {"rgbau8_quarter", 2, kResourceFormatCodes[0]},
                        {"rgbau8_eighth", 3, kResourceFormatCodes[0]},
                        {"rgbf32_full", 0, kResourceFormatCodes[6]}};
  const ColourSetupKey key = DemoColourSetupKey();
  for (const Case& c : cases) {
    DecodedPicture warm = decoder.Decode(bitstream, c.scale, c.format, key);  // parameter pool, pages
    // Over the jobs alone: buffers and colour set-ups are made outside them.
    double wall = 0, cpu = 0;
    for (int i = 0; i < repeats; ++i) {
      const DecodedPicture d = decoder.Decode(bitstream, c.scale, c.format, key);
      wall += d.milliseconds;
      cpu += d.cpuMilliseconds;
    }
    std::printf("%s_wall_ms %.3f\n%s_cpu_ms %.3f\n%s_output_bytes %zu\n", c.name, wall / repeats, c.name, cpu / repeats,
                c.name, warm.processed.size());
    if (c.format == kResourceFormatCodes[6] && argc == 7) {
      std::FILE* f = std::fopen(argv[6], "wb");
      if (!f) {
        std::fprintf(stderr, "kestrix-picture-bench: cannot create %s\n", argv[6]);
        return 1;
      }
      const auto* samples = reinterpret_cast<const float*>(warm.processed.data());
      std::vector<uint16_t> wide(warm.processed.size() / sizeof(float));
      for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<uint16_t>(std::lround(std::clamp(samples[i], 0.0f, 1.0f) * 65535.0f));
      const bool ok = std::fwrite(wide.data(), 2, wide.size(), f) == wide.size();
      if (std::fclose(f) != 0 || !ok) return 1;
      std::printf("source_size %ux%u\n", warm.width, warm.height);
    }
  }
  std::printf("memcpy_bytes_per_second %.0f\n", MemcpyBytesPerSecond());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fputs("usage: kestrix-picture-bench <width> <height> <grain 0|1> <threads> <repeats> [source.rgb48]\n",
               stderr);
    return 2;
  }
  if (!DirectDecoder::Supported()) {
    std::fputs("kestrix-picture-bench: no SSE 4.1\n", stderr);
    return 1;
  }
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrix-picture-bench: %s\n", e.what());
    return 1;
  }
}
