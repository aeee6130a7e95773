/*
 * Queues pieces of memory as iovec entries and writes them in order with gathered writes. AddWrite
 * joins neighbouring pieces and flushes when the queue is full; Flush may keep the last bytes
 * queued for the next write, so Finish has to be called to get everything out. Queued memory is
 * not copied and must stay unchanged until it is written.
 */
#include "movie/qtmovie/qt_header_serialiser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/file.h"

namespace HVNQTMovie {

// A sector size of 0 becomes 1, which turns off both holding back and padding, since any position
// modulo 1 is 0.
Serialiser::Serialiser(kestrix::platform::File& file, uint64_t offset, uint64_t sector_size,
                       HeaderAllocator& allocator, uint64_t generated_bytes)
    : file_(file), offset_(offset), sector_size_(sector_size ? sector_size : 1), allocator_(allocator) {
  if (generated_bytes > 0) {
    const uint64_t wanted = generated_bytes + 128;
    staging_ = static_cast<uint8_t*>(allocator_.Allocate(std::min(wanted, kMaxStagingSize), wanted,
                                                         &staging_capacity_));
    if (!staging_) throw std::bad_alloc();
  }
}

Serialiser::~Serialiser() {
  if (staging_) allocator_.Free(staging_);
}

// Space is handed out but not reserved: staging_used_ moves on when AddWrite gets the bytes. So a
// caller must queue what it filled before asking again, and must drop older pointers, because a
// flush reuses the buffer.
void Serialiser::GetWriteBuffer(size_t minimum, uint8_t** buffer, size_t* available) {
  if (staging_capacity_ - staging_used_ < minimum) Flush(false);
  if (!staging_ || staging_capacity_ - staging_used_ < minimum) throw std::bad_alloc();
  *buffer = staging_ + staging_used_;
  *available = size_t(staging_capacity_ - staging_used_);
}

void Serialiser::AddWrite(const uint8_t* data, size_t length) {
  if (length == 0) return;
  bytes_queued_ += length;
  pending_total_ += length;
  if (InStaging(data)) staging_used_ = std::max<uint64_t>(staging_used_, uint64_t(data + length - staging_));
  if (pending_count_ > 0) {
    iovec& last = pending_[pending_count_ - 1];
    // Pieces that touch in memory become one entry, so a table staged in many small steps can use
    // a single slot.
    if (static_cast<const uint8_t*>(last.iov_base) + last.iov_len == data) {
      last.iov_len += length;
      return;
    }
  }
  pending_[pending_count_++] = iovec{const_cast<uint8_t*>(data), length};
  if (pending_count_ == kMaxPendingWrites) Flush(false);
}

void Serialiser::PadToSector(const uint8_t* zero_buffer, size_t zero_buffer_size) {
  const uint64_t r = (offset_ + pending_total_) % sector_size_;
  if (r == 0) return;
  const uint64_t pad = sector_size_ - r;
  // With 4096-byte sectors and a position of 5000, the remainder is 904 and the pad 3192 bytes.
  if (pad > zero_buffer_size) throw std::logic_error("Zero buffer shorter than a sector");
  AddWrite(zero_buffer, size_t(pad));
}

void Serialiser::Flush(bool final) {
  if (pending_count_ == 0) return;
  // Unless this is the last write, hold back the bytes after the last sector
  // boundary so that the next write starts on one.
  uint64_t keep = 0;
  if (!final) {
    keep = (offset_ + pending_total_) % sector_size_;
    // Holding back must not cut into the first entry; if it would, the whole queue goes out.
    // Either way at least one slot becomes free, which AddWrite needs after a flush at the full
    // count.
    if (keep > pending_total_ - pending_[0].iov_len) keep = 0;
  }
  const uint64_t write_total = pending_total_ - keep;

  std::array<iovec, kMaxPendingWrites> to_write{};
  std::array<iovec, kMaxPendingWrites> tail{};
  size_t write_count = 0;
  size_t tail_count = 0;
  uint64_t position = 0;
  for (size_t i = 0; i < pending_count_; ++i) {
    iovec entry = pending_[i];
    if (position >= write_total) {
      tail[tail_count++] = entry;
    } else if (position + entry.iov_len <= write_total) {
      to_write[write_count++] = entry;
    } else {
      // The boundary falls inside this entry. From offset 0 with 512-byte sectors, entries of 1000
      // and 300 bytes give 1024 to write: the second is split into 24 bytes now and 276 kept.
      const size_t head = size_t(write_total - position);
      to_write[write_count++] = iovec{entry.iov_base, head};
      tail[tail_count++] = iovec{static_cast<uint8_t*>(entry.iov_base) + head, entry.iov_len - head};
    }
    position += entry.iov_len;
  }

  file_.WriteAtGathered(std::span<const iovec>(to_write.data(), write_count), offset_);
  offset_ += write_total;

  // Held-back bytes that live in the staging buffer move to its start.
  staging_used_ = 0;
  for (size_t i = 0; i < tail_count; ++i) {
    uint8_t* base = static_cast<uint8_t*>(tail[i].iov_base);
    if (InStaging(base)) {
      // Source and target can overlap, hence memmove. The entry is then pointed at the moved
      // bytes; held-back bytes outside staging stay where they are.
      std::memmove(staging_ + staging_used_, base, tail[i].iov_len);
      tail[i].iov_base = staging_ + staging_used_;
      staging_used_ += tail[i].iov_len;
    }
  }
  pending_ = tail;
  pending_count_ = tail_count;
  pending_total_ = keep;
}

}  // namespace HVNQTMovie
