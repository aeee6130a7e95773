/*
 * Holds a 3D LUT's lattice together with its name and title, and serves it as strings, VARIANTs,
 * host memory or GPU buffers. Both factory functions check the size against the byte count before
 * an object exists, so later methods can derive lengths from the size alone. GPU buffers are made
 * on demand and kept in a map guarded by a mutex until the object is destroyed. A separate
 * function builds a lattice from a host's float array.
 */
#include "api/post_3d_lut.h"

#include <new>
#include <stdexcept>

#include "api/bstr_conversion.h"
#include "api/com_guard.h"
#include "api/lut_messages.h"
#include "api/variant_shapes.h"
#include "sidecar/lut3d_data.h"

namespace kestrix::api {
namespace {

// For example, 17 points per axis are 17 x 17 x 17 = 4913 entries of 12 bytes, so exactly 58956
// bytes are accepted.
void CheckLattice(std::uint32_t size, std::uint64_t byteCount) {
  if (size < kLut3DMinSize || size > kLut3DMaxSize || byteCount != Lut3DDataBytes(size)) {
    throw std::runtime_error(LutMessage::kMalformed);
  }
}

}  // namespace

// Takes over one lattice reference from the caller and adds none itself; the destructor releases
// it. The narrowing of size relies on CheckLattice having run.
Post3DLUT::Post3DLUT(ClipCodec& codec, std::string name, std::string title, std::uint32_t size,
                     Lut3DBuffer* lattice)
    : codec_(codec),
      codecReference_(ComRef<IKestrix>::Share(codec.CodecInterface())),
      lattice_(lattice),
      title_(std::move(title)),
      name_(std::move(name)),
      size_(static_cast<std::uint16_t>(size)) {}

ComRef<Post3DLUT> Post3DLUT::FromBytes(ClipCodec& codec, std::string name, std::string title, std::uint32_t size,
                                       const void* bytes, std::uint64_t byteCount) {
  CheckLattice(size, byteCount);
  Lut3DBuffer* lattice = Lut3DBuffer::FromBytes(bytes, byteCount);
  // The nothrow form gives a null result to test, so the lattice reference can be returned before
  // the error is thrown.
  auto* lut = new (std::nothrow) Post3DLUT(codec, std::move(name), std::move(title), size, lattice);
  if (lut == nullptr) {
    lattice->Release();
    throw std::runtime_error(LutMessage::kAllocation);
  }
  return ComRef<Post3DLUT>::Adopt(lut);
}

ComRef<Post3DLUT> Post3DLUT::SharingBuffer(ClipCodec& codec, std::string name, std::string title,
                                           std::uint32_t size, Lut3DBuffer* lattice) {
  if (lattice == nullptr) throw std::runtime_error(LutMessage::kMalformed);
  CheckLattice(size, lattice->DataBytes());
  // This reference is the one the new object will own; the caller keeps its own.
  lattice->AddRef();
  auto* lut = new (std::nothrow) Post3DLUT(codec, std::move(name), std::move(title), size, lattice);
  if (lut == nullptr) {
    lattice->Release();
    throw std::runtime_error(LutMessage::kAllocation);
  }
  return ComRef<Post3DLUT>::Adopt(lut);
}

Post3DLUT::~Post3DLUT() {
  {
    std::lock_guard lock(gpuLock_);
    LutPipelineAccess& pipeline = codec_.LutPipeline();
    // A buffer must go back with the same context and queue it was allocated for, which is why
    // they form the map key. The codec is still alive here, since codecReference_ is dropped only
    // after this body ends.
    for (const auto& [key, resource] : gpuCopies_) pipeline.ReleaseBuffer(key.first, key.second, resource);
    gpuCopies_.clear();
  }
  lattice_->Release();
}

HRESULT Post3DLUT::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IKestrixPost3DLUT) {
    *object = static_cast<IKestrixPost3DLUT*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG Post3DLUT::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG Post3DLUT::Release() {
  const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT Post3DLUT::GetName(BSTR* name) {
  if (name == nullptr) return E_POINTER;
  StdStringToBstr(name, name_);
  return S_OK;
}

HRESULT Post3DLUT::GetTitle(BSTR* title) {
  if (title == nullptr) return E_POINTER;
  StdStringToBstr(title, title_);
  return S_OK;
}

HRESULT Post3DLUT::GetSize(std::uint32_t* size) {
  if (size == nullptr) return E_POINTER;
  *size = size_;
  return S_OK;
}

// The returned buffer stays the property of this object: callers must not release it and may use
// it only while they hold the LUT.
HRESULT Post3DLUT::GetResourceGPU(void* context, void* commandQueue, KestrixResourceType* type, void** resource) {
  if (type == nullptr || resource == nullptr) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    // Held through allocation and upload, so two threads asking for the same pair cannot both make
    // a copy.
    std::lock_guard lock(gpuLock_);
    LutPipelineAccess& pipeline = codec_.LutPipeline();
    if (pipeline.IsCpuPipeline()) return E_UNEXPECTED;
    *type = static_cast<KestrixResourceType>(pipeline.BufferType());
    const auto key = std::make_pair(context, commandQueue);
    if (const auto found = gpuCopies_.find(key); found != gpuCopies_.end()) {
      *resource = found->second;
      return S_OK;
    }
    const std::uint64_t bytes = lattice_->SizeBytes();
    void* copy = pipeline.AllocateBuffer(context, commandQueue, bytes, kestrixResourceUsageReadGPUWriteGPU);
    // The host cannot write the final buffer directly, so the data goes through a second,
    // CPU-writable one that is released again below.
    void* staging = pipeline.AllocateBuffer(context, commandQueue, bytes, kestrixResourceUsageReadGPUWriteCPU);
    *resource = nullptr;
    // Either allocation may have failed alone, so whichever one succeeded is given back.
    if (copy == nullptr || staging == nullptr) {
      if (copy != nullptr) pipeline.ReleaseBuffer(context, commandQueue, copy);
      if (staging != nullptr) pipeline.ReleaseBuffer(context, commandQueue, staging);
      return E_OUTOFMEMORY;
    }
    // A copy whose uploads failed is never handed out nor kept.
    const bool copied = pipeline.CopyHostToBuffer(context, commandQueue, lattice_->Data(), bytes, staging) &&
                        pipeline.CopyBuffer(context, commandQueue, staging, copy, bytes);
    pipeline.ReleaseBuffer(context, commandQueue, staging);
    if (!copied) {
      pipeline.ReleaseBuffer(context, commandQueue, copy);
      return E_FAIL;
    }
    // Inserting into the map can throw. Without this release the copy would have no owner, as the
    // destructor only frees what the map holds.
    try {
      gpuCopies_.emplace(key, copy);
    } catch (...) {
      pipeline.ReleaseBuffer(context, commandQueue, copy);
      throw;
    }
    *resource = copy;
    return S_OK;
  });
}

