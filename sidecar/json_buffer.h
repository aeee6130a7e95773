#pragma once
// A growable byte buffer whose memory comes from a JsonAllocator. The data is
// kept NUL-terminated; the first append allocates 2048 bytes and the capacity
// doubles until an append fits.
#include <cstddef>
#include <cstdint>

#include "sidecar/json_allocator.h"

namespace kestrix {

class JsonBuffer {
 public:
  explicit JsonBuffer(const JsonAllocator* allocator) : allocator_(allocator) {}
  ~JsonBuffer() { Release(); }
  JsonBuffer(const JsonBuffer&) = delete;
  JsonBuffer& operator=(const JsonBuffer&) = delete;

  void Append(const void* bytes, size_t size);
  void AppendByte(uint8_t byte) { Append(&byte, 1); }
  void Clear();
  // Keeps the first `size` bytes (size <= Used()).
  void Truncate(size_t size);
  void Release();

  const uint8_t* Data() const { return data_; }
  size_t Used() const { return used_; }
  size_t Capacity() const { return capacity_; }

 private:
  static constexpr size_t kInitialCapacity = 2048;

  size_t capacity_ = 0;
  size_t used_ = 0;
  uint8_t* data_ = nullptr;
  const JsonAllocator* allocator_;
};

}  // namespace kestrix
