/*
 * Answers what a decode at a requested scale will yield, from a four-entry table worked out once
 * from a frame header. The constructor fills the table by scale index, and the getters turn a
 * scale into that index and only read. Entries are stored upright; the orientation of the request
 * is put back when an answer is given. Reference counting and interface queries go to the clip.
 */
#include "api/decoding_details.h"

#include "api/clip.h"
#include "jobs/decode_geometry.h"

namespace kestrix::api {

// An upright scale and its upside-down twin share one index, since flipping does not change the
// size.
std::int32_t ScaleIndexOf(std::uint32_t scale) noexcept {
  switch (scale) {
    case kestrixResolutionScaleFull:
    case kestrixResolutionScaleFullUpsideDown: return 0;
    case kestrixResolutionScaleHalf:
    case kestrixResolutionScaleHalfUpsideDown: return 1;
    case kestrixResolutionScaleQuarter:
    case kestrixResolutionScaleQuarterUpsideDown: return 2;
    case kestrixResolutionScaleEighth:
    case kestrixResolutionScaleEighthUpsideDown: return 3;
    default: return -1;
  }
}

bool IsUpsideDownScale(std::uint32_t scale) noexcept {
  return scale == kestrixResolutionScaleFullUpsideDown || scale == kestrixResolutionScaleHalfUpsideDown ||
         scale == kestrixResolutionScaleQuarterUpsideDown || scale == kestrixResolutionScaleEighthUpsideDown;
}

KestrixResolutionScale ScaleOfIndex(std::int32_t index, bool upsideDown) noexcept {
  static constexpr KestrixResolutionScale kUpright[4] = {kestrixResolutionScaleFull, kestrixResolutionScaleHalf,
                                                         kestrixResolutionScaleQuarter, kestrixResolutionScaleEighth};
  static constexpr KestrixResolutionScale kFlipped[4] = {
      kestrixResolutionScaleFullUpsideDown, kestrixResolutionScaleHalfUpsideDown,
      kestrixResolutionScaleQuarterUpsideDown, kestrixResolutionScaleEighthUpsideDown};
  // Out-of-range indices go to the nearest end: -2 gives full, 7 gives eighth.
  const std::int32_t clamped = index < 0 ? 0 : index > 3 ? 3 : index;
  return upsideDown ? kFlipped[clamped] : kUpright[clamped];
}

DecodingDetails::DecodingDetails(Clip& clip, const FrameHeader& header) : clip_(clip) {
  // A coding mode above 3 is treated as mode 0.
  const std::uint32_t mode = header.codingMode <= 3 ? header.codingMode : 0;
  for (std::int32_t requested = 0; requested < 4; ++requested) {
    // The header may not allow the requested scale. If index 3 is clamped to 2, entry 3 holds the
    // quarter scale and its luma rows.
    const std::int32_t effective = ClampScaleIndex(requested, header);
    const std::int32_t e = effective < 0 ? 0 : effective > 3 ? 3 : effective;
    entries_[requested] = {static_cast<std::uint32_t>(static_cast<std::int32_t>(ScaledBlocks(mode, e).lumaRows)),
                           ScaleOfIndex(e, false)};
  }
}

HRESULT DecodingDetails::QueryInterface(REFIID riid, void** object) { return clip_.QueryInterface(riid, object); }
ULONG DecodingDetails::AddRef() { return clip_.AddRef(); }
ULONG DecodingDetails::Release() { return clip_.Release(); }

HRESULT DecodingDetails::GetLumaBlockSize(KestrixResolutionScale scale, std::uint32_t* blockSize) {
  if (blockSize == nullptr) return E_POINTER;
  // A value that is no scale is answered as full, not refused.
  const std::int32_t index = ScaleIndexOf(scale);
  *blockSize = entries_[index < 0 ? 0 : index].lumaBlockSize;
  return S_OK;
}

HRESULT DecodingDetails::GetEffectiveScale(KestrixResolutionScale scale, KestrixResolutionScale* effectiveScale) {
  if (effectiveScale == nullptr) return E_POINTER;
  const std::int32_t index = ScaleIndexOf(scale);
  // With eighth upside down requested and quarter reached, the stored upright quarter is returned
  // as quarter upside down.
  const Entry& entry = entries_[index < 0 ? 0 : index];
  *effectiveScale = ScaleOfIndex(ScaleIndexOf(entry.effectiveScale), IsUpsideDownScale(scale));
  return S_OK;
}

}  // namespace kestrix::api
