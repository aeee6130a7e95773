// The frame object: identity, metadata, format and scale, its processed
// resolution and its decode-and-process job.
#include "api/frame.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_set>
#include <new>
#include <string>

#include "api/bstr_conversion.h"
#include "api/clip.h"
#include "api/com_guard.h"
#include "api/decoding_details.h"
#include "api/frame_processing_attributes.h"
#include "api/metadata_iterators.h"
#include "api/post_3d_lut.h"
#include "api/processed_resolution.h"
#include "movie/metadata_keys.h"
#include "platform/process_object.h"

namespace kestrix::api {
namespace {

// Every live frame, so that a host's frame pointer can be told from ours.
struct LiveFrames {
  // Guards the set. FromInterface also holds it while it takes a reference, which keeps a frame's
  // destructor waiting at its erase and the memory readable meanwhile.
  std::mutex lock;
  std::unordered_set<const void*> frames;
};
LiveFrames& Live() {
  static ProcessObject<LiveFrames> live;
  return *live;
}

const std::map<std::string, const PerFrameMetadataKeyInfo*>& EditableFrameKeyMap() {
  // Built on first use; initialisation of a function static is thread-safe, and the map is only
  // read afterwards. The values point at rows of the key table, so that table has to outlive the
  // map. Rows that are not user-editable are left out, which makes them look unknown to
  // SetMetadataValue.
  static const std::map<std::string, const PerFrameMetadataKeyInfo*> map = [] {
    std::map<std::string, const PerFrameMetadataKeyInfo*> keys;
    for (const PerFrameMetadataKeyInfo& row : GetPerFrameMetadataKeyTable()) {
      if (row.userEditable) keys.emplace(row.name, &row);
    }
    return keys;
  }();
  return map;
}

}  // namespace

// Takes a plain integer because a host can pass any number through the enum parameter;
// SetResourceFormat relies on this to store only listed formats.
bool IsResourceFormat(std::uint32_t format) noexcept {
  switch (format) {
    case kestrixResourceFormatRGBAU8:
    case kestrixResourceFormatBGRAU8:
    case kestrixResourceFormatRGBU16:
    case kestrixResourceFormatRGBAU16:
    case kestrixResourceFormatBGRAU16:
    case kestrixResourceFormatRGBU16Planar:
    case kestrixResourceFormatRGBF32:
    case kestrixResourceFormatRGBF32Planar:
    case kestrixResourceFormatBGRAF32: return true;
    default: return false;
  }
}

Frame::Frame(Clip& clip) : clip_(clip) {
  {
    std::lock_guard lock(Live().lock);
    // The cast fixes which address is registered. Frame has several interface bases with addresses
    // of their own, and FromInterface looks up an IKestrixFrame pointer, so insert and erase must
    // both use that base.
    Live().frames.insert(static_cast<IKestrixFrame*>(this));
  }
  // The clip reference is taken after the insert: if the insert throws, the destructor does not
  // run and no reference would be given back.
  clip_.AddRef();
}

Frame::~Frame() {
  {
    // Leaving the set comes first, so that no lookup can find the frame while its members are
    // being torn down. The clip is released last, after the bitstream has gone back to its source.
    std::lock_guard lock(Live().lock);
    Live().frames.erase(static_cast<IKestrixFrame*>(this));
  }
  FreeBitstream();
  clip_.Release();
}

// Turns a host's pointer into a counted reference, or null if it is not a live frame. The pointer
// is only compared as an address until the set confirms it, so a foreign object is never
// dereferenced.
ComRef<Frame> Frame::FromInterface(IKestrixFrame* frame) noexcept {
  std::lock_guard lock(Live().lock);
  if (frame == nullptr || Live().frames.count(frame) == 0) return nullptr;
  auto* ours = static_cast<Frame*>(frame);
  // A frame whose count already reached 0 is being destroyed: not taken.
  std::uint32_t count = ours->refs_.load(std::memory_order_relaxed);
  // A plain increment could raise a count from 0 to 1 while the frame is being deleted. The
  // exchange succeeds only from a non-zero value; on failure it reloads count and the loop tests
  // it again.
  while (count != 0) {
    if (ours->refs_.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) {
      return ComRef<Frame>::Adopt(ours);
    }
  }
  return nullptr;
}

ComRef<Frame> Frame::Create(Clip& clip) { return ComRef<Frame>::Adopt(new Frame(clip)); }

// Gives the buffer back according to its ownership: freed, returned to its source, or, when
// borrowed, left alone. Everything is reset afterwards, so a second call does nothing, and
// headerValid_ falls because it vouched for the old buffer.
void Frame::FreeBitstream() noexcept {
  if (bitstreamOwnership_ == JobBufferOwnership::HeapOwned) std::free(bitstream_);
  if (bitstreamOwnership_ == JobBufferOwnership::ManagedCpu) bitstreamSource_->ReleaseCpuBuffer(bitstream_);
  bitstreamSource_ = nullptr;
  bitstream_ = nullptr;
  bitstreamSizeBytes_ = 0;
  bitstreamOwnership_ = JobBufferOwnership::None;
  headerValid_ = false;
}

// Points the frame at another index, record and bitstream, dropping the previous buffer first. An
// owned buffer must come from malloc, as it ends in std::free, and must not be the one the frame
// already owns.
void Frame::Assign(std::uint64_t frameIndex, const PerFrameMetadataRecord& record, void* bitstream,
                   std::uint32_t bitstreamSizeBytes, bool owned, bool headerValidated) {
  frameIndex_ = frameIndex;
  record_ = record;
  FreeBitstream();
  bitstream_ = bitstream;
  bitstreamSizeBytes_ = bitstreamSizeBytes;
  bitstreamOwnership_ = bitstream == nullptr ? JobBufferOwnership::None
                        : owned              ? JobBufferOwnership::HeapOwned
                                             : JobBufferOwnership::Borrowed;
  // Later calls read a FrameHeader straight from the buffer on the strength of this flag, so it
  // needs a buffer, the caller's word that the header was checked, and enough bytes to hold one.
  headerValid_ = bitstream != nullptr && headerValidated && bitstreamSizeBytes >= sizeof(FrameHeader);
}

void Frame::Assign(std::uint64_t frameIndex, const PerFrameMetadataRecord& record, void* bitstream,
                   std::uint32_t bitstreamSizeBytes, CpuBufferSource& source, bool headerValidated) {
  // Passed as not owned, so the buffer is first marked borrowed; the lines below then change it to
  // managed. With a null bitstream the ownership stays None and no source is kept. The source is
  // held by plain pointer and must outlive the buffer's stay here.
  Assign(frameIndex, record, bitstream, bitstreamSizeBytes, false, headerValidated);
  if (bitstream == nullptr) return;
  bitstreamOwnership_ = JobBufferOwnership::ManagedCpu;
  bitstreamSource_ = &source;
}

PerFrameMetadataRecord Frame::RecordWithSidecar() {
  // Starts from the defaults, so a field the clip does not write still has a defined value. The
  // frame's own record_ is handed in and stays unchanged.
  PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
  clip_.GetFramePerFrameRecord(frameIndex_, record_, &record);
  return record;
}

// ---- identity ----

HRESULT Frame::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IKestrixFrameProcessingAttributesKtrxMetadata) {
    // The out pointer is the caller's record.
    return Guarded([&]() -> HRESULT {
      *static_cast<PerFrameMetadataRecord*>(static_cast<void*>(object)) = RecordWithSidecar();
      return S_OK;
    });
  }
  // Each interface is a separate base, so the cast picks the address that belongs to the requested
  // one. IUnknown shares the IKestrixFrame pointer, which gives the object one stable identity.
  void* answer = nullptr;
  if (riid == IID_IUnknown || riid == IID_IKestrixFrame) {
    answer = static_cast<IKestrixFrame*>(this);
  } else if (riid == IID_IKestrixFrameEx) {
    answer = static_cast<IKestrixFrameEx*>(this);
  } else if (riid == IID_IKestrixFrameProcessingAttributes) {
    answer = static_cast<IKestrixFrameProcessingAttributes*>(this);
  } else if (riid == IID_IKestrixFilteredMetadata) {
    answer = static_cast<IKestrixFilteredMetadata*>(this);
  } else if (riid == IID_IKestrixClip) {
    // The object handed out is the clip, so the reference is counted there. Returning at once
    // skips the frame's AddRef below, which would leave the frame with a reference nobody
    // releases.
    clip_.AddRef();
    *object = clip_.Primary();
    return S_OK;
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  *object = answer;
  return S_OK;
}