HRESULT Post3DLUT::GetResourceCPU(void** resource) {
  if (resource == nullptr) return E_POINTER;
  *resource = const_cast<void*>(lattice_->Data());
  return S_OK;
}

HRESULT Post3DLUT::GetResourceSizeBytes(std::uint64_t* sizeBytes) {
  if (sizeBytes == nullptr) return E_POINTER;
  *sizeBytes = lattice_->SizeBytes();
  return S_OK;
}

HRESULT Post3DLUT::TitleToVariant(VARIANT* value) const {
  if (value == nullptr) return E_POINTER;
  return SetVariantText(value, title_.c_str());
}

HRESULT Post3DLUT::NameToVariant(VARIANT* value) const {
  if (value == nullptr) return E_POINTER;
  return SetVariantText(value, name_.c_str());
}

HRESULT Post3DLUT::SizeToVariant(VARIANT* value) const {
  if (value == nullptr) return E_POINTER;
  return SetVariantU16(value, size_);
}

HRESULT Post3DLUT::DataToVariant(VARIANT* value) const {
  if (value == nullptr) return E_POINTER;
  // The length counts floats, not bytes: 17 points per axis give 4913 x 3 = 14739.
  return SetVariantFloat32Array(value, lattice_->Floats(), static_cast<std::size_t>(Lut3DEntryCount(size_) * 3));
}

HRESULT Post3DLUT::DataToByteVariant(VARIANT* value) const {
  if (value == nullptr) return E_POINTER;
  return SetVariantBytes(value, static_cast<const std::uint8_t*>(lattice_->Data()),
                         static_cast<std::size_t>(Lut3DDataBytes(size_)));
}

// The caller must release the added reference.
Lut3DBuffer* Post3DLUT::GetBuffer() const {
  lattice_->AddRef();
  return lattice_;
}

// Returns a lattice whose reference belongs to the caller. The shape is checked first, then the
// element type, then the size, and only then is the array's data accessed.
Lut3DBuffer* Lut3DBufferFromFloatVariant(const VARIANT* value) {
  if (value == nullptr || value->vt != VT_SAFEARRAY || value->parray == nullptr ||
      SafeArrayGetDim(value->parray) != 1) {
    throw std::runtime_error(LutMessage::kArrayLength);
  }
  SAFEARRAY* array = value->parray;
  LONG lower = 0, upper = 0;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    throw std::runtime_error(LutMessage::kArrayLength);
  }
  // Both bounds are inclusive, and the sum is done in 64 bits because extreme bounds would
  // overflow a LONG. Bounds 0 and 23 give 24 floats, or 96 bytes: a lattice of 2 points per axis.
  // An empty array, with upper one below lower, gives 0 and passes this test.
  const std::int64_t count = std::int64_t{upper} - lower + 1;
  VARTYPE element = VT_EMPTY;
  if (count < 0 || FAILED(SafeArrayGetVartype(array, &element)) || element != VT_R4 ||
      SafeArrayGetElemsize(array) != sizeof(float)) {
    throw std::runtime_error(LutMessage::kFloatArray);
  }
  const auto bytes = static_cast<std::uint64_t>(count) * sizeof(float);
  // Only the upper limit is tested here, since the points per axis are not known; CheckLattice
  // makes the exact match when a LUT is built from the buffer.
  if (bytes > Lut3DDataBytes(kLut3DMaxSize)) throw std::runtime_error(LutMessage::kMalformed);
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) throw std::runtime_error(LutMessage::kFloatArray);
  Lut3DBuffer* lattice = nullptr;
  // Each successful SafeArrayAccessData needs its matching unaccess call, or the host's array
  // stays locked; hence one on the throwing path and one on the normal path.
  try {
    lattice = Lut3DBuffer::FromBytes(data, bytes);
  } catch (...) {
    SafeArrayUnaccessData(array);
    throw;
  }
  SafeArrayUnaccessData(array);
  return lattice;
}

}  // namespace kestrix::api
