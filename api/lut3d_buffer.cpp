/*
 * Builds the shared lattice buffer with a count of one, which belongs to the caller of FromBytes,
 * and deletes it when Release drops the last reference.
 */
#include "api/lut3d_buffer.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "api/lut_messages.h"
#include "sidecar/lut3d_data.h"

namespace kestrix::api {

Lut3DBuffer* Lut3DBuffer::FromBytes(const void* bytes, std::uint64_t size) {
  if (size > Lut3DDataBytes(kLut3DMaxSize)) throw std::runtime_error(LutMessage::kMalformed);
  auto* buffer = new (std::nothrow) Lut3DBuffer;
  if (buffer == nullptr) throw std::runtime_error(LutMessage::kAllocation);
  const std::uint64_t rounded = platform::RoundUpToPage(static_cast<std::size_t>(size));
  try {
    // An empty lattice still gets a 1 byte request, while both recorded sizes stay 0. Otherwise,
    // with 4096 byte pages, 5000 bytes occupy 8192 and the last 3192 are zeroed.
    buffer->data_.reset(static_cast<std::uint8_t*>(platform::AllocatePageAligned(rounded == 0 ? 1 : rounded)));
  } catch (const std::bad_alloc&) {
    delete buffer;
    throw std::runtime_error(LutMessage::kAllocation);
  }
  if (size != 0) std::memcpy(buffer->data_.get(), bytes, size);
  std::memset(buffer->data_.get() + size, 0, rounded - size);
  buffer->dataBytes_ = size;
  buffer->sizeBytes_ = rounded;
  return buffer;
}

void Lut3DBuffer::Release() noexcept {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

}  // namespace kestrix::api
