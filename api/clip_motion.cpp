/*
 * Serves a clip's gyroscope and accelerometer samples, plus an orientation object that has a rate
 * and a count but no data. Rate and count are read once, at construction, and kept; samples are
 * fetched from the clip on each request, after a range check that all the objects share. The
 * orientation object asks the clip for the other two while it is being constructed, so the clip
 * must be able to hand those out first. None of the objects has a reference count of its own.
 */
#include "api/clip_motion.h"

#include <optional>
#include <stdexcept>

#include "api/clip.h"

namespace kestrix::api {
namespace {

// A sample count of 0 means all samples; the range must lie inside the track.
HRESULT CheckRange(std::uint64_t start, std::uint32_t& count, std::uint32_t total, const float* samples,
                   const std::uint32_t* countOut) {
  if (samples == nullptr || countOut == nullptr) return E_POINTER;
  // Replaced before the range test, so 0 works only from the start of the track: with 100 samples,
  // start 10 and count 0 become 10 + 100 and are refused.
  if (count == 0) count = total;
  // The first test keeps start below a 32-bit total, so the 64-bit sum in the second cannot wrap.
  // An empty track refuses every range.
  if (start >= total || start + count > total) return E_INVALIDARG;
  return S_OK;
}

}  // namespace

// If the clip has no track of this kind, rate and count stay 0; the object still answers, but each
// range request is refused.
template <typename Interface, std::uint32_t Kind>
ClipTrackMotion<Interface, Kind>::ClipTrackMotion(Clip& clip) : clip_(clip) {
  std::uint32_t timeScale = 0, count = 0, size = 0;
  if (clip.GetMotionTrackInfo(Kind, &timeScale, &count, &size)) {
    sampleRate_ = static_cast<float>(timeScale);
    sampleCount_ = count;
  }
}

template <typename Interface, std::uint32_t Kind>
HRESULT ClipTrackMotion<Interface, Kind>::QueryInterface(REFIID riid, void** object) {
  return clip_.QueryInterface(riid, object);
}
template <typename Interface, std::uint32_t Kind>
ULONG ClipTrackMotion<Interface, Kind>::AddRef() {
  return clip_.AddRef();
}
// The last release may destroy the clip, and this object with it, so no member may be touched
// after the call.
template <typename Interface, std::uint32_t Kind>
ULONG ClipTrackMotion<Interface, Kind>::Release() {
  return clip_.Release();
}

template <typename Interface, std::uint32_t Kind>
HRESULT ClipTrackMotion<Interface, Kind>::GetSampleRate(float* rate) {
  if (rate == nullptr) return E_POINTER;
  *rate = sampleRate_;
  return S_OK;
}

template <typename Interface, std::uint32_t Kind>
HRESULT ClipTrackMotion<Interface, Kind>::GetSampleCount(std::uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = sampleCount_;
  return S_OK;
}

// Counted in floats, not bytes: a buffer for 10 samples needs room for 30 floats.
template <typename Interface, std::uint32_t Kind>
HRESULT ClipTrackMotion<Interface, Kind>::GetSampleSize(std::uint32_t* size) {
  if (size == nullptr) return E_POINTER;
  *size = 3;
  return S_OK;
}

template <typename Interface, std::uint32_t Kind>
HRESULT ClipTrackMotion<Interface, Kind>::GetSampleRange(std::uint64_t sampleStartIndex, std::uint32_t sampleCount,
                                                         float* samples, std::uint32_t* sampleCountOut) {
  if (const HRESULT checked = CheckRange(sampleStartIndex, sampleCount, sampleCount_, samples, sampleCountOut);
      FAILED(checked)) {
    return checked;
  }
  // CheckRange has already replaced a count of 0 with the real one. The output count is what was
  // actually read, and it is written only on success.
  const std::optional<std::uint32_t> read = clip_.ReadMotionSamples(Kind, sampleStartIndex, sampleCount, samples);
  if (!read) return E_FAIL;
  *sampleCountOut = *read;
  return S_OK;
}

// The template's members are defined in this source, so other sources can link only to the kinds
// instantiated here; a new kind needs its own line.
template class ClipTrackMotion<IKestrixClipGyroscopeMotion, 0>;
template class ClipTrackMotion<IKestrixClipAccelerometerMotion, 1>;

ClipOrientationMotion::ClipOrientationMotion(Clip& clip) : clip_(clip) {
  IKestrixClipGyroscopeMotion* gyroscope = nullptr;
  IKestrixClipAccelerometerMotion* accelerometer = nullptr;
  if (FAILED(clip.QueryInterface(IID_IKestrixClipGyroscopeMotion, reinterpret_cast<void**>(&gyroscope)))) {
    throw std::runtime_error("No gyroscope motion");
  }
  if (FAILED(clip.QueryInterface(IID_IKestrixClipAccelerometerMotion, reinterpret_cast<void**>(&accelerometer)))) {
    // These are raw pointers, so the first reference must be given back by hand before throwing.
    gyroscope->Release();
    throw std::runtime_error("No accelerometer motion");
  }
  float gyroscopeRate = 0.0f, accelerometerRate = 0.0f;
  std::uint32_t gyroscopeCount = 0, accelerometerCount = 0;
  gyroscope->GetSampleRate(&gyroscopeRate);
  accelerometer->GetSampleRate(&accelerometerRate);
  gyroscope->GetSampleCount(&gyroscopeCount);
  accelerometer->GetSampleCount(&accelerometerCount);
  // Both references go back as soon as the figures are copied. Each is a reference to the clip,
  // and the clip owns this object, so keeping one would stop the clip from ever being destroyed.
  gyroscope->Release();
  accelerometer->Release();
  // Tracks at 200 and 200 with 1000 samples each give 200 and 1000; counts of 1000 and 999 throw.
  // Rates of 200 and 400 do not throw but leave rate and count at 0.
  if (gyroscopeRate == accelerometerRate) {
    if (gyroscopeCount != accelerometerCount) {
      throw std::runtime_error("Mismatched gyroscope and accelerometer sample counts");
    }
    sampleRate_ = gyroscopeRate;
    sampleCount_ = gyroscopeCount;
  }
}

HRESULT ClipOrientationMotion::QueryInterface(REFIID riid, void** object) { return clip_.QueryInterface(riid, object); }
ULONG ClipOrientationMotion::AddRef() { return clip_.AddRef(); }
ULONG ClipOrientationMotion::Release() { return clip_.Release(); }

HRESULT ClipOrientationMotion::GetSampleRate(float* rate) {
  if (rate == nullptr) return E_POINTER;
  *rate = sampleRate_;
  return S_OK;
}

HRESULT ClipOrientationMotion::GetSampleCount(std::uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = sampleCount_;
  return S_OK;
}

HRESULT ClipOrientationMotion::GetSampleSize(std::uint32_t* size) {
  if (size == nullptr) return E_POINTER;
  *size = 4;
  return S_OK;
}

HRESULT ClipOrientationMotion::GetSampleRange(std::uint64_t sampleStartIndex, std::uint32_t sampleCount,
                                              float* samples, std::uint32_t* sampleCountOut) {
  if (const HRESULT checked = CheckRange(sampleStartIndex, sampleCount, sampleCount_, samples, sampleCountOut);
      FAILED(checked)) {
    return checked;
  }
  // Reached only for a valid range; bad pointers and ranges get their own errors first.
  // sampleCountOut is not written.
  return E_NOTIMPL;
}

}  // namespace kestrix::api
