/*
 * Checks that DescribeProcessor fills its whole struct in agreement with the feature and count
 * functions, that its feature bytes follow an override, and that its cache table has no gaps.
 */
#include "platform/processor_description.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/cpu_features.h"

namespace kestrix::platform {
namespace {

TEST(ProcessorDescription, CountsAndFeatureBytesAgreeWithTheFeatureSource) {
  ProcessorDescription description;
  // A field left unwritten keeps 0xCC, so the zero checks on the reserved fields and the brand's
  // last byte would fail.
  std::memset(&description, 0xCC, sizeof description);
  DescribeProcessor(&description);
  EXPECT_EQ(description.logicalProcessors, LogicalProcessorCount());
  const CpuFeatures features = CurrentCpuFeatures();
  EXPECT_EQ(description.sse41, features.sse41 ? 1 : 0);
  EXPECT_EQ(description.avx, features.avx ? 1 : 0);
  EXPECT_EQ(description.avx2, features.avx2 ? 1 : 0);
  EXPECT_EQ(description.sse2, 1);  // every x86-64 processor
  EXPECT_EQ(description.reserved0, 0);
  EXPECT_EQ(description.reserved1, 0);
  EXPECT_EQ(description.brand[sizeof description.brand - 1], 0);
  // The vendor text has no terminator: a zero byte anywhere in it fails too.
  for (char c : description.vendor) EXPECT_TRUE(c >= 0x20 && c < 0x7F);
}

TEST(ProcessorDescription, FeatureBytesFollowAnOverride) {
  // The all-false set shows that an override can also hide what the processor has.
  const CpuFeatures overrides[] = {{true, false, false}, {true, true, false}, {true, true, true}, {false, false, false}};
  for (const CpuFeatures& features : overrides) {
    SetCpuFeaturesOverride(features);
    ProcessorDescription description;
    DescribeProcessor(&description);
    EXPECT_EQ(description.sse41, features.sse41 ? 1 : 0);
    EXPECT_EQ(description.avx, features.avx ? 1 : 0);
    EXPECT_EQ(description.avx2, features.avx2 ? 1 : 0);
  }
  // A failed EXPECT does not leave the test, so the override is still lifted for the tests after
  // it.
  SetCpuFeaturesOverride(std::nullopt);
}

TEST(ProcessorDescription, CacheDescriptorsComeFirstAndAreWellFormed) {
  ProcessorDescription description;
  DescribeProcessor(&description);
  // Set at the first empty descriptor: types 1, 0, 2 would fail at the third.
  bool ended = false;
  for (const CacheDescriptor& cache : description.caches) {
    if (cache.type == 0) {
      ended = true;
      EXPECT_EQ(cache.level | cache.lineSize | cache.sizeBytes | cache.sharingThreads, 0u);
      continue;
    }
    EXPECT_FALSE(ended) << "a descriptor after an empty one";
    EXPECT_GE(cache.level, 1u);
    EXPECT_GT(cache.lineSize, 0u);
    EXPECT_EQ(cache.sizeBytes % cache.lineSize, 0u);
    EXPECT_GE(cache.sharingThreads, 1u);
  }
}

}  // namespace
}  // namespace kestrix::platform