ULONG Frame::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG Frame::Release() {
  // Release ordering publishes this thread's writes, and acquire lets the thread that reaches 0
  // see those of the others before it deletes.
  const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

// ---- IKestrixFrame ----

HRESULT Frame::GetFrameIndex(std::uint64_t* index) {
  if (index == nullptr) return E_POINTER;
  *index = frameIndex_;
  return S_OK;
}

HRESULT Frame::GetTimecode(BSTR* timecode) { return clip_.GetTimecodeForFrame(frameIndex_, timecode); }

HRESULT Frame::GetMetadataIterator(IKestrixMetadataIterator** it) {
  return GetFilteredMetadataIterator(kestrixMetadataIteratorPublic, it);
}

HRESULT Frame::GetFilteredMetadataIterator(KestrixMetadataIteratorFilter filter, IKestrixMetadataIterator** it) {
  if (it == nullptr) return E_POINTER;
  *it = nullptr;
  const HRESULT made = Guarded([&]() -> HRESULT {
    *it = FrameMetadataIterator::Create(RecordWithSidecar(), filter).Detach();
    return S_OK;
  });
  // Whatever goes wrong while the iterator is made is reported as E_FAIL, with the output already
  // null.
  return FAILED(made) ? E_FAIL : S_OK;
}

HRESULT Frame::GetMetadata(BSTR key, VARIANT* value) {
  return GetMetadataValue(kestrixMetadataIteratorPublicAndPrivate, key, value);
}
HRESULT Frame::GetFilteredMetadata(BSTR key, VARIANT* value) {
  return GetMetadataValue(kestrixMetadataIteratorPublicAndPrivate, key, value);
}
HRESULT Frame::SetMetadata(BSTR key, VARIANT* value) {
  // Writes with the public filter only, whereas SetFilteredMetadata below uses public and private.
  // Both readers above use the wider filter.
  return SetMetadataValue(kestrixMetadataIteratorPublic, key, value);
}
HRESULT Frame::SetFilteredMetadata(BSTR key, VARIANT* value) {
  return SetMetadataValue(kestrixMetadataIteratorPublicAndPrivate, key, value);
}

HRESULT Frame::GetMetadataValue(std::uint32_t filter, BSTR key, VARIANT* value) {
  if (key == nullptr) return E_INVALIDARG;
  if (value == nullptr) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    ComRef<FrameMetadataIterator> it = FrameMetadataIterator::Create(RecordWithSidecar(), filter);
    return FindMetadataValue(*it.Get(), key, value, E_FAIL);
  });
}

