#pragma once
// Decodes a frame bitstream the way the library's CPU engine does: the job
// scheduler on a pool of workers with the SSE 4.1 tile decoders and row
// kernels, a colour set-up built from a key, into one resource format.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/frame_state.h"

namespace kestrix {
class JobScheduler;
}

namespace kestrix::demo {

struct DecodedPicture {
  uint32_t width = 0, height = 0;  // of the processed picture (the crop at the decode scale)
  uint32_t bytesPerPixel = 0;
  std::vector<uint8_t> processed;  // rows of width * bytesPerPixel bytes
  // The decoded planes at the decode scale.
  uint32_t planeWidth = 0, planeHeight = 0, diffWidth = 0, diffHeight = 0;
  std::vector<uint16_t> plane0;
  std::vector<int16_t> planeA, planeB;
  double milliseconds = 0;     // wall time of the decode-and-process job
  double cpuMilliseconds = 0;  // CPU time of the process over the job
};

// A camera's typical look: daylight white balance, Rec.709 gamma and gamut.
ColourSetupKey DemoColourSetupKey(uint32_t whiteBalanceKelvin = 5600);

class DirectDecoder {
 public:
  explicit DirectDecoder(unsigned workers);
  ~DirectDecoder();
  // Whether this processor runs the SSE 4.1 kernels.
  static bool Supported();
  unsigned Workers() const { return workers_; }
  // Throws std::runtime_error when the frame is refused or its job fails.
  DecodedPicture Decode(const std::vector<uint8_t>& bitstream, int32_t scaleIndex, uint32_t resourceFormat,
                        const ColourSetupKey& key);

 private:
  unsigned workers_;
  std::unique_ptr<JobScheduler> scheduler_;
  uint64_t serial_ = 0;
};

}  // namespace kestrix::demo
