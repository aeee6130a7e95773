// The clip's metadata: reading through iterators, writes into the sidecar,
// timecodes, frame rate and count, and the sidecar file itself.
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "api/bstr_conversion.h"
#include "api/clip.h"
#include "api/com_guard.h"
#include "api/metadata_iterators.h"
#include "api/post_3d_lut.h"
#include "api/variant_arrays.h"
#include "movie/metadata_keys.h"

namespace kestrix::api {
namespace {

// The user-editable clip keys by name.
const std::map<std::string, KtrxMetadataKey>& EditableClipKeyMap() {
  // Built on the first call and never changed afterwards. C++ makes the initialisation of a local
  // static safe between threads, so lookups need no lock.
  static const std::map<std::string, KtrxMetadataKey> map = [] {
    std::map<std::string, KtrxMetadataKey> keys;
    for (const ClipMetadataKeyInfo& row : GetClipMetadataKeyTable()) {
      // Rows that are not editable are left out, so SetMetadataByName treats them like unknown
      // names. If two rows shared a name, emplace would keep the first.
      if (row.userEditable) keys.emplace(row.name, static_cast<KtrxMetadataKey>(row.key));
    }
    return keys;
  }();
  return map;
}

// These four keys together describe one LUT, so SetMetadataValue recreates the sidecar LUT when
// any of them changes.
bool IsSidecarLutKey(KtrxMetadataKey key) {
  return key == KtrxMetadataKey::Post3DLutSidecarName || key == KtrxMetadataKey::Post3DLutSidecarTitle ||
         key == KtrxMetadataKey::Post3DLutSidecarSize || key == KtrxMetadataKey::Post3DLutSidecarData;
}

}  // namespace

HRESULT Clip::GetFrameRate(float* rate) {
  if (rate == nullptr) return E_POINTER;
  if (openFailed_) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    ClipLock lock(readerMutex_);
    const std::uint64_t timeScale = reader_.Part(0).Track(reader_.VideoTrackOfPart(0)).mediaTimeScale;
    const std::uint64_t frameDuration = reader_.FrameDuration();
    // Checked before the division below.
    if (frameDuration == 0) return E_FAIL;
    // 16.16 fixed point, to nearest with halves up.
    const auto fixed = static_cast<std::uint32_t>((frameDuration / 2 + timeScale * 65536) / frameDuration);
    // The rounded rate is multiplied by the number of parts. A time scale of 24000 and a frame
    // duration of 1001 give 1571293 in 16.16, about 23.976; with two parts the result is 3142586,
    // about 47.952.
    const auto files = static_cast<std::uint32_t>(reader_.PartCount());
    *rate = static_cast<float>(static_cast<std::uint32_t>(fixed * files)) * (1.0f / 65536.0f);
    return S_OK;
  });
}

HRESULT Clip::GetFrameCount(std::uint64_t* count) {
  if (count == nullptr) return E_POINTER;
  if (openFailed_) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    ClipLock lock(readerMutex_);
    *count = reader_.FrameCount();
    return S_OK;
  });
}

HRESULT Clip::GetTimecodeForFrame(std::uint64_t frameIndex, BSTR* timecode) {
  if (timecode == nullptr) return E_POINTER;
  if (frameIndex >= frameCount_) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    std::string text;
    {
      ClipLock lock(readerMutex_);
      // The text is fetched under the lock and turned into a BSTR after it is released. A reader
      // that has no timecode for the frame gives E_UNEXPECTED, while an index past the last frame
      // was refused earlier with E_INVALIDARG.
      if (!reader_.GetTimecodeForFrame(frameIndex, text)) return E_UNEXPECTED;
    }
    StdStringToBstr(timecode, text);
    return S_OK;
  });
}

HRESULT Clip::GetMetadataIterator(IKestrixMetadataIterator** it) {
  return GetFilteredMetadataIterator(kestrixMetadataIteratorPublic, it);
}

