#pragma once
// The clip's motion objects. Their IUnknown is the clip's: a motion reference
// is a clip reference, and the clip deletes them when it dies.
#include <cstdint>

#include "KestrixAPI.h"

namespace kestrix::api {

class Clip;

// Gyroscope (kind 0) and accelerometer (kind 1) samples of three floats.
template <typename MotionInterface, std::uint32_t Kind>
class ClipTrackMotion final : public MotionInterface {
 public:
  explicit ClipTrackMotion(Clip& clip);
  void* Interface() noexcept { return static_cast<MotionInterface*>(this); }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetSampleRate(float* rate) override;
  HRESULT GetSampleCount(std::uint32_t* count) override;
  HRESULT GetSampleSize(std::uint32_t* size) override;
  HRESULT GetSampleRange(std::uint64_t sampleStartIndex, std::uint32_t sampleCount, float* samples,
                         std::uint32_t* sampleCountOut) override;

 private:
  Clip& clip_;
  std::uint32_t sampleCount_ = 0;
  float sampleRate_ = 0.0f;
};

using ClipGyroscopeMotion = ClipTrackMotion<IKestrixClipGyroscopeMotion, 0>;
using ClipAccelerometerMotion = ClipTrackMotion<IKestrixClipAccelerometerMotion, 1>;

// A rate and count only when both tracks agree; no samples.
class ClipOrientationMotion final : public IKestrixClipOrientationMotion {
 public:
  // Throws std::runtime_error when the tracks share a rate but not a count.
  explicit ClipOrientationMotion(Clip& clip);
  void* Interface() noexcept { return static_cast<IKestrixClipOrientationMotion*>(this); }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetSampleRate(float* rate) override;
  HRESULT GetSampleCount(std::uint32_t* count) override;
  HRESULT GetSampleSize(std::uint32_t* size) override;
  HRESULT GetSampleRange(std::uint64_t sampleStartIndex, std::uint32_t sampleCount, float* samples,
                         std::uint32_t* sampleCountOut) override;

 private:
  Clip& clip_;
  std::uint32_t sampleCount_ = 0;
  float sampleRate_ = 0.0f;
};

}  // namespace kestrix::api
