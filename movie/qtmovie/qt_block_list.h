/*
 * Stores small records in the order they are pushed, taking a new block when the last one is full
 * and following the links to visit or free them. The counters tell how many entries are live, so
 * ForEach stops before the unused slots of the last block.
 */
#pragma once
// The compact per-track sample records: a singly linked list of 16384-byte
// blocks from the header allocator, each an 8-byte link followed by entries.
#include <cstdint>
#include <cstring>
#include <new>

#include "movie/qtmovie/writer_interfaces.h"

namespace HVNQTMovie {

template <typename T>
class BlockList {
 public:
  static constexpr uint64_t kBlockSize = 16384;
  static constexpr size_t kLinkSize = 8;
  // An 8-byte T gives (16384 - 8) / 8 = 2047 entries, a 4-byte T 4094.
  static constexpr size_t kEntriesPerBlock = (kBlockSize - kLinkSize) / sizeof(T);

  explicit BlockList(HeaderAllocator& allocator) : allocator_(allocator) {}
  ~BlockList() {
    for (uint8_t* block = first_; block;) {
      // The link lies inside the block, so it is read before the block is freed.
      uint8_t* next = NextOf(block);
      allocator_.Free(block);
      block = next;
    }
  }
  BlockList(const BlockList&) = delete;
  BlockList& operator=(const BlockList&) = delete;

  uint64_t Size() const { return count_; }
  bool Empty() const { return count_ == 0; }

  void Push(T value) {
    // AddBlock may throw; it runs before any counter of entries changes, so the list then keeps
    // its contents.
    if (!last_ || in_last_ == kEntriesPerBlock) AddBlock();
    Entries(last_)[in_last_++] = value;
    ++count_;
  }
  // The last entry; the list must not be empty.
  T& Back() { return Entries(last_)[in_last_ - 1]; }
  const T& Back() const { return Entries(last_)[in_last_ - 1]; }

  template <typename Visit>
  void ForEach(Visit&& visit) const {
    uint64_t left = count_;
    for (uint8_t* block = first_; block && left; block = NextOf(block)) {
      // Blocks before the last are full, so the remaining count alone tells how much of a block is
      // in use.
      const uint64_t n = left < kEntriesPerBlock ? left : kEntriesPerBlock;
      const T* entries = Entries(block);
      for (uint64_t i = 0; i < n; ++i) visit(entries[i]);
      left -= n;
    }
  }

 private:
  static uint8_t* NextOf(uint8_t* block) {
    uint8_t* next;
    std::memcpy(&next, block, sizeof(next));
    return next;
  }
  // No constructor or destructor runs for the entries, so T has to be a plain copyable type.
  static T* Entries(uint8_t* block) { return reinterpret_cast<T*>(block + kLinkSize); }

  void AddBlock() {
    uint64_t given = 0;
    auto* block = static_cast<uint8_t*>(allocator_.Allocate(kBlockSize, kBlockSize, &given));
    if (!block || given < kBlockSize) {
      if (block) allocator_.Free(block);
      throw std::bad_alloc();
    }
    uint8_t* none = nullptr;
    // A null link ends the chain. It is written before the block is joined on, since the
    // destructor follows links until it meets null.
    std::memcpy(block, &none, sizeof(none));
    if (last_) {
      std::memcpy(last_, &block, sizeof(block));
    } else {
      first_ = block;
    }
    last_ = block;
    in_last_ = 0;
  }

  HeaderAllocator& allocator_;
  uint8_t* first_ = nullptr;
  uint8_t* last_ = nullptr;
  size_t in_last_ = 0;
  uint64_t count_ = 0;
};

}  // namespace HVNQTMovie
