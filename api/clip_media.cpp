// The clip's resolution list, its audio, and the decoding details of its
// first frame.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "api/clip.h"
#include "api/com_guard.h"
#include "api/decoding_details.h"
#include "api/processed_resolution.h"
#include "platform/memory.h"

namespace kestrix::api {
namespace {

// The header of the clip's first frame that has a sample (a clip may start
// with an empty edit) after a validated read; false when no frame has a
// bitstream that holds one.
bool ReadFirstFrameHeader(KtrxMovieReader& reader, FrameHeader& header) {
  // The caller must hold readerMutex_, as GetResolutions and CreateDecodingDetails do, because
  // this helper takes no lock itself.
  const std::optional<std::uint64_t> first = reader.FirstFrameWithSample();
  if (!first) return false;
  // GetMaxBitStreamSizeBytes reports the same sum to hosts. The check below it keeps the final
  // copy inside the buffer, which must be able to hold a whole FrameHeader.
  const std::uint64_t capacity = reader.GetMaxFrameSize() + 15;
  if (capacity < sizeof(FrameHeader)) return false;
  platform::PageAlignedPtr<std::uint8_t> buffer(static_cast<std::uint8_t*>(platform::AllocatePageAligned(capacity)));
  std::fill_n(buffer.get(), capacity, 0);
  PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
  std::uint64_t size = 0;
  // size starts at 0 and is set by the read, so a read that delivers nothing, or less than a
  // header, ends in false at the next check.
  reader.ReadFrame(*first, &record, buffer.get(), capacity, &size, nullptr, nullptr,
                   kReadFrameValidateHeader | kReadFrameAcceptDropped);
  if (size < sizeof(FrameHeader)) return false;
  // The header is copied out because the buffer is freed on return.
  std::memcpy(&header, buffer.get(), sizeof header);
  return true;
}

}  // namespace

// ---- resolutions ----

std::uint32_t Clip::GetResolutions() {
  // The list is worked out once and kept. A count of 0 means there is no list yet, so a failed
  // attempt is tried again on the next call. The settings lock is taken before the reader lock,
  // the order SetMetadataValue and ReloadSidecarFile also use; the reverse order anywhere could
  // deadlock.
  ClipLock settingsLock = LockSettings();
  if (resolutionCount_ != 0) return resolutionCount_;
  try {
    if (!EnsureSettingsBuilt(settingsLock)) return 0;
    auto header = std::make_unique<FrameHeader>();
    {
      ClipLock lock(readerMutex_);
      if (!ReadFirstFrameHeader(reader_, *header)) return 0;
    }
    // The list is built in a local and stored only when complete, so an early return leaves the
    // count at 0 and no half-filled list behind.
    std::array<ProcessedResolution, 4> list{};
    std::uint32_t count = 0;
    for (std::int32_t scale = 0; scale < 4 && count < 4; ++scale) {
      // One entry is made per scale until the effective scale index reaches 3. If scales 0 to 3
      // give effective indexes 0, 1, 2 and 3, the list has four entries; if scale 2 already gives
      // 3, it ends with three.
      const std::optional<ScaledResolution> resolution = ProcessedResolutionAt(*header, settings_.cropRect, scale);
      if (!resolution) return 0;
      list[count++] = {resolution->width, resolution->height};
      if (resolution->effectiveScaleIndex >= 3) break;
    }
    resolutions_ = list;
    resolutionCount_ = count;
  } catch (...) {
    // Exceptions end here as a count of 0, since the public getters call this method without
    // Guarded.
    resolutionCount_ = 0;
  }
  return resolutionCount_;
}

// On failure the caller gets E_FAIL and a count of 0.
HRESULT Clip::GetResolutionCount(std::uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = GetResolutions();
  return *count == 0 ? E_FAIL : S_OK;
}

// An index past the end gives the last entry: with three entries, index 7 reads entry 2. Either
// output may be null, which GetWidth and GetHeight rely on.
HRESULT Clip::GetResolution(std::uint32_t index, std::uint32_t* width, std::uint32_t* height) {
  // This must come before LockSettings below: GetResolutions takes the settings lock itself, and a
  // std::mutex cannot be taken twice by one thread.
  const std::uint32_t count = GetResolutions();
  if (count == 0) return E_FAIL;
  ClipLock lock = LockSettings();
  const ProcessedResolution& entry = resolutions_[std::min(index, count - 1)];
  if (width != nullptr) *width = entry.width;
  if (height != nullptr) *height = entry.height;
  return S_OK;
}

// Null is refused here because GetResolution would skip a null output and still answer S_OK. Entry
// 0 is the one for scale 0.
HRESULT Clip::GetWidth(std::uint32_t* width) {
  if (width == nullptr) return E_POINTER;
  return GetResolution(0, width, nullptr);
}

HRESULT Clip::GetHeight(std::uint32_t* height) {
  if (height == nullptr) return E_POINTER;
  return GetResolution(0, nullptr, height);
}

HRESULT Clip::GetClosestResolutionForScale(KestrixResolutionScale scale, std::uint32_t* width,
                                           std::uint32_t* height) {
  // A scale with no index is an argument error, while a valid scale beyond a short list gets the
  // last entry through the clamp in GetResolution.
  const std::int32_t index = ScaleIndexOf(scale);
  if (index < 0) return E_INVALIDARG;
  return GetResolution(static_cast<std::uint32_t>(index), width, height);
}

HRESULT Clip::GetClosestScaleForResolution(std::uint32_t width, std::uint32_t height, std::uint32_t requestUpsideDown,
                                           KestrixResolutionScale* scale) {
  if (scale == nullptr) return E_POINTER;
  const std::uint32_t count = GetResolutions();
  if (count == 0) return E_FAIL;
  ClipLock lock = LockSettings();
  // Stays 3 when no entry fits. That may lie past the end of a short list, but GetResolution maps
  // it back to the last entry.
  std::int32_t chosen = 3;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The first entry that fits in both directions wins. With 4000x2000, 2000x1000 and 1000x500 in
    // the list, a request for 2500x900 passes over entry 1, whose height is too large, and chooses
    // index 2.
    if (resolutions_[i].width <= width && resolutions_[i].height <= height) {
      chosen = static_cast<std::int32_t>(std::min<std::uint32_t>(i, 3));
      break;
    }
  }
  *scale = ScaleOfIndex(chosen, requestUpsideDown != 0);
  return S_OK;
}

