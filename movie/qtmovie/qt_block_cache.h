#pragma once
// A small most-recently-used cache of sector-sized file blocks. Every small
// read of the reader (atom headers, table entries, metadata values) goes
// through it, so that walking a sample table touches the file once per block.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file.h"

namespace HVNQTMovie {

class QTMovieReaderBuffer {
 public:
  static constexpr uint32_t kDefaultBlockCount = 16;
  static constexpr uint64_t kEmptyBlock = ~uint64_t{0};

  QTMovieReaderBuffer() = default;
  QTMovieReaderBuffer(const QTMovieReaderBuffer&) = delete;
  QTMovieReaderBuffer& operator=(const QTMovieReaderBuffer&) = delete;

  // Binds the cache to a file and (re)allocates its blocks; every block is
  // left empty.
  void SetUp(const kestrix::platform::File* file, uint32_t blockSize, uint32_t blockCount = kDefaultBlockCount);

  // Copies up to size bytes at offset; fewer only when the file ends first.
  size_t ReadAt(uint64_t offset, void* destination, size_t size);

  uint32_t BlockSize() const { return blockSize_; }
  uint32_t BlockCount() const { return blockCount_; }

 private:
  struct BlockDescriptor {
    uint64_t fileOffset = kEmptyBlock;
    uint8_t* bytes = nullptr;
    size_t validBytes = 0;
    BlockDescriptor* next = nullptr;
  };

  BlockDescriptor* BlockHolding(uint64_t blockStart);
  void MoveToHead(BlockDescriptor* block, BlockDescriptor* previous);

  const kestrix::platform::File* file_ = nullptr;
  uint32_t blockSize_ = 0;
  uint32_t blockCount_ = 0;
  std::unique_ptr<BlockDescriptor[]> descriptors_;
  std::unique_ptr<uint8_t[]> data_;
  BlockDescriptor* head_ = nullptr;
  BlockDescriptor* tail_ = nullptr;
};

}  // namespace HVNQTMovie
