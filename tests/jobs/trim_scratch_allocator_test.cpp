/*
 * Exercises the buffer handling of TrimScratchAllocator against a CountingBufferSource that
 * records sizes, live buffers and requests and can refuse on demand. A test builds the source
 * first and the allocator over it, so the counts start fresh. Failures surface as
 * std::runtime_error, after which the caller's pointer and capacity must still describe a live
 * buffer. Each test also checks that nothing stays outstanding.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "jobs/trim_scratch_allocator.h"
#include "tests/jobs/counting_buffer_source.h"

namespace kestrix {
namespace {

TEST(TrimScratchAllocatorTest, AllocateGivesAtLeastTheMinimum) {
  struct Case {
    uint64_t minimum, preferred, expected;
  };
  const Case cases[] = {
      {100, ScratchAllocator::kPreferMinimum, 100},
      {100, 400, 400},
      {400, 100, 400},  // a preferred size below the minimum still gives the minimum
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    CountingBufferSource source;
    TrimScratchAllocator allocator(source);
    // Starts at 7, a value no row expects, so an Allocate that leaves the output unset fails even
    // in the 0/0 row.
    uint64_t given = 7;
    void* buffer = allocator.Allocate(c.minimum, c.preferred, &given);
    // Holds for the 0/0 row too: a zero-byte request still yields a non-null buffer.
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(given, c.expected) << c.minimum << " " << c.preferred;
    EXPECT_EQ(source.SizeOf(buffer), c.expected);
    allocator.Free(buffer);
    EXPECT_EQ(source.Outstanding(), 0u);
  }
}

TEST(TrimScratchAllocatorTest, RefusalAndSizesBeyond32BitsThrowWithoutTruncating) {
  CountingBufferSource source;
  TrimScratchAllocator allocator(source);
  uint64_t given = 0;
  try {
    // Cut to 32 bits, 2^32 becomes 0, which the source could satisfy, so truncation would show up
    // as an accepted request.
    allocator.Allocate(uint64_t{1} << 32, ScratchAllocator::kPreferMinimum, &given);
    FAIL() << "a 4 GiB size was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Failed to allocate");
  }
  // The minimum fits here, but the preferred size does not. Narrowed, it would be 16, equal to the
  // minimum, and the error would go unnoticed.
  EXPECT_THROW(allocator.Allocate(16, (uint64_t{1} << 32) + 16, &given), std::runtime_error);
  // Both sizes must be turned down before the source is asked for anything.
  EXPECT_EQ(source.Requests(), 0u);

  source.RefuseNext(1);
  EXPECT_THROW(allocator.Allocate(16, ScratchAllocator::kPreferMinimum, &given), std::runtime_error);
  EXPECT_EQ(source.Outstanding(), 0u);
}

TEST(TrimScratchAllocatorTest, ReallocateKeepsTheSmallerOfCapacityAndNewSize) {
  struct Case {
    uint64_t capacity, newSize;
  };
  for (const Case c : {Case{64, 256}, Case{256, 64}, Case{64, 64}}) {
    CountingBufferSource source;
    TrimScratchAllocator allocator(source);
    uint64_t capacity = 0;
    void* buffer = allocator.Allocate(c.capacity, ScratchAllocator::kPreferMinimum, &capacity);
    // 7 is odd, so the pattern repeats only after 256 bytes. With capacities up to 256, each byte
    // is distinct and a shifted copy cannot pass.
    for (uint64_t i = 0; i < capacity; ++i) static_cast<uint8_t*>(buffer)[i] = static_cast<uint8_t>(i * 7 + 1);
    void* const old = buffer;
    allocator.Reallocate(c.newSize, &buffer, &capacity);
    EXPECT_EQ(capacity, c.newSize);
    EXPECT_EQ(source.SizeOf(buffer), c.newSize);
    // Also applies to 64 to 64: an unchanged size still moves to a new buffer and releases the old
    // one.
    EXPECT_FALSE(source.IsLive(old));
    const uint64_t kept = std::min(c.capacity, c.newSize);
    for (uint64_t i = 0; i < kept; ++i) {
      ASSERT_EQ(static_cast<uint8_t*>(buffer)[i], static_cast<uint8_t>(i * 7 + 1)) << i;
    }
    allocator.Free(buffer);
    EXPECT_EQ(source.Outstanding(), 0u);
  }
}

TEST(TrimScratchAllocatorTest, FailedReallocateKeepsTheOldBuffer) {
  CountingBufferSource source;
  TrimScratchAllocator allocator(source);
  void* buffer = nullptr;
  uint64_t capacity = 0;
  // Unlike realloc, a null buffer is an error and not a first allocation.
  EXPECT_THROW(allocator.Reallocate(32, &buffer, &capacity), std::runtime_error);

  buffer = allocator.Allocate(32, ScratchAllocator::kPreferMinimum, &capacity);
  void* const old = buffer;
  // Covers just the 64-byte request. The 2^33 request after it must fail because of its size.
  source.RefuseNext(1);
  EXPECT_THROW(allocator.Reallocate(64, &buffer, &capacity), std::runtime_error);
  EXPECT_THROW(allocator.Reallocate(uint64_t{1} << 33, &buffer, &capacity), std::runtime_error);
  EXPECT_EQ(buffer, old);
  EXPECT_EQ(capacity, 32u);
  EXPECT_TRUE(source.IsLive(old));
  allocator.Free(buffer);
  EXPECT_EQ(source.Outstanding(), 0u);
}

TEST(TrimScratchAllocatorTest, ReleaseSlotsGiveTheTokenBufferBack) {
  CountingBufferSource source;
  TrimScratchAllocator allocator(source);
  void* video = source.AllocateCpuBuffer(10);
  void* audio = source.AllocateCpuBuffer(20);
  void* gyro = source.AllocateCpuBuffer(30);
  void* accel = source.AllocateCpuBuffer(40);
  allocator.ReleaseVideoSample(reinterpret_cast<uintptr_t>(video));
  allocator.ReleaseAudioSamples(reinterpret_cast<uintptr_t>(audio));
  allocator.ReleaseMotionSamples(0, reinterpret_cast<uintptr_t>(gyro));
  allocator.ReleaseMotionSamples(1, reinterpret_cast<uintptr_t>(accel));
  // Freeing null must change neither count checked below.
  allocator.Free(nullptr);
  EXPECT_EQ(source.Outstanding(), 0u);
  EXPECT_EQ(source.DoubleReleases(), 0u);
}

}  // namespace
}  // namespace kestrix
