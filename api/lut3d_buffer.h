#pragma once
// The lattice memory behind post 3D LUT objects: page-aligned, shared by
// several LUT objects and attribute holders through its reference count.
// It keeps the exact byte length of the lattice; the allocation (and the size
// reported to hosts) is that length rounded up to whole pages, the tail zero.
#include <atomic>
#include <cstdint>

#include "platform/memory.h"

namespace kestrix::api {

class Lut3DBuffer {
 public:
  // A copy of `size` bytes. Throws std::runtime_error "Failed to allocate"
  // when the memory cannot be had, and "Malformed LUT" for more bytes than
  // the largest lattice holds.
  static Lut3DBuffer* FromBytes(const void* bytes, std::uint64_t size);

  void AddRef() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept;

  const float* Floats() const noexcept { return reinterpret_cast<const float*>(data_.get()); }
  const void* Data() const noexcept { return data_.get(); }
  std::uint64_t DataBytes() const noexcept { return dataBytes_; }
  std::uint64_t SizeBytes() const noexcept { return sizeBytes_; }

 private:
  Lut3DBuffer() = default;

  std::atomic<std::uint32_t> refs_{1};
  platform::PageAlignedPtr<std::uint8_t> data_;
  std::uint64_t dataBytes_ = 0;
  std::uint64_t sizeBytes_ = 0;
};

}  // namespace kestrix::api
