// The clip object: opening, identity, references, the sidecar reporter and
// the internal operations frames, iterators and jobs use.
#include "api/clip.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "api/bstr_conversion.h"
#include "api/clip_motion.h"
#include "api/com_guard.h"
#include "api/decoding_details.h"
#include "api/post_3d_lut.h"
#include "sidecar/sidecar_unavailable.h"

namespace kestrix::api {

bool IsSupportedCameraId(std::uint32_t cameraType) noexcept {
  return cameraType == 1 || (cameraType >= 3 && cameraType <= 18) || (cameraType >= 20 && cameraType <= 33) ||
         (cameraType >= 36 && cameraType <= 40);
}

HRESULT OpenClipObject(ClipCodec& codec, BSTR fileName, bool writeMetadataPerFrame, IKestrixClip** clip) {
  return Clip::Open(codec, fileName, writeMetadataPerFrame, clip);
}

Clip::Clip(ClipCodec& codec, bool writeMetadataPerFrame)
    : codec_(codec), reader_(static_cast<SidecarParseReporter*>(this)) {
  reader_.SetMergePerFrameEdits(writeMetadataPerFrame);
}

Clip::~Clip() { Withdraw(); }

HRESULT Clip::Open(ClipCodec& codec, BSTR fileName, bool writeMetadataPerFrame, IKestrixClip** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  Clip* clip = new (std::nothrow) Clip(codec, writeMetadataPerFrame);
  if (clip == nullptr) return E_FAIL;
  clip->codecReference_ = ComRef<IKestrix>::Share(codec.CodecInterface());
  std::string unreadSidecar;
  const HRESULT opened = Guarded([&]() -> HRESULT {
    try {
      std::string path;
      BstrToUtf8(fileName, path);
      clip->reader_.Open(path);
      if (!IsSupportedCameraId(clip->reader_.GetCameraModel())) throw std::runtime_error("Invalid camera.");
      clip->frameCount_ = clip->reader_.FrameCount();
      {
        // A clip opens with its sidecar's values or not at all.
        ClipLock lock(clip->readerMutex_);
        clip->reader_.ReloadSidecarIfNeeded();
      }
      clip->settings_.embeddedLut = clip->CreatePost3DLUT(kPost3DLutEmbedded);
      clip->settings_.sidecarLut = clip->CreatePost3DLUT(kPost3DLutSidecar);
      return S_OK;
    } catch (const SidecarUnavailable& unavailable) {
      unreadSidecar = unavailable.ReportPath();
      return E_FAIL;
    }
  });
  if (FAILED(opened)) {
    clip->EndFailedOpen(unreadSidecar);
    clip->Release();
    return opened;
  }
  // The clip is complete: reports raised while it opened reach the host now.
  std::vector<std::function<void()>> reports = std::move(clip->openReports_);
  clip->opening_ = false;
  for (auto& report : reports) ClipLock::DeliverWhenUnlocked(std::move(report));
  *out = clip;
  return S_OK;
}

// The reports raised while the clip opened are dropped with the open. A
// sidecar that is there but could not be read is why it failed: the host
// hears of that, about this clip, which answers from now on as one with no
// movie and keeps no descriptor, for as long as the host keeps it.
void Clip::EndFailedOpen(const std::string& unreadSidecar) noexcept {
  openReports_.clear();
  openFailed_ = true;
  opening_ = false;
  frameCount_ = 0;
  reader_.Close();
  if (unreadSidecar.empty()) return;
  try {
    QueueReport(true, unreadSidecar.c_str(), 0, kSidecarReadFailure);
  } catch (...) {
    // A report that cannot be had is dropped; the open's answer says it failed.
  }
}

// ---- identity ----

HRESULT Clip::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  return Guarded([&]() -> HRESULT {
    void* answer = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKestrixClip) {
      answer = static_cast<IKestrixClip*>(this);
    } else if (riid == IID_IKestrixClipEx) {
      answer = static_cast<IKestrixClipEx*>(this);
    } else if (riid == IID_IKestrixClipResolutions) {
      answer = static_cast<IKestrixClipResolutions*>(this);
    } else if (riid == IID_IKestrixClipAudio) {
      answer = static_cast<IKestrixClipAudio*>(this);
    } else if (riid == IID_IKestrixClipProcessingAttributes) {
      answer = static_cast<IKestrixClipProcessingAttributes*>(this);
    } else if (riid == IID_IKestrixFilteredMetadata) {
      answer = static_cast<IKestrixFilteredMetadata*>(this);
    } else if (riid == IID_IKestrix) {
      IKestrix* codec = codec_.CodecInterface();
      if (codec == nullptr) return E_NOINTERFACE;
      codec->AddRef();
      *object = codec;
      return S_OK;
    } else if (riid == IID_IKestrixClipProcessingAttributesInternal) {
      // Our settings source, without a reference; only this library reads it.
      *object = static_cast<ClipSettingsSource*>(this);
      return S_OK;
    } else if (openFailed_) {
      // No movie: no motion tracks and no frames to describe.
      return E_NOINTERFACE;
    } else if (riid == IID_IKestrixClipGyroscopeMotion) {
      return QueryCachedObject(gyroscopeMutex_, gyroscope_,
                               [&] { return std::make_unique<ClipGyroscopeMotion>(*this); }, object);
    } else if (riid == IID_IKestrixClipAccelerometerMotion) {
      return QueryCachedObject(accelerometerMutex_, accelerometer_,
                               [&] { return std::make_unique<ClipAccelerometerMotion>(*this); }, object);
    } else if (riid == IID_IKestrixClipOrientationMotion) {
      return QueryCachedObject(orientationMutex_, orientation_,
                               [&] { return std::make_unique<ClipOrientationMotion>(*this); }, object);
    } else if (riid == IID_IKestrixDecodingDetails) {
      return QueryCachedObject(decodingDetailsMutex_, decodingDetails_, [&] {
        DecodingDetails* details = nullptr;
        if (FAILED(CreateDecodingDetails(&details))) throw std::runtime_error("no decoding details");
        return std::unique_ptr<DecodingDetails>(details);
      }, object);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    *object = answer;
    return S_OK;
  });
}

