#pragma once
// One opened clip: its movie reader behind the reader lock, its processing
// settings behind the settings lock (taken first when both are needed), the
// clip's post 3D LUT objects, and the motion and decoding-details objects
// made on first query. Frames, jobs and iterators hold clip references.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/clip_codec.h"
#include "api/clip_lock.h"
#include "api/clip_processing_settings.h"
#include "api/clip_settings_source.h"
#include "api/com_ref.h"
#include "KestrixAPI.h"
#include "movie/ktrx_movie_reader.h"
#include "movie/per_frame_record.h"
#include "sidecar/sidecar_parse_reporter.h"
#include "platform/counted_object.h"

namespace kestrix::api {

template <typename Interface, std::uint32_t Kind>
class ClipTrackMotion;
using ClipGyroscopeMotion = ClipTrackMotion<IKestrixClipGyroscopeMotion, 0>;
using ClipAccelerometerMotion = ClipTrackMotion<IKestrixClipAccelerometerMotion, 1>;
class ClipOrientationMotion;
class DecodingDetails;

struct ProcessedResolution {
  std::uint32_t width;
  std::uint32_t height;
};

// A per-frame value for Clip::SetFrameValue; `clear` removes the sidecar value.
struct FrameValue {
  enum class Kind { U16, U32, S16, S32, Float, Text, Clear } kind = Kind::Clear;
  std::uint32_t u32 = 0;
  std::int32_t s32 = 0;
  float f32 = 0.0f;
  std::string text;
};

class Clip final : CountedObject,
                   public IKestrixClip,
                   public IKestrixClipEx,
                   public IKestrixClipResolutions,
                   public IKestrixClipAudio,
                   public IKestrixClipProcessingAttributes,
                   public IKestrixFilteredMetadata,
                   public ClipSettingsSource,
                   private SidecarParseReporter {
 public:
  // See OpenClipObject (api/clip_codec.h).
  static HRESULT Open(ClipCodec& codec, BSTR fileName, bool writeMetadataPerFrame, IKestrixClip** clip);

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IKestrixClip
  HRESULT GetWidth(std::uint32_t* width) override;
  HRESULT GetHeight(std::uint32_t* height) override;
  HRESULT GetFrameRate(float* rate) override;
  HRESULT GetFrameCount(std::uint64_t* count) override;
  HRESULT GetTimecodeForFrame(std::uint64_t frameIndex, BSTR* timecode) override;
  HRESULT GetMetadataIterator(IKestrixMetadataIterator** it) override;
  HRESULT GetMetadata(BSTR key, VARIANT* value) override;
  HRESULT SetMetadata(BSTR key, VARIANT* value) override;
  HRESULT GetCameraType(BSTR* cameraType) override;
  HRESULT CloneClipProcessingAttributes(IKestrixClipProcessingAttributes** attributes) override;
  HRESULT GetMulticardFileCount(std::uint32_t* count) override;
  HRESULT IsMulticardFilePresent(std::uint32_t index, std::uint32_t* present) override;
  HRESULT GetSidecarFileAttached(std::uint32_t* attached) override;
  HRESULT SaveSidecarFile() override;
  HRESULT ReloadSidecarFile() override;
  HRESULT CreateJobReadFrame(std::uint64_t frameIndex, IKestrixJob** job) override;
  HRESULT CreateJobTrim(BSTR fileName, std::uint64_t frameIndex, std::uint64_t frameCount,
                        IKestrixClipProcessingAttributes* clipAttributes,
                        IKestrixFrameProcessingAttributes* frameAttributes, IKestrixJob** job) override;

  // IKestrixClipEx
  HRESULT GetMaxBitStreamSizeBytes(std::uint64_t* size) override;
  HRESULT GetBitStreamSizeBytes(std::uint64_t frameIndex, std::uint64_t* size) override;
  HRESULT CreateJobReadFrame(std::uint64_t frameIndex, void* bitStream, std::uint64_t bitStreamSizeBytes,
                             IKestrixJob** job) override;
  HRESULT QueryTimecodeInfo(std::uint64_t* baseFrameIndex, std::uint32_t* isDropFrameTimecode) override;

  // IKestrixClipResolutions
  HRESULT GetResolutionCount(std::uint32_t* count) override;
  HRESULT GetResolution(std::uint32_t index, std::uint32_t* width, std::uint32_t* height) override;
  HRESULT GetClosestResolutionForScale(KestrixResolutionScale scale, std::uint32_t* width,
                                       std::uint32_t* height) override;
  HRESULT GetClosestScaleForResolution(std::uint32_t width, std::uint32_t height, std::uint32_t requestUpsideDown,
                                       KestrixResolutionScale* scale) override;

  // IKestrixClipAudio
  HRESULT GetAudioFormat(KestrixAudioFormat* format) override;
  HRESULT GetAudioBitDepth(std::uint32_t* bitDepth) override;
  HRESULT GetAudioChannelCount(std::uint32_t* count) override;
  HRESULT GetAudioSampleRate(std::uint32_t* rate) override;
  HRESULT GetAudioSampleCount(std::uint64_t* count) override;
  HRESULT GetAudioSamples(std::uint64_t sampleFrameIndex, void* buffer, std::uint64_t bufferSizeBytes,
                          std::uint64_t maxSampleCount, std::uint64_t* samplesRead, std::uint64_t* bytesRead) override;

  // IKestrixClipProcessingAttributes
  HRESULT GetClipAttribute(KestrixClipProcessingAttribute attribute, VARIANT* value) override;
  HRESULT SetClipAttribute(KestrixClipProcessingAttribute attribute, VARIANT* value) override;
  HRESULT GetClipAttributeRange(KestrixClipProcessingAttribute attribute, VARIANT* valueMin, VARIANT* valueMax,
                                std::uint32_t* isReadOnly) override;
  HRESULT GetClipAttributeList(KestrixClipProcessingAttribute attribute, VARIANT* array,
                               std::uint32_t* arrayElementCount, std::uint32_t* isReadOnly) override;
  HRESULT GetISOList(std::uint32_t* array, std::uint32_t* arrayElementCount, std::uint32_t* isReadOnly) override;
  HRESULT GetPost3DLUT(IKestrixPost3DLUT** lut) override;

  // IKestrixFilteredMetadata
  HRESULT GetFilteredMetadataIterator(KestrixMetadataIteratorFilter filter, IKestrixMetadataIterator** it) override;
  HRESULT GetFilteredMetadata(BSTR key, VARIANT* value) override;
  HRESULT SetFilteredMetadata(BSTR key, VARIANT* value) override;

  // ClipSettingsSource
  ClipProcessingSettings SnapshotSettings() override;
  void ReleaseSource() noexcept override { Release(); }

  // ---- for frames, iterators, jobs and the other clip objects ----

  // The reader with its lock held: the only way to the reader.
  struct ReaderAccess {
    KtrxMovieReader& reader;
    ClipLock lock;
  };
  ReaderAccess GetMovieReader();
  ClipCodec& GetCodec() noexcept { return codec_; }
  IKestrixClip* Primary() noexcept { return this; }
  std::uint64_t FrameCount() const noexcept { return frameCount_; }

  // The frame's record with the sidecar's per-frame values of that frame.
  void GetFramePerFrameRecord(std::uint64_t frameIndex, const PerFrameMetadataRecord& own,
                              PerFrameMetadataRecord* out);
  HRESULT SetFrameValue(std::uint64_t frameIndex, KtrxMetadataPerFrameKey key, const FrameValue& value);
  // Time scale, sample count and floats per sample of a motion track (zeros
  // without the track); false when they cannot be read.
  bool GetMotionTrackInfo(std::uint32_t kind, std::uint32_t* timeScale, std::uint32_t* sampleCount,
                          std::uint32_t* sampleSize);
  // The samples read; none when the samples asked for cannot be read.
  std::optional<std::uint32_t> ReadMotionSamples(std::uint32_t kind, std::uint64_t start, std::uint32_t count,
                                                 float* buffer);
  // Throws std::out_of_range "Invalid sensor_rate" for a zero denominator.
  float GetSensorRate(std::uint64_t frameIndex);

 private:
  Clip(ClipCodec& codec, bool writeMetadataPerFrame);
  ~Clip();

  // SidecarParseReporter
  void ReportWarning(const char* fileName, std::uint32_t lineNumber, const char* info) override;
  void ReportError(const char* fileName, std::uint32_t lineNumber, const char* info) override;
  void QueueReport(bool error, const char* fileName, std::uint32_t lineNumber, const char* info);
  void EndFailedOpen(const std::string& unreadSidecar) noexcept;

  ClipLock LockSettings() { return ClipLock(settingsMutex_); }
  // With the settings lock held: builds stale settings (false when no camera).
  bool EnsureSettingsBuilt(const ClipLock& settingsLock);
  HRESULT ValidateProcessingValue(KtrxMetadataKey key, const VARIANT* value, const ClipLock& settingsLock);
  HRESULT SetMetadataByName(std::uint32_t filter, BSTR key, VARIANT* value);
  HRESULT SetMetadataValue(KtrxMetadataKey key, const VARIANT* value);
  HRESULT StoreMetadataValue(KtrxMetadataKey key, const VARIANT* value);
  HRESULT GetMetadataValue(std::uint32_t filter, BSTR key, VARIANT* value);
  ComRef<Post3DLUT> CreatePost3DLUT(std::uint32_t source);
  std::uint32_t GetResolutions();
  HRESULT CreateDecodingDetails(DecodingDetails** details);
  template <typename Object, typename Make>
  HRESULT QueryCachedObject(std::mutex& lock, std::unique_ptr<Object>& slot, Make make, void** object);

  ClipCodec& codec_;
  ComRef<IKestrix> codecReference_;
  KtrxMovieReader reader_;
  std::mutex readerMutex_;
  // Saves of the sidecar take turns in the order they copy its values, so
  // that the last edit is saved last; the reader lock is not held meanwhile.
  std::mutex sidecarSaveMutex_;
  std::uint64_t frameCount_ = 0;

  // Reports raised while the clip is being opened; delivered once it is complete.
  bool opening_ = true;
  std::vector<std::function<void()>> openReports_;
  // Set, before any report shows the clip, when its open failed: it has no
  // movie, its reader holds nothing, and every call answers so.
  bool openFailed_ = false;

  std::mutex settingsMutex_;  // guards settings_, settingsBuilt_ and the resolutions
  ClipProcessingSettings settings_;
  bool settingsBuilt_ = false;
  std::array<ProcessedResolution, 4> resolutions_{};
  std::uint32_t resolutionCount_ = 0;

  std::mutex gyroscopeMutex_, accelerometerMutex_, orientationMutex_, decodingDetailsMutex_;
  std::unique_ptr<ClipGyroscopeMotion> gyroscope_;
  std::unique_ptr<ClipAccelerometerMotion> accelerometer_;
  std::unique_ptr<ClipOrientationMotion> orientation_;
  std::unique_ptr<DecodingDetails> decodingDetails_;
};

// Whether a clip may carry this camera type index.
bool IsSupportedCameraId(std::uint32_t cameraType) noexcept;

}  // namespace kestrix::api
