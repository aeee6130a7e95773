/*
 * Serves byte reads from a fixed set of equal-sized file blocks kept in a singly linked list, most
 * recently used first. ReadAt splits a request at block boundaries and gets each block from
 * BlockHolding, which finds it or refills the tail block, and moves it to the head. SetUp must run
 * before the first read. Reads reorder the list, so threads sharing one cache need a lock.
 */
#include "movie/qtmovie/qt_block_cache.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "movie/qtmovie/qt_reader_messages.h"

namespace HVNQTMovie {

void QTMovieReaderBuffer::SetUp(const kestrix::platform::File* file, uint32_t blockSize, uint32_t blockCount) {
  if (file == nullptr) throw std::invalid_argument(ReaderMessage::kCacheNoFile);
  if (blockSize == 0 || blockCount == 0) throw std::invalid_argument(ReaderMessage::kCacheAllocation);
  if (blockSize != blockSize_ || blockCount != blockCount_ || !data_) {
    // Until the new blocks exist the cache has no file, so a failed
    // allocation leaves it refusing reads rather than reading into nothing.
    file_ = nullptr;
    descriptors_.reset();
    data_.reset();
    head_ = tail_ = nullptr;
    blockSize_ = blockCount_ = 0;
    try {
      descriptors_ = std::make_unique<BlockDescriptor[]>(blockCount);
      data_.reset(new uint8_t[size_t{blockSize} * blockCount]);
    } catch (const std::bad_alloc&) {
      descriptors_.reset();
      throw std::runtime_error(ReaderMessage::kCacheAllocation);
    }
    blockSize_ = blockSize;
    blockCount_ = blockCount;
  }
  file_ = file;
  // Runs even when the memory is reused, because the old contents may belong to another file.
  for (uint32_t i = 0; i < blockCount_; ++i) {
    BlockDescriptor& block = descriptors_[i];
    block.fileOffset = kEmptyBlock;
    block.bytes = data_.get() + size_t{i} * blockSize_;
    block.validBytes = 0;
    block.next = i + 1 < blockCount_ ? &descriptors_[i + 1] : nullptr;
  }
  head_ = &descriptors_[0];
  tail_ = &descriptors_[blockCount_ - 1];
}

// The list has no back links, so the caller passes the block's predecessor. With a single block
// there is none and BlockHolding passes null, which the head test catches.
void QTMovieReaderBuffer::MoveToHead(BlockDescriptor* block, BlockDescriptor* previous) {
  if (block == head_) return;
  previous->next = block->next;
  if (block == tail_) tail_ = previous;
  block->next = head_;
  head_ = block;
}

QTMovieReaderBuffer::BlockDescriptor* QTMovieReaderBuffer::BlockHolding(uint64_t blockStart) {
  if (head_->fileOffset == blockStart) return head_;
  BlockDescriptor* previous = head_;
  for (BlockDescriptor* block = head_->next; block != nullptr; previous = block, block = block->next) {
    if (block->fileOffset == blockStart) {
      MoveToHead(block, previous);
      return block;
    }
  }
  // Not cached: the least recently used block takes it.
  BlockDescriptor* victim = tail_;
  BlockDescriptor* beforeVictim = nullptr;
  if (victim != head_) {
    beforeVictim = head_;
    while (beforeVictim->next != victim) beforeVictim = beforeVictim->next;
  }
  // Marked empty before the read, so that a read that throws cannot leave overwritten bytes under
  // an offset that still matches.
  victim->fileOffset = kEmptyBlock;
  victim->validBytes = 0;
  victim->validBytes = file_->ReadAt(victim->bytes, blockSize_, blockStart);
  victim->fileOffset = blockStart;
  MoveToHead(victim, beforeVictim);
  return victim;
}

size_t QTMovieReaderBuffer::ReadAt(uint64_t offset, void* destination, size_t size) {
  if (file_ == nullptr) throw std::invalid_argument(ReaderMessage::kCacheNoFile);
  if (destination == nullptr) throw std::invalid_argument(ReaderMessage::kCacheNoDestination);
  auto* out = static_cast<uint8_t*>(destination);
  size_t copied = 0;
  constexpr uint64_t kLargestOffset = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  while (copied < size) {
    const uint64_t position = offset + copied;
    // Past what a file offset can express: nothing there to read.
    if (position < offset || position > kLargestOffset - blockSize_) break;
    // With 512-byte blocks, 100 bytes at offset 500 take 12 bytes from the block at 0 and 88 from
    // the block at 512.
    const uint64_t blockStart = position - position % blockSize_;
    const BlockDescriptor* block = BlockHolding(blockStart);
    const size_t inBlock = static_cast<size_t>(position - blockStart);
    // The block at the end of the file may be partly filled. Once its valid bytes are used up, the
    // next pass stops here and the shorter count is returned.
    if (inBlock >= block->validBytes) break;
    const size_t take = std::min(block->validBytes - inBlock, size - copied);
    std::memcpy(out + copied, block->bytes + inBlock, take);
    copied += take;
  }
  return copied;
}

}  // namespace HVNQTMovie