HRESULT Frame::SetMetadataValue(std::uint32_t filter, BSTR key, VARIANT* value) {
  if (key == nullptr) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    std::string name;
    BstrToUtf8(key, name);
    const auto& map = EditableFrameKeyMap();
    const auto found = map.find(name);
    // A key that is unknown or not editable gives E_FAIL; a filter that does not admit it gives
    // E_INVALIDARG.
    if (found == map.end()) return E_FAIL;
    if (!KeyPassesFilter(filter, false)) return E_INVALIDARG;
    const auto frameKey = static_cast<KtrxMetadataPerFrameKey>(found->second->key);
    FrameValue stored;
    // With a null value the switch is skipped, so the clip receives a default-constructed
    // FrameValue for the key.
    if (value != nullptr) {
      // The variant type must match the key's type exactly; nothing is converted. A U16 key
      // refuses a VT_I4 holding 5. 16-bit values are widened into the 32-bit fields, signed ones
      // with their sign, so -3 stays -3.
      switch (found->second->valueType) {
        case MetadataValueType::U16:
          if (value->vt != VT_UI2) return E_INVALIDARG;
          stored.kind = FrameValue::Kind::U16, stored.u32 = value->uiVal;
          break;
        case MetadataValueType::U32:
          if (value->vt != VT_UI4) return E_INVALIDARG;
          stored.kind = FrameValue::Kind::U32, stored.u32 = value->ulVal;
          break;
        case MetadataValueType::S16:
          if (value->vt != VT_I2) return E_INVALIDARG;
          stored.kind = FrameValue::Kind::S16, stored.s32 = value->iVal;
          break;
        case MetadataValueType::S32:
          if (value->vt != VT_I4) return E_INVALIDARG;
          stored.kind = FrameValue::Kind::S32, stored.s32 = value->lVal;
          break;
        case MetadataValueType::Float32:
          if (value->vt != VT_R4) return E_INVALIDARG;
          stored.kind = FrameValue::Kind::Float, stored.f32 = value->fltVal;
          break;
        case MetadataValueType::FixedString:
          if (value->vt != VT_BSTR) return E_INVALIDARG;
          stored.kind = FrameValue::Kind::Text;
          BstrToUtf8(value->bstrVal, stored.text);
          break;
        default: return E_FAIL;
      }
    }
    // The value goes to the clip under this frame's index; record_ is not altered. Readers go
    // through RecordWithSidecar, which asks the clip again.
    return clip_.SetFrameValue(frameIndex_, frameKey, stored);
  });
}

HRESULT Frame::CloneFrameProcessingAttributes(IKestrixFrameProcessingAttributes** attributes) {
  if (attributes == nullptr) return E_POINTER;
  *attributes = nullptr;
  const HRESULT made = Guarded([&]() -> HRESULT {
    *attributes = FrameProcessingAttributes::Create(clip_.SnapshotSettings(), RecordWithSidecar());
    return S_OK;
  });
  return FAILED(made) ? E_FAIL : S_OK;
}

