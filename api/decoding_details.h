#pragma once
// For each requested resolution scale: the luma block size a decode at that
// scale produces and the effective scale the decoder reaches, from the
// header of the clip's frame 0. Its IUnknown is the clip's.
#include <array>
#include <cstdint>

#include "KestrixAPI.h"
#include "movie/frame_header.h"

namespace kestrix::api {

class Clip;

class DecodingDetails final : public IKestrixDecodingDetails {
 public:
  DecodingDetails(Clip& clip, const FrameHeader& header);
  void* Interface() noexcept { return static_cast<IKestrixDecodingDetails*>(this); }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetLumaBlockSize(KestrixResolutionScale scale, std::uint32_t* blockSize) override;
  HRESULT GetEffectiveScale(KestrixResolutionScale scale, KestrixResolutionScale* effectiveScale) override;

 private:
  struct Entry {
    std::uint32_t lumaBlockSize;
    KestrixResolutionScale effectiveScale;
  };

  Clip& clip_;
  std::array<Entry, 4> entries_{};
};

// Scale index 0..3 of a resolution scale (upright or upside down); -1 for a
// value that is no scale.
std::int32_t ScaleIndexOf(std::uint32_t scale) noexcept;
bool IsUpsideDownScale(std::uint32_t scale) noexcept;
KestrixResolutionScale ScaleOfIndex(std::int32_t index, bool upsideDown) noexcept;

}  // namespace kestrix::api