// ---- decoding details ----

HRESULT Clip::CreateDecodingDetails(DecodingDetails** details) {
  *details = nullptr;
  return Guarded([&]() -> HRESULT {
    auto header = std::make_unique<FrameHeader>();
    {
      // The lock covers only the header read; the details object is built from the copied header
      // after it is released.
      ClipLock lock(readerMutex_);
      if (!ReadFirstFrameHeader(reader_, *header)) return E_FAIL;
    }
    *details = new DecodingDetails(*this, *header);
    return S_OK;
  });
}

// ---- audio ----

HRESULT Clip::GetAudioFormat(KestrixAudioFormat* format) {
  if (format == nullptr) return E_POINTER;
  *format = kestrixAudioFormatPCMLittleEndian;
  return S_OK;
}

// A clip without audio answers S_OK with 0; only a clip that failed to open, or a throwing reader,
// is an error. The channel count and sample rate behave the same way.
HRESULT Clip::GetAudioBitDepth(std::uint32_t* bitDepth) {
  if (bitDepth == nullptr) return E_POINTER;
  if (openFailed_) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    ClipLock lock(readerMutex_);
    *bitDepth = reader_.HasAudio() ? reader_.AudioFormat().bitsPerSample : 0;
    return S_OK;
  });
}

HRESULT Clip::GetAudioChannelCount(std::uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  if (openFailed_) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    ClipLock lock(readerMutex_);
    *count = reader_.HasAudio() ? reader_.AudioFormat().channelCount : 0;
    return S_OK;
  });
}

HRESULT Clip::GetAudioSampleRate(std::uint32_t* rate) {
  if (rate == nullptr) return E_POINTER;
  if (openFailed_) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    ClipLock lock(readerMutex_);
    *rate = reader_.HasAudio() ? reader_.AudioFormat().sampleRate : 0;
    return S_OK;
  });
}

HRESULT Clip::GetAudioSampleCount(std::uint64_t* count) {
  if (count == nullptr) return E_POINTER;
  if (openFailed_) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    ClipLock lock(readerMutex_);
    *count = reader_.AudioSampleCount();
    return S_OK;
  });
}

// Reads in batches and takes the reader lock anew for each one, so other threads can use the
// reader in between. Stopping early is no error: the caller gets S_OK and must look at the totals.
HRESULT Clip::GetAudioSamples(std::uint64_t sampleFrameIndex, void* buffer, std::uint64_t bufferSizeBytes,
                              std::uint64_t maxSampleCount, std::uint64_t* samplesRead, std::uint64_t* bytesRead) {
  if (buffer == nullptr) return E_POINTER;
  std::uint32_t rate = 0;
  // This call also stands for the openFailed_ check, which is not repeated here.
  if (FAILED(GetAudioSampleRate(&rate))) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    std::uint64_t remaining = maxSampleCount, totalSamples = 0;
    std::uint64_t totalBytes = 0, position = sampleFrameIndex;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (totalSamples < maxSampleCount) {
      std::uint32_t samples = 0;
      std::uint64_t bytes = 0;
      {
        ClipLock lock(readerMutex_);
        if (!reader_.HasAudio()) break;
        // Never more sample frames than the space left holds.
        const std::uint64_t frameBytes = reader_.AudioFormat().frameBytes;
        if (frameBytes == 0) break;
        // With a 1000-byte buffer and 6-byte sample frames, 166 fit at first; after 100 of them
        // (600 bytes), 66 more fit. The batch is also capped at UINT32_MAX, because it is passed
        // on as a 32-bit count.
        const std::uint64_t fits = (bufferSizeBytes - totalBytes) / frameBytes;
        const auto batch = static_cast<std::uint32_t>(std::min<std::uint64_t>({remaining, fits, UINT32_MAX}));
        if (batch == 0) break;
        reader_.ReadAudioSamples(position, batch, nullptr, &bytes, &samples, out + totalBytes,
                                 bufferSizeBytes - totalBytes);
      }
      // Without this stop, a reader with nothing more to give at this position would keep the loop
      // running forever.
      if (samples == 0) break;
      position += samples;
      // Clamped so that the unsigned count cannot wrap below zero.
      remaining -= std::min<std::uint64_t>(remaining, samples);
      totalSamples += samples;
      totalBytes += bytes;
    }
    if (samplesRead != nullptr) *samplesRead = totalSamples;
    if (bytesRead != nullptr) *bytesRead = totalBytes;
    return S_OK;
  });
}

}  // namespace kestrix::api
