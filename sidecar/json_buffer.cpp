/*
 * Keeps a growing byte buffer in memory from a JsonAllocator, and defines the default allocator.
 * Append puts a NUL after the used bytes without counting it in used_. Clear and Truncate keep the
 * block for reuse, while Release frees it and the next Append allocates anew.
 */
#include "sidecar/json_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kestrix {

namespace {

void* HeapMalloc(void*, size_t size) { return std::malloc(size); }
void* HeapRealloc(void*, void* block, size_t size) { return std::realloc(block, size); }
void HeapFree(void*, void* block) { std::free(block); }

}  // namespace

const JsonAllocator& DefaultJsonAllocator() {
  static const JsonAllocator allocator{HeapMalloc, HeapRealloc, HeapFree, nullptr};
  return allocator;
}

void JsonBuffer::Append(const void* bytes, size_t size) {
  const size_t needed = used_ + size + 1;  // room for the NUL
  if (needed < used_) throw std::bad_alloc();
  if (needed > capacity_) {
    size_t capacity = capacity_ ? capacity_ : kInitialCapacity;
    // With 200 bytes needed, a capacity of 64 goes to 128, then 256.
    while (capacity < needed) {
      if (capacity > SIZE_MAX / 2) throw std::bad_alloc();
      capacity *= 2;
    }
    void* grown = data_ ? allocator_->realloc(allocator_->ctx, data_, capacity)
                        : allocator_->malloc(allocator_->ctx, capacity);
    if (!grown) throw std::bad_alloc();
    // The fields change only once the allocation has succeeded, so a failed one leaves them as
    // they were.
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = capacity;
  }
  // An empty append may pass null, which memcpy does not allow.
  if (size) std::memcpy(data_ + used_, bytes, size);
  used_ += size;
  data_[used_] = 0;
}

void JsonBuffer::Clear() {
  used_ = 0;
  if (data_) data_[0] = 0;
}

void JsonBuffer::Truncate(size_t size) {
  if (size >= used_) return;
  used_ = size;
  data_[used_] = 0;
}

void JsonBuffer::Release() {
  if (data_) allocator_->free(allocator_->ctx, data_);
  data_ = nullptr;
  capacity_ = used_ = 0;
}

}  // namespace kestrix
