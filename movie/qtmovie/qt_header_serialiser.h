#pragma once
// Writes the movie header to the file in gathered writes: bytes are queued
// straight from the header buffer, generated tables go through a staging
// buffer, and every write but the last ends on a sector boundary.
#include <sys/uio.h>

#include <array>
#include <cstdint>

#include "movie/qtmovie/qt_atom_tree.h"

namespace HVNQTMovie {

class Serialiser final : public QTMovieHeaderSerialiser {
 public:
  static constexpr size_t kMaxPendingWrites = 32;
  static constexpr uint64_t kMaxStagingSize = 8192;

  // Takes a staging buffer for `generated_bytes` of table output (none when 0).
  Serialiser(kestrix::platform::File& file, uint64_t offset, uint64_t sector_size, HeaderAllocator& allocator,
             uint64_t generated_bytes);
  ~Serialiser() override;

  void GetWriteBuffer(size_t minimum, uint8_t** buffer, size_t* available) override;
  void AddWrite(const uint8_t* data, size_t length) override;

  // Queues zeros up to the next sector boundary.
  void PadToSector(const uint8_t* zero_buffer, size_t zero_buffer_size);
  // Writes everything still pending.
  void Finish() { Flush(true); }
  uint64_t BytesQueued() const { return bytes_queued_; }

 private:
  void Flush(bool final);
  bool InStaging(const uint8_t* p) const { return staging_ && p >= staging_ && p < staging_ + staging_capacity_; }

  kestrix::platform::File& file_;
  uint64_t offset_;
  uint64_t sector_size_;
  HeaderAllocator& allocator_;
  std::array<iovec, kMaxPendingWrites> pending_{};
  size_t pending_count_ = 0;
  uint64_t pending_total_ = 0;
  uint64_t bytes_queued_ = 0;
  uint8_t* staging_ = nullptr;
  uint64_t staging_capacity_ = 0;
  uint64_t staging_used_ = 0;
};

}  // namespace HVNQTMovie