// Each lazy object is made once, under its own lock; its first query hands
// out the clip reference the object's making stands for. A failed making is
// tried again by the next query.
template <typename Object, typename Make>
HRESULT Clip::QueryCachedObject(std::mutex& lock, std::unique_ptr<Object>& slot, Make make, void** object) {
  Object* made = nullptr;
  {
    std::lock_guard guard(lock);
    if (!slot) {
      try {
        slot = make();
      } catch (...) {
        *object = nullptr;
        return E_NOINTERFACE;
      }
    }
    made = slot.get();
  }
  AddRef();
  *object = made->Interface();
  return S_OK;
}

ULONG Clip::AddRef() { return AddSourceReference(); }

ULONG Clip::Release() {
  const ULONG left = DropSourceReference();
  if (left == 0) delete this;
  return left;
}

// ---- sidecar reports ----

void Clip::ReportWarning(const char* fileName, std::uint32_t lineNumber, const char* info) {
  QueueReport(false, fileName, lineNumber, info);
}

void Clip::ReportError(const char* fileName, std::uint32_t lineNumber, const char* info) {
  QueueReport(true, fileName, lineNumber, info);
}

void Clip::QueueReport(bool error, const char* fileName, std::uint32_t lineNumber, const char* info) {
  // Called with a clip lock held (the reader lock, or the sidecar save's
  // turn) or during the open: the host hears of it once this thread holds no
  // clip lock. The report holds the clip until it is delivered or dropped.
  std::string file = fileName ? fileName : "", text = info ? info : "";
  std::function<void()> report = [this, hold = ComRef<IKestrixClip>::Share(this), error, file, lineNumber, text] {
    if (error) codec_.ReportSidecarError(this, file.c_str(), lineNumber, text.c_str());
    else codec_.ReportSidecarWarning(this, file.c_str(), lineNumber, text.c_str());
  };
  if (opening_) {
    openReports_.push_back(std::move(report));
    return;
  }
  ClipLock::DeliverWhenUnlocked(std::move(report));
}