HRESULT Clip::GetFilteredMetadataIterator(KestrixMetadataIteratorFilter filter, IKestrixMetadataIterator** it) {
  if (it == nullptr) return E_POINTER;
  *it = nullptr;
  // Detach passes the iterator's reference to the caller, who must release it. Every failure is
  // reported as E_FAIL, whatever Guarded returned, and leaves the output null.
  const HRESULT made = Guarded([&]() -> HRESULT {
    *it = ClipMetadataIterator::Create(*this, filter).Detach();
    return S_OK;
  });
  return FAILED(made) ? E_FAIL : S_OK;
}

// Both read methods see public and private keys. The write methods differ: SetMetadata reaches
// public keys only, SetFilteredMetadata private ones too.
HRESULT Clip::GetMetadata(BSTR key, VARIANT* value) {
  return GetMetadataValue(kestrixMetadataIteratorPublicAndPrivate, key, value);
}
HRESULT Clip::GetFilteredMetadata(BSTR key, VARIANT* value) {
  return GetMetadataValue(kestrixMetadataIteratorPublicAndPrivate, key, value);
}
HRESULT Clip::SetMetadata(BSTR key, VARIANT* value) {
  return SetMetadataByName(kestrixMetadataIteratorPublic, key, value);
}
HRESULT Clip::SetFilteredMetadata(BSTR key, VARIANT* value) {
  return SetMetadataByName(kestrixMetadataIteratorPublicAndPrivate, key, value);
}

HRESULT Clip::GetMetadataValue(std::uint32_t filter, BSTR key, VARIANT* value) {
  if (key == nullptr) return E_INVALIDARG;
  if (value == nullptr) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    // Each lookup makes its own iterator, which ComRef releases on the way out, so no iteration
    // state is shared between calls.
    ComRef<ClipMetadataIterator> it = ClipMetadataIterator::Create(*this, filter);
    return FindMetadataValue(*it.Get(), key, value, E_INVALIDARG);
  });
}

// Goes from name to key, then through the privacy filter, then to the typed store. A null value is
// passed on and clears the key. Guarded here also covers SetMetadataValue, which catches nothing
// itself.
HRESULT Clip::SetMetadataByName(std::uint32_t filter, BSTR key, VARIANT* value) {
  return Guarded([&]() -> HRESULT {
    std::string name;
    BstrToUtf8(key, name);
    const auto& map = EditableClipKeyMap();
    const auto found = map.find(name);
    if (found == map.end()) return E_INVALIDARG;
    // A private key written through the public filter gets the same answer as a name that does not
    // exist.
    if (!KeyPassesFilter(filter, GetClipMetadataKeyInfo(found->second).isPrivate != 0)) return E_INVALIDARG;
    return SetMetadataValue(found->second, value);
  });
}

HRESULT Clip::SetMetadataValue(KtrxMetadataKey key, const VARIANT* value) {
  if (openFailed_) return E_FAIL;
  // The whole change runs under the settings lock, so a snapshot never sees
  // a stored value with the settings it replaced.
  ClipLock settingsLock = LockSettings();
  // Validation comes before the store, so a refused value changes neither the sidecar nor the
  // settings.
  if (const HRESULT valid = ValidateProcessingValue(key, value, settingsLock); FAILED(valid)) return valid;
  if (const HRESULT stored = StoreMetadataValue(key, value); FAILED(stored)) return stored;
  HRESULT answer = S_OK;
  if (IsSidecarLutKey(key)) {
    // This follows the store, so the LUT is made with the new value already in the sidecar.
    // S_FALSE still counts as success: the value was stored, but no LUT could be made.
    settings_.sidecarLut = CreatePost3DLUT(kPost3DLutSidecar);
    if (!settings_.sidecarLut) answer = S_FALSE;
  }
  // Marks the built settings as out of date; it must be cleared while the settings lock is still
  // held.
  settingsBuilt_ = false;
  return answer;
}

