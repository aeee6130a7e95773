/*
 * Hands out 16-byte-aligned memory by advancing next_ through the newest block; a header before
 * each allocation holds its requested size, which tells Reallocate how much to copy. AllocateBytes
 * calls AddBlock when the block's remainder is too small, and that remainder is not used again
 * before Reset. The static functions recover the arena from the opaque pointer in the allocator
 * record, so the arena must stay at its address while the record is in use.
 */
#include "sidecar/sidecar_parser_arena.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kestrix {

namespace {

// Works only for a power-of-two alignment: with 16, a size of 100 becomes 112 and 112 stays 112.
constexpr size_t RoundUp(size_t size, size_t alignment) { return (size + alignment - 1) & ~(alignment - 1); }

uint8_t* NewBlock(size_t size) {
  return static_cast<uint8_t*>(::operator new(size, std::align_val_t{SidecarParserArena::kAlignment}));
}

void DeleteBlock(uint8_t* base) { ::operator delete(base, std::align_val_t{SidecarParserArena::kAlignment}); }

}  // namespace

SidecarParserArena::SidecarParserArena() {
  blocks_[0] = {NewBlock(kInitialSize), kInitialSize};
  blockCount_ = 1;
  reserved_ = kInitialSize;
  Reset();
}

SidecarParserArena::~SidecarParserArena() { Free(); }

void SidecarParserArena::Reset() {
  for (size_t i = 1; i < blockCount_; ++i) {
    reserved_ -= blocks_[i].size;
    DeleteBlock(blocks_[i].base);
    blocks_[i] = {};
  }
  blockCount_ = std::min<size_t>(blockCount_, 1);
  // mostRecent_ can start at the base because no allocation begins there: its header comes first.
  next_ = mostRecent_ = blockCount_ ? blocks_[0].base : nullptr;
  end_ = blockCount_ ? blocks_[0].base + blocks_[0].size : nullptr;
  count_ = 0;
}

void SidecarParserArena::Free() {
  for (size_t i = 0; i < blockCount_; ++i) {
    DeleteBlock(blocks_[i].base);
    blocks_[i] = {};
  }
  blockCount_ = 0;
  reserved_ = 0;
  next_ = mostRecent_ = end_ = nullptr;
  count_ = 0;
}

JsonAllocator SidecarParserArena::Allocator() { return JsonAllocator{Allocate, Reallocate, Release, this}; }

void SidecarParserArena::AddBlock(size_t atLeast) {
  if (blockCount_ == 0 || blockCount_ == kMaxBlocks) throw std::bad_alloc();
  // With small requests, doubling gives blocks of 4096, 8192 and so on up to 131072 bytes, 258048
  // in total; the 4096 bytes then left under the limit make the last block, if the request fits.
  const size_t size = std::max(blocks_[blockCount_ - 1].size * 2, atLeast);
  if (size > kLimit - reserved_) {
    if (atLeast > kLimit - reserved_) throw std::bad_alloc();
    // The doubled size would pass the limit, but the request itself fits.
    blocks_[blockCount_] = {NewBlock(kLimit - reserved_), kLimit - reserved_};
  } else {
    blocks_[blockCount_] = {NewBlock(size), size};
  }
  reserved_ += blocks_[blockCount_].size;
  next_ = blocks_[blockCount_].base;
  end_ = next_ + blocks_[blockCount_].size;
  ++blockCount_;
}

void* SidecarParserArena::AllocateBytes(size_t size) {
  // Checked before rounding, as a size near the top of size_t would wrap to a small total.
  if (size > kLimit) throw std::bad_alloc();
  const size_t total = kHeader + RoundUp(size, kAlignment);
  if (total > static_cast<size_t>(end_ - next_)) AddBlock(total);
  uint8_t* block = next_ + kHeader;
  SizeOf(block) = size;
  next_ += total;
  mostRecent_ = block;
  ++count_;
  return block;
}

void* SidecarParserArena::Allocate(void* arena, size_t size) {
  return static_cast<SidecarParserArena*>(arena)->AllocateBytes(size);
}

void* SidecarParserArena::Reallocate(void* arena, void* block, size_t size) {
  auto& self = *static_cast<SidecarParserArena*>(arena);
  if (!block) return self.AllocateBytes(size);
  if (size > kLimit) throw std::bad_alloc();
  uint8_t* bytes = static_cast<uint8_t*>(block);
  // The newest allocation ends at next_, so moving next_ resizes it, up or down, without touching
  // a neighbour.
  if (bytes == self.mostRecent_ && RoundUp(size, kAlignment) <= static_cast<size_t>(self.end_ - bytes)) {
    SizeOf(block) = size;
    self.next_ = bytes + RoundUp(size, kAlignment);
    return block;
  }
  const size_t keep = std::min(SizeOf(block), size);
  void* moved = self.AllocateBytes(size);
  std::memcpy(moved, block, keep);
  --self.count_;  // the old block is given up, the new one takes its place
  return moved;
}

void SidecarParserArena::Release(void* arena, void* block) {
  if (block) --static_cast<SidecarParserArena*>(arena)->count_;
}

}  // namespace kestrix
