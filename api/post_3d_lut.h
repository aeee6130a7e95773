#pragma once
// A post 3D LUT handed to hosts and jobs: name, title, N points per axis and
// the lattice in a shared page-aligned buffer, with GPU copies made once per
// (context, command queue) through the codec's pipeline.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "api/clip_codec.h"
#include "api/com_ref.h"
#include "api/lut3d_buffer.h"
#include "KestrixAPI.h"
#include "platform/counted_object.h"

namespace kestrix::api {

class Post3DLUT final : CountedObject, public IKestrixPost3DLUT {
 public:
  // N must lie in kLut3DMinSize..kLut3DMaxSize and the bytes hold exactly
  // N^3 entries of three floats; else std::runtime_error "Malformed LUT".
  static ComRef<Post3DLUT> FromBytes(ClipCodec& codec, std::string name, std::string title, std::uint32_t size,
                                     const void* bytes, std::uint64_t byteCount);
  // Shares the lattice (one more reference on it), with the same rules.
  static ComRef<Post3DLUT> SharingBuffer(ClipCodec& codec, std::string name, std::string title, std::uint32_t size,
                                         Lut3DBuffer* lattice);

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // IKestrixPost3DLUT
  HRESULT GetName(BSTR* name) override;
  HRESULT GetTitle(BSTR* title) override;
  HRESULT GetSize(std::uint32_t* size) override;
  HRESULT GetResourceGPU(void* context, void* commandQueue, KestrixResourceType* type, void** resource) override;
  HRESULT GetResourceCPU(void** resource) override;
  HRESULT GetResourceSizeBytes(std::uint64_t* sizeBytes) override;

  // VARIANT forms (E_POINTER for a null VARIANT; the VARIANT is emptied first).
  HRESULT TitleToVariant(VARIANT* value) const;
  HRESULT NameToVariant(VARIANT* value) const;
  HRESULT SizeToVariant(VARIANT* value) const;
  HRESULT DataToVariant(VARIANT* value) const;      // N^3 x 3 floats
  HRESULT DataToByteVariant(VARIANT* value) const;  // N^3 x 12 bytes
  // The lattice with one added reference.
  Lut3DBuffer* GetBuffer() const;

  const std::string& Name() const { return name_; }
  const std::string& Title() const { return title_; }
  std::uint32_t Size() const { return size_; }
  std::uint64_t SizeBytes() const { return lattice_->SizeBytes(); }

 private:
  Post3DLUT(ClipCodec& codec, std::string name, std::string title, std::uint32_t size, Lut3DBuffer* lattice);
  ~Post3DLUT();

  std::atomic<std::uint32_t> refs_{1};
  ClipCodec& codec_;
  ComRef<IKestrix> codecReference_;
  std::mutex gpuLock_;
  std::map<std::pair<void*, void*>, void*> gpuCopies_;
  Lut3DBuffer* lattice_;
  std::string title_;
  std::string name_;
  std::uint16_t size_;
};

// A lattice from a host VARIANT: type 27, one dimension, VT_R4 elements.
// Throws std::runtime_error "Could not get array length from variant" for
// another shape, "Could not get float array from variant" when the floats
// cannot be read, "Malformed LUT" for more floats than the largest lattice.
Lut3DBuffer* Lut3DBufferFromFloatVariant(const VARIANT* value);

}  // namespace kestrix::api