// The key's entry in the metadata table decides which VARIANT type is accepted. Types must match
// exactly and nothing is converted: a VT_I4 is refused for a U32 key even if its number would fit.
HRESULT Clip::StoreMetadataValue(KtrxMetadataKey key, const VARIANT* value) {
  // Only the reader call itself runs under the reader lock; the value is unpacked before that, so
  // a slow array copy does not hold up other readers.
  auto store = [&](auto&& call) -> HRESULT {
    ClipLock lock(readerMutex_);
    return call() ? S_OK : E_FAIL;
  };
  // Null means removing the sidecar's value, for a key of any type.
  if (value == nullptr) return store([&] { return reader_.ClearSidecarClipValue(key); });
  switch (GetClipMetadataKeyInfo(key).valueType) {
    case MetadataValueType::Bytes: {
      VARTYPE element = VT_EMPTY;
      std::size_t count = 0;
      if (!OneDimensionalArray(value, &element, &count)) return E_INVALIDARG;
      std::vector<std::uint8_t> bytes;
      // Float arrays are copied as VT_R4 and everything else is requested as VT_UI1. The sidecar
      // receives raw bytes in both cases, so 10 floats are stored as 40 bytes.
      if (!CopyArrayElements(value, element == VT_R4 ? VT_R4 : VT_UI1, bytes)) return E_FAIL;
      return store([&] { return reader_.SetSidecarClipData(key, bytes.data(), bytes.size()); });
    }
    case MetadataValueType::U16:
      if (value->vt != VT_UI2) return E_INVALIDARG;
      return store([&] { return reader_.SetSidecarClipU16(key, value->uiVal); });
    case MetadataValueType::U32:
      if (value->vt != VT_UI4) return E_INVALIDARG;
      return store([&] { return reader_.SetSidecarClipU32(key, value->ulVal); });
    case MetadataValueType::Float32:
      if (value->vt != VT_R4) return E_INVALIDARG;
      return store([&] { return reader_.SetSidecarClipFloat(key, value->fltVal); });
    case MetadataValueType::Float32Pair: {
      std::vector<std::uint8_t> bytes;
      // At least two floats (8 bytes) are needed. A longer array is accepted and only its first
      // two values are used.
      if (!CopyArrayElements(value, VT_R4, bytes) || bytes.size() < 2 * sizeof(float)) return E_FAIL;
      float pair[2];
      std::memcpy(pair, bytes.data(), sizeof pair);
      return store([&] { return reader_.SetSidecarClipFloatPair(key, pair[0], pair[1]); });
    }
    case MetadataValueType::String: {
      if (value->vt != VT_BSTR) return E_INVALIDARG;
      std::string text;
      BstrToUtf8(value->bstrVal, text);
      return store([&] { return reader_.SetSidecarClipString(key, text); });
    }
    default: return E_INVALIDARG;
  }
}

HRESULT Clip::GetMulticardFileCount(std::uint32_t*) { return E_NOTIMPL; }
HRESULT Clip::IsMulticardFilePresent(std::uint32_t, std::uint32_t*) { return E_NOTIMPL; }

HRESULT Clip::GetSidecarFileAttached(std::uint32_t* attached) {
  if (attached == nullptr) return E_POINTER;
  if (openFailed_) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    ClipLock lock(readerMutex_);
    *attached = reader_.IsSidecarAttached() ? 1 : 0;
    return S_OK;
  });
}

HRESULT Clip::SaveSidecarFile() {
  if (openFailed_) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    // Taken before the reader lock and held until the file is written, so saves run one at a time,
    // and a copy taken earlier cannot overwrite one taken later. As this is a ClipLock, reports
    // raised during the save wait until it is released.
    ClipLock saveTurn(sidecarSaveMutex_);
    // The values are copied under the reader lock; the wait for another
    // save and the writing run without it, while frames and metadata are read.
    std::function<bool()> save;
    {
      ClipLock lock(readerMutex_);
      ClipSidecarHolder* sidecar = reader_.ExistingSidecar();
      // A clip without a sidecar fails here; saving does not create one, unlike ReloadSidecarFile,
      // which calls EnsureSidecar.
      if (sidecar == nullptr) return E_FAIL;
      save = sidecar->PrepareSave();
    }
    // An empty function is tested first, because calling one would throw.
    return save && save() ? S_OK : E_FAIL;
  });
}

