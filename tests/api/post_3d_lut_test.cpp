// Post 3D LUT objects: lattice sizes, exact lengths, VARIANT forms and the
// GPU copies made once per (context, command queue).
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "api/lut_messages.h"
#include "api/post_3d_lut.h"
#include "api/variant_shapes.h"
#include "support/fake_clip_codec.h"
#include "platform/memory.h"
#include "sidecar/lut3d_data.h"

namespace kestrix::api::test {
namespace {

// Builds size^3 x 12 bytes, three floats per entry, all set to 7. The tests that use it look at
// lengths and copies, not at the colours.
std::vector<std::uint8_t> Lattice(std::uint32_t size) { return std::vector<std::uint8_t>(Lut3DDataBytes(size), 7); }

TEST(Post3DLUT, LatticeSizesOutsideTwoTo255AndWrongLengthsAreMalformed) {
  FakeClipCodec codec;
  // Both ends of the accepted range and one size between them. The largest needs 255^3 x 12 =
  // 198,976,500 bytes.
  for (std::uint32_t size : {2u, 33u, 255u}) {
    const auto bytes = Lattice(size);
    ComRef<Post3DLUT> lut = Post3DLUT::FromBytes(codec, "n", "t", size, bytes.data(), bytes.size());
    std::uint32_t points = 0;
    EXPECT_EQ(lut->GetSize(&points), S_OK);
    EXPECT_EQ(points, size);
  }
  struct Case {
    std::uint32_t size;
    std::uint64_t bytes;
  };
  // 2048^3 x 12 wraps to 0 in 32 bits: an empty lattice must not pass for it.
  const Case refused[] = {{1, 12}, {1, 0}, {256, 0}, {2048, 0}, {32, Lut3DDataBytes(33)}, {2, Lut3DDataBytes(2) - 4}};
  // Size 1 is refused even with its matching 12 bytes, so the range is checked apart from the
  // length. Size 32 comes with too many bytes, and size 2 with 92 where 96 are needed.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.size);
    std::vector<std::uint8_t> bytes(c.bytes);
    try {
      Post3DLUT::FromBytes(codec, "n", "t", c.size, bytes.data(), bytes.size());
      // Records the failure without throwing, so the catch below does not see it and the remaining
      // cases still run.
      ADD_FAILURE() << "built";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), LutMessage::kMalformed);
    }
  }
}

TEST(Post3DLUT, ASharedLatticeMustHoldExactlyNCubedEntries) {
  FakeClipCodec codec;
  // A float array a few entries short of 17^3 x 3 still rounds to the same
  // pages: it is refused, not read with an uninitialised tail.
  std::vector<float> floats(Lut3DEntryCount(17) * 3 - 5, 0.5f);
  VARIANT array;
  SetVariantFloat32Array(&array, floats.data(), floats.size());
  Lut3DBuffer* shortLattice = Lut3DBufferFromFloatVariant(&array);
  // Establishes the premise: 14734 floats are 58936 bytes and the full lattice is 58956, yet with
  // 4096-byte pages both round to 61440. A check on the rounded size could not tell them apart.
  EXPECT_EQ(platform::RoundUpToPage(shortLattice->DataBytes()), platform::RoundUpToPage(Lut3DDataBytes(17)));
  EXPECT_THROW(Post3DLUT::SharingBuffer(codec, "n", "t", 17, shortLattice), std::runtime_error);
  // A refused lattice still belongs to the caller, who releases the reference it got from
  // Lut3DBufferFromFloatVariant().
  shortLattice->Release();
  VariantClear(&array);

  floats.resize(Lut3DEntryCount(17) * 3);
  SetVariantFloat32Array(&array, floats.data(), floats.size());
  Lut3DBuffer* lattice = Lut3DBufferFromFloatVariant(&array);
  ComRef<Post3DLUT> lut = Post3DLUT::SharingBuffer(codec, "n", "t", 17, lattice);
  // The test gives up its reference while the LUT is still in use, so the LUT has to hold one of
  // its own for the calls that follow.
  lattice->Release();
  std::uint64_t bytes = 0;
  EXPECT_EQ(lut->GetResourceSizeBytes(&bytes), S_OK);
  // The reported size is the page-rounded allocation, not the 17^3 x 12 = 58956 bytes of data.
  EXPECT_EQ(bytes, platform::RoundUpToPage(58956));
  if (platform::PageSize() == 4096) {
    EXPECT_EQ(bytes, 61440u);
  }
  VariantClear(&array);

  VARIANT wrong;
  SetVariantU16(&wrong, 3);
  // An integer VARIANT owns no memory, so it can be overwritten below without being cleared. The
  // byte array is as long as one lattice entry, but its elements are not floats, and it is refused
  // as well.
  EXPECT_THROW(Lut3DBufferFromFloatVariant(&wrong), std::runtime_error);
  const std::uint8_t raw[12] = {};
  SetVariantBytes(&wrong, raw, sizeof raw);
  EXPECT_THROW(Lut3DBufferFromFloatVariant(&wrong), std::runtime_error);
  VariantClear(&wrong);
}