// ---- internal operations ----

Clip::ReaderAccess Clip::GetMovieReader() {
  if (openFailed_) throw std::runtime_error("The clip did not open.");
  return ReaderAccess{reader_, ClipLock(readerMutex_)};
}

void Clip::GetFramePerFrameRecord(std::uint64_t frameIndex, const PerFrameMetadataRecord& own,
                                  PerFrameMetadataRecord* out) {
  ClipLock lock(readerMutex_);
  reader_.ApplySidecarPerFrameOverrides(frameIndex, &own, out);
}

HRESULT Clip::SetFrameValue(std::uint64_t frameIndex, KtrxMetadataPerFrameKey key, const FrameValue& value) {
  return Guarded([&]() -> HRESULT {
    ClipLock lock(readerMutex_);
    bool stored = false;
    switch (value.kind) {
      case FrameValue::Kind::U16: stored = reader_.SetSidecarFrameU16(frameIndex, key, value.u32 & 0xFFFF); break;
      case FrameValue::Kind::U32: stored = reader_.SetSidecarFrameU32(frameIndex, key, value.u32); break;
      case FrameValue::Kind::S16:
        stored = reader_.SetSidecarFrameS16(frameIndex, key, static_cast<std::int16_t>(value.s32));
        break;
      case FrameValue::Kind::S32: stored = reader_.SetSidecarFrameS32(frameIndex, key, value.s32); break;
      case FrameValue::Kind::Float: stored = reader_.SetSidecarFrameFloat(frameIndex, key, value.f32); break;
      case FrameValue::Kind::Text: stored = reader_.SetSidecarFrameString(frameIndex, key, value.text); break;
      case FrameValue::Kind::Clear: stored = reader_.ClearSidecarFrameValue(frameIndex, key); break;
    }
    return stored ? S_OK : E_FAIL;
  });
}

bool Clip::GetMotionTrackInfo(std::uint32_t kind, std::uint32_t* timeScale, std::uint32_t* sampleCount,
                              std::uint32_t* sampleSize) {
  try {
    ClipLock lock(readerMutex_);
    *timeScale = reader_.GetMotionTimeScale(kind);
    *sampleCount = reader_.GetMotionSampleCount(kind);
    *sampleSize = reader_.GetMotionSampleSize(kind);
    return true;
  } catch (...) {
    return false;
  }
}

std::optional<std::uint32_t> Clip::ReadMotionSamples(std::uint32_t kind, std::uint64_t start, std::uint32_t count,
                                                     float* buffer) {
  if (buffer == nullptr) return std::nullopt;
  try {
    ClipLock lock(readerMutex_);
    const std::uint64_t capacity = std::uint64_t{reader_.GetMotionSampleSize(kind)} * count;
    std::uint32_t read = 0;
    reader_.ReadMotionSamples(kind, start, count, &read, buffer, capacity);
    return read;
  } catch (...) {
    return std::nullopt;
  }
}

float Clip::GetSensorRate(std::uint64_t frameIndex) {
  PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
  {
    ClipLock lock(readerMutex_);
    reader_.ReadFrame(frameIndex, &record, nullptr, 0, nullptr, nullptr, nullptr, kReadFrameValidateHeader);
  }
  if (record.sensorRateDenominator == 0) throw std::out_of_range("Invalid sensor_rate");
  return static_cast<float>(record.sensorRateNumerator) / static_cast<float>(record.sensorRateDenominator);
}

}  // namespace kestrix::api
