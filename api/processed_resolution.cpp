/*
 * Works out the output size of a frame by scaling the crop rectangle, then converting it from the
 * header's luma block size to the block size at the effective scale.
 */
#include "api/processed_resolution.h"

#include "jobs/decode_geometry.h"

namespace kestrix::api {

std::optional<ScaledResolution> ProcessedResolutionAt(const FrameHeader& header, const SettingsCropRect& crop,
                                                      std::int32_t requestedScaleIndex) {
  const CropRect requested{static_cast<std::uint32_t>(crop.x), static_cast<std::uint32_t>(crop.y),
                           static_cast<std::uint32_t>(crop.width), static_cast<std::uint32_t>(crop.height)};
  const ScaledCrop scaled = GetScaledCropRect(header, requested, requestedScaleIndex);
  const BlockSizePair* dims = FrameHeader::GetLumaBlockDims(header);
  if (dims == nullptr) return std::nullopt;
  const auto rows = static_cast<std::uint32_t>(static_cast<std::int32_t>(dims->rows));
  const auto columns = static_cast<std::uint32_t>(static_cast<std::int32_t>(dims->width));
  // Rules out zero divisors and keeps both indices within 0 to 3 before ScaledBlocks is asked for
  // an entry.
  if (rows == 0 || columns == 0 || header.codingMode > 3 || scaled.scaleIndex < 0 || scaled.scaleIndex > 3) {
    return std::nullopt;
  }
  const ScaledBlockEntry& blocks = ScaledBlocks(header.codingMode, static_cast<std::uint32_t>(scaled.scaleIndex));
  const auto lumaWidth = static_cast<std::uint32_t>(static_cast<std::int32_t>(blocks.lumaWidth));
  const auto lumaRows = static_cast<std::uint32_t>(static_cast<std::int32_t>(blocks.lumaRows));
  // Multiplying before dividing keeps the remainder: with lumaWidth 4, a rectangle width of 1924
  // and 8 columns the result is 962, whereas dividing first would give 960.
  return ScaledResolution{lumaWidth * scaled.rect.width / columns, lumaRows * scaled.rect.height / rows,
                          scaled.scaleIndex};
}

}  // namespace kestrix::api