TEST(Post3DLUT, VariantFormsCarryTheLattice) {
  FakeClipCodec codec;
  std::vector<float> floats(Lut3DEntryCount(2) * 3);
  // Multiples of 0.125 are exact in binary floating point, so the values can be compared with ==
  // later. A lattice of size 2 has 8 x 3 = 24 floats, or 96 bytes.
  for (std::size_t i = 0; i < floats.size(); ++i) floats[i] = float(i) * 0.125f;
  ComRef<Post3DLUT> lut = Post3DLUT::FromBytes(codec, "name", "title", 2, floats.data(), floats.size() * 4);
  VARIANT data, bytes, size;
  ASSERT_EQ(lut->DataToVariant(&data), S_OK);
  ASSERT_EQ(lut->DataToByteVariant(&bytes), S_OK);
  ASSERT_EQ(lut->SizeToVariant(&size), S_OK);
  EXPECT_EQ(data.vt, VT_SAFEARRAY);
  EXPECT_EQ(data.parray->rgsabound[0].cElements, 24u);
  EXPECT_EQ(bytes.parray->rgsabound[0].cElements, 96u);
  EXPECT_EQ(static_cast<const float*>(data.parray->pvData)[23], 23 * 0.125f);
  EXPECT_EQ(size.vt, VT_UI2);
  EXPECT_EQ(size.uiVal, 2);
  // The two array forms own their SAFEARRAY and must be cleared; size holds a plain VT_UI2 and has
  // nothing to free.
  VariantClear(&data);
  VariantClear(&bytes);
  EXPECT_EQ(lut->DataToVariant(nullptr), E_POINTER);
  void* cpu = nullptr;
  EXPECT_EQ(lut->GetResourceCPU(&cpu), S_OK);
  EXPECT_EQ(static_cast<const float*>(cpu)[1], 0.125f);
}

TEST(Post3DLUT, GpuCopiesAreMadeOncePerQueueAndAllGivenBack) {
  FakeClipCodec codec;
  const auto bytes = Lattice(5);
  {
    // The inner scope ends the LUT's life before the codec's, so the checks after it can count
    // what the destructor gave back.
    ComRef<Post3DLUT> lut = Post3DLUT::FromBytes(codec, "n", "t", 5, bytes.data(), bytes.size());
    KestrixResourceType type{};
    void* first = nullptr;
    void* again = nullptr;
    void* other = nullptr;
    // Small integers cast to pointers stand for the context and the queue; the test needs them
    // only as distinct keys.
    EXPECT_EQ(lut->GetResourceGPU(reinterpret_cast<void*>(1), reinterpret_cast<void*>(2), &type, &first), S_OK);
    EXPECT_EQ(type, kestrixResourceTypeBufferOpenCL);
    EXPECT_EQ(lut->GetResourceGPU(reinterpret_cast<void*>(1), reinterpret_cast<void*>(2), &type, &again), S_OK);
    EXPECT_EQ(first, again);
    // Still 2 after the second call, which found the first copy. Only one buffer is live, since
    // the staging buffer goes back once the upload is done.
    EXPECT_EQ(codec.allocations, 2);  // the copy and its staging buffer
    EXPECT_EQ(codec.live.size(), 1u);

    // Many threads asking for one new key: one copy.
    std::vector<std::thread> threads;
    // Sized before the threads start, so the elements never move; each thread writes its own slot,
    // and they are read only after the joins.
    std::vector<void*> answers(8);
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, i] {
        lut->GetResourceGPU(reinterpret_cast<void*>(3), nullptr, &type, &answers[i]);
      });
    }
    for (auto& thread : threads) thread.join();
    for (void* answer : answers) EXPECT_EQ(answer, answers[0]);
    // One copy for key (1, 2) and one for key (3, null), with no spares left by threads that lost
    // the race.
    EXPECT_EQ(codec.live.size(), 2u);

    // A failed upload stores nothing and gives both buffers back.
    codec.copiesSucceed = false;
    EXPECT_EQ(lut->GetResourceGPU(reinterpret_cast<void*>(4), nullptr, &type, &other), E_FAIL);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(codec.live.size(), 2u);
    codec.copiesSucceed = true;
    // Lets the first of the two buffers be allocated and the second fail. The live count below
    // shows that the first one was given back.
    codec.allocationsLeft = 1;
    EXPECT_EQ(lut->GetResourceGPU(reinterpret_cast<void*>(5), nullptr, &type, &other), E_OUTOFMEMORY);
    EXPECT_EQ(codec.live.size(), 2u);
    codec.allocationsLeft = 1 << 30;
    // Key 4 failed earlier and succeeds now, so a failure is not remembered for its key.
    EXPECT_EQ(lut->GetResourceGPU(reinterpret_cast<void*>(4), nullptr, &type, &other), S_OK);
    EXPECT_NE(other, nullptr);

    codec.cpuPipeline = true;
    // Refused although a copy for this key exists: the pipeline is checked before the stored
    // copies. The next call, with a null type pointer, shows that arguments are checked before the
    // pipeline.
    EXPECT_EQ(lut->GetResourceGPU(reinterpret_cast<void*>(1), reinterpret_cast<void*>(2), &type, &first), E_UNEXPECTED);
    EXPECT_EQ(lut->GetResourceGPU(nullptr, nullptr, nullptr, &first), E_POINTER);
  }
  EXPECT_TRUE(codec.live.empty());  // destruction gave every copy back
  // The LUT's own hold on the codec has ended as well, which leaves the single reference that
  // remains outside it.
  EXPECT_EQ(codec.codec.refs, 1u);
}

}  // namespace
}  // namespace kestrix::api::test