HRESULT Clip::ReloadSidecarFile() {
  if (openFailed_) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    // Held across the load and the LUT change, so no other thread sees the new sidecar together
    // with the old LUT.
    ClipLock settingsLock = LockSettings();
    {
      ClipLock lock(readerMutex_);
      reader_.EnsureSidecar();
      if (ClipSidecarHolder* sidecar = reader_.ExistingSidecar()) sidecar->Load();
      // Checked again after EnsureSidecar, which may leave the clip without a sidecar. Returning
      // here keeps the current LUT and built settings.
      if (reader_.ExistingSidecar() == nullptr) return E_FAIL;
    }
    // The reloaded sidecar may name another LUT: processing follows it.
    settings_.sidecarLut = CreatePost3DLUT(kPost3DLutSidecar);
    settingsBuilt_ = false;
    return S_OK;
  });
}

HRESULT Clip::QueryTimecodeInfo(std::uint64_t* baseFrameIndex, std::uint32_t* isDropFrameTimecode) {
  if (baseFrameIndex == nullptr || isDropFrameTimecode == nullptr) return E_POINTER;
  if (openFailed_) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    ClipLock lock(readerMutex_);
    // The reader fills narrower locals, which are widened only on success, so a failure leaves
    // both outputs untouched.
    std::uint32_t base = 0;
    std::uint8_t drop = 0;
    if (!reader_.QueryTimecodeInfo(&base, nullptr, &drop)) return E_FAIL;
    *baseFrameIndex = base;
    *isDropFrameTimecode = drop ? 1 : 0;
    return S_OK;
  });
}

// ---- frames and jobs ----

HRESULT Clip::GetMaxBitStreamSizeBytes(std::uint64_t* size) {
  if (size == nullptr) return E_POINTER;
  if (openFailed_) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    ClipLock lock(readerMutex_);
    *size = reader_.GetMaxFrameSize() + 15;
    return S_OK;
  });
}

HRESULT Clip::GetBitStreamSizeBytes(std::uint64_t frameIndex, std::uint64_t* size) {
  if (size == nullptr) return E_POINTER;
  if (openFailed_) return E_FAIL;
  // Has its own handlers instead of Guarded, so that an index the reader rejects with
  // std::out_of_range becomes E_UNEXPECTED and any other exception E_FAIL.
  try {
    ClipLock lock(readerMutex_);
    std::uint64_t bytes = 0;
    // With no buffer and a capacity of 0, the read serves only to learn the frame's size.
    reader_.ReadFrame(frameIndex, nullptr, nullptr, 0, &bytes, nullptr, nullptr, kReadFrameValidateHeader);
    *size = bytes + 15;
    return S_OK;
  } catch (const std::out_of_range&) {
    return E_UNEXPECTED;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT Clip::CreateJobReadFrame(std::uint64_t frameIndex, IKestrixJob** job) {
  if (frameIndex >= frameCount_) return E_INVALIDARG;
  // Null and 0 say that the caller supplies no buffer. The overload below refuses both values, so
  // the two forms cannot be confused.
  return Guarded([&] { return codec_.CreateReadJob(job, frameIndex, this, nullptr, 0); });
}

HRESULT Clip::CreateJobReadFrame(std::uint64_t frameIndex, void* bitStream, std::uint64_t bitStreamSizeBytes,
                                 IKestrixJob** job) {
  if (bitStream == nullptr || job == nullptr) return E_POINTER;
  // The frame header is validated in place, which needs 8-byte alignment.
  if (bitStreamSizeBytes == 0 || frameIndex >= frameCount_ || reinterpret_cast<std::uintptr_t>(bitStream) % 8 != 0) {
    return E_INVALIDARG;
  }
  return Guarded([&] { return codec_.CreateReadJob(job, frameIndex, this, bitStream, bitStreamSizeBytes); });
}

HRESULT Clip::CreateJobTrim(BSTR fileName, std::uint64_t frameIndex, std::uint64_t frameCount,
                            IKestrixClipProcessingAttributes* clipAttributes,
                            IKestrixFrameProcessingAttributes* frameAttributes, IKestrixJob** job) {
  if (fileName == nullptr) return E_INVALIDARG;
  if (job == nullptr) return E_POINTER;
  if (openFailed_) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    std::string path;
    BstrToUtf8(fileName, path);
    // path is local, so its characters are valid only during this call. The frame range is not
    // checked here but passed on as given.
    return codec_.CreateTrimJob(job, this, path.c_str(), frameIndex, frameCount, clipAttributes, frameAttributes);
  });
}

}  // namespace kestrix::api
