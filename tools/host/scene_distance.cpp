/*
 * Measures how far a decoded picture lies from the scene its clip was encoded from.
 * DistanceFromScene decodes the frame by the manual flow, has the scene laid over that decoded
 * buffer, processes it and hands both pictures to PicturePsnr. NaN means no answer, and a
 * HostError becomes the text in why.
 */
#include "scene_distance.h"

#include <cmath>

#include "psnr.h"
#include "scene_reference.h"

namespace kestrix::host {

double PicturePsnr(const DecodedImage& reference, const DecodedImage& test) {
  if (reference.width != test.width || reference.height != test.height || reference.format != test.format) {
    return std::nan("");
  }
  // Widened before the multiplication so that the product cannot wrap at 32 bits.
  const std::uint64_t pixels = std::uint64_t{test.width} * test.height;
  const std::uint32_t samples = InterleavedBytesPerPixel(test.format);
  if (samples == 0 || reference.bytes.size() < pixels * samples || test.bytes.size() < pixels * samples) {
    return std::nan("");
  }
  switch (test.format) {
    case kestrixResourceFormatRGBF32:
      return demo::PsnrFromMse(
          demo::InterleavedMeanSquaredError(reinterpret_cast<const float*>(reference.bytes.data()),
                                            reinterpret_cast<const float*>(test.bytes.data()), pixels, 3, 3),
          1.0);
    // Pixels are four bytes apart but three are compared, which leaves alpha out.
    case kestrixResourceFormatRGBAU8:
      return demo::PsnrFromMse(
          demo::InterleavedMeanSquaredError(reference.bytes.data(), test.bytes.data(), pixels, 4, 3), 255.0);
    default: return std::nan("");
  }
}

double DistanceFromScene(const HostSession& session, IKestrixClip* clip, std::uint64_t index,
                         const DecodeRequest& request, const DecodedImage& decoded, std::string& why) {
  try {
    ManualFrame manual = session.ManualDecode(clip, index, request);
    char reason[256] = "";
    if (KestrixDemoSceneOverDecoded(manual.state.Data(), manual.state.Size(), index, manual.decoded.Data(),
                                    manual.decoded.Size(), reason, sizeof reason) != 0) {
      why = reason;
      return std::nan("");
    }
    // Has to follow the overlay, which replaced the contents of manual.decoded in place.
    const double psnr = PicturePsnr(session.ManualProcess(manual), decoded);
    if (std::isnan(psnr)) why = "the scene's picture differs in size or format";
    return psnr;
  } catch (const HostError& error) {
    why = error.what();
    return std::nan("");
  }
}

}  // namespace kestrix::host