HRESULT Frame::SetResolutionScale(KestrixResolutionScale scale) {
  // Scale, index and flip are three views of one choice and must change together. Half upside down
  // stores index 1 and flip 1. An invalid value returns before any of them is touched.
  const std::int32_t index = ScaleIndexOf(scale);
  if (index < 0) return E_INVALIDARG;
  resolutionScale_ = scale;
  scaleIndex_ = static_cast<std::uint32_t>(index);
  flip_ = IsUpsideDownScale(scale) ? 1 : 0;
  return S_OK;
}

HRESULT Frame::GetResolutionScale(KestrixResolutionScale* scale) {
  if (scale == nullptr) return E_POINTER;
  *scale = resolutionScale_;
  return S_OK;
}

HRESULT Frame::SetResourceFormat(KestrixResourceFormat format) {
  if (!IsResourceFormat(format)) return E_INVALIDARG;
  resourceFormat_ = format;
  return S_OK;
}

HRESULT Frame::GetResourceFormat(KestrixResourceFormat* format) {
  if (format == nullptr) return E_POINTER;
  *format = resourceFormat_;
  return S_OK;
}

HRESULT Frame::GetSensorRate(float* rate) {
  if (rate == nullptr) return E_POINTER;
  const auto denominator = static_cast<float>(record_.sensorRateDenominator);
  // Refuses a zero denominator before the division. With 24000 over 1001 the rate is about 23.976.
  if (!(denominator > 0.0f)) return E_FAIL;
  *rate = static_cast<float>(record_.sensorRateNumerator) / denominator;
  return S_OK;
}

// ---- IKestrixFrameEx ----

HRESULT Frame::GetBitStreamSizeBytes(std::uint32_t* size) {
  if (size == nullptr) return E_POINTER;
  *size = bitstream_ == nullptr ? 0 : bitstreamSizeBytes_;
  return S_OK;
}

HRESULT Frame::GetProcessedImageResolution(std::uint32_t* width, std::uint32_t* height) {
  if (width == nullptr || height == nullptr) return E_POINTER;
  if (!headerValid_) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    // The crop comes from the clip's current settings, so the answer can change between calls with
    // the same frame and scale.
    const ClipProcessingSettings settings = clip_.SnapshotSettings();
    const std::optional<ScaledResolution> resolution =
        ProcessedResolutionAt(*static_cast<const FrameHeader*>(bitstream_), settings.cropRect,
                              static_cast<std::int32_t>(scaleIndex_));
    if (!resolution) return E_FAIL;
    *width = resolution->width;
    *height = resolution->height;
    return S_OK;
  });
}

// ---- the decode-and-process job ----

HRESULT Frame::CreateJobDecodeAndProcessFrame(IKestrixClipProcessingAttributes* clipAttributes,
                                              IKestrixFrameProcessingAttributes* frameAttributes, IKestrixJob** job) {
  if (job == nullptr) return E_POINTER;
  if (!headerValid_) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    // Allocated with calloc because it is handed on as HeapOwned, the kind this file releases with
    // std::free; it also starts zeroed.
    auto* state = static_cast<FrameState*>(std::calloc(1, sizeof(FrameState)));
    if (state == nullptr) return E_FAIL;
    state->colourSetupKey = PlaceholderColourSetupKey();
    ClipCodec& codec = clip_.GetCodec();
    const std::uint8_t allowedJobFlags = codec.SupportedJobFlags();
    ComRef<Post3DLUT> lut;
    try {
      lut = PopulateFrameState(*state, allowedJobFlags, clipAttributes, frameAttributes);
    } catch (...) {
      // Until the codec is called the state belongs to this function, so an exception while
      // filling it must free it here before it travels on.
      std::free(state);
      throw;
    }
    JobBufferSet buffers{};
    buffers.frameState = {state, nullptr, static_cast<std::uint32_t>(sizeof(FrameState)), JobBufferOwnership::HeapOwned,
                          0, 0};
    // The job gets the frame's own bitstream, not a copy. The buffer has to stay in place for as
    // long as the job may read it, so the frame must not be assigned another one meanwhile.
    buffers.bitstream = {bitstream_, nullptr, bitstreamSizeBytes_, JobBufferOwnership::Borrowed, 0, 0};
    // From here the codec owns the state, also when the creation fails.
    return codec.CreateDecodeJob(job, static_cast<IKestrixFrame*>(this), allowedJobFlags, 0, lut.Get(), buffers);
  });
}

}  // namespace kestrix::api
