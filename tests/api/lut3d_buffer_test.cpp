// The lattice buffer behind post 3D LUT objects: exact length kept, page
// rounding only for the allocation, tail zeroed, oversize refused.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "api/lut3d_buffer.h"
#include "api/lut_messages.h"
#include "platform/memory.h"
#include "sidecar/lut3d_data.h"

namespace kestrix::api {
namespace {

TEST(Lut3DBuffer, KeepsTheExactLengthAndZeroesThePageTail) {
  // 17 * 17 * 17 entries of 12 bytes make 58,956. With pages of 4096 bytes the allocation is
  // 61,440, which leaves a tail of 2,484 bytes that must be zero. The fill value 0xAB is not zero,
  // so lattice data spilling into the tail would be seen.
  const std::uint64_t bytes = Lut3DDataBytes(17);  // 58,956
  std::vector<std::uint8_t> lattice(bytes, 0xAB);
  Lut3DBuffer* buffer = Lut3DBuffer::FromBytes(lattice.data(), lattice.size());
  EXPECT_EQ(buffer->DataBytes(), 58956u);
  EXPECT_EQ(buffer->SizeBytes(), platform::RoundUpToPage(58956));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->Data()) % platform::PageSize(), 0u);
  const auto* data = static_cast<const std::uint8_t*>(buffer->Data());
  EXPECT_EQ(std::memcmp(data, lattice.data(), bytes), 0);
  for (std::uint64_t i = bytes; i < buffer->SizeBytes(); ++i) ASSERT_EQ(data[i], 0) << i;
  buffer->AddRef();
  buffer->Release();
  // FromBytes returns a reference owned by the caller, and this call gives it back; the pair
  // before it must leave the buffer alive.
  buffer->Release();
}

TEST(Lut3DBuffer, MoreBytesThanTheLargestLatticeAreRefused) {
  try {
    // The null source shows that the length is judged before any byte is copied.
    Lut3DBuffer::FromBytes(nullptr, Lut3DDataBytes(kLut3DMaxSize) + 1);
    FAIL() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), LutMessage::kMalformed);
  }
  Lut3DBuffer* empty = Lut3DBuffer::FromBytes(nullptr, 0);
  EXPECT_EQ(empty->DataBytes(), 0u);
  EXPECT_EQ(empty->SizeBytes(), 0u);
  empty->Release();
}

}  // namespace
}  // namespace kestrix::api
