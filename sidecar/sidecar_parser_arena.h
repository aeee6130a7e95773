#pragma once
// The memory of the sidecar's JSON parser: pointer-bump allocations from a
// 4096-byte block, reclaimed all at once by Reset before the next read. When a
// buffer outgrows its place (a token cut by a chunk end, a long string with
// escapes, a deep state stack) it moves to fresh space with its contents;
// further blocks are added as needed up to a fixed total, beyond which an
// allocation throws std::bad_alloc.
#include <cstddef>
#include <cstdint>

#include "sidecar/json_allocator.h"

namespace kestrix {

class SidecarParserArena {
 public:
  static constexpr size_t kInitialSize = 4096;
  // Enough for any string the writer produces (up to 4095 bytes), written with
  // escapes or cut across many chunks; bounds what a hostile file can take.
  static constexpr size_t kLimit = 256 * 1024;
  static constexpr size_t kAlignment = 16;

  SidecarParserArena();  // allocates the first block; throws std::bad_alloc
  ~SidecarParserArena();
  SidecarParserArena(const SidecarParserArena&) = delete;
  SidecarParserArena& operator=(const SidecarParserArena&) = delete;

  // Forgets every allocation; keeps the first block.
  void Reset();
  // Releases every block; Allocate then fails until the arena is rebuilt.
  void Free();

  // The allocator record for JsonSaxParser: {Allocate, Reallocate, Release, this}.
  JsonAllocator Allocator();

  static void* Allocate(void* arena, size_t size);
  // A null block allocates. The most recent allocation grows in place while
  // its block has room; any other block moves, keeping its contents.
  static void* Reallocate(void* arena, void* block, size_t size);
  // Only counts: memory comes back with Reset.
  static void Release(void* arena, void* block);

  uint32_t LiveAllocations() const { return count_; }
  // Bytes of all blocks held.
  size_t BytesReserved() const { return reserved_; }

 private:
  struct Block {
    uint8_t* base = nullptr;
    size_t size = 0;
  };
  static constexpr size_t kMaxBlocks = 16;
  static constexpr size_t kHeader = kAlignment;  // holds the allocation's size

  void* AllocateBytes(size_t size);
  void AddBlock(size_t atLeast);
  static size_t& SizeOf(void* block) { return *reinterpret_cast<size_t*>(static_cast<uint8_t*>(block) - kHeader); }

  uint32_t count_ = 0;
  Block blocks_[kMaxBlocks];
  size_t blockCount_ = 0;
  size_t reserved_ = 0;
  uint8_t* mostRecent_ = nullptr;
  uint8_t* next_ = nullptr;
  uint8_t* end_ = nullptr;
};

}  // namespace kestrix
