/*
 * Checks the platform layer on the machine the tests run on: page-aligned memory, the clock,
 * processor features and dynamic libraries. Detected values are compared with each other or with
 * what the system reports, as they differ between hosts. The clock and feature overrides outlast
 * the call that sets them, so the tests that set one clear it with std::nullopt before they end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include <unistd.h>

#include "platform/clock.h"
#include "platform/cpu_features.h"
#include "platform/dynamic_library.h"
#include "platform/memory.h"

namespace kestrix::platform {
namespace {

TEST(MemoryTest, PageAlignedAllocation) {
  const size_t page = PageSize();
  ASSERT_GE(page, 4096u);
  // Only a power of two shares no bit with its predecessor: 4096 & 4095 is 0.
  ASSERT_EQ(page & (page - 1), 0u);
  EXPECT_EQ(RoundUpToPage(1), page);
  EXPECT_EQ(RoundUpToPage(page), page);
  EXPECT_EQ(RoundUpToPage(page + 1), 2 * page);
  EXPECT_THROW(RoundUpToPage(SIZE_MAX), std::bad_alloc);

  PageAlignedPtr<uint8_t> block(static_cast<uint8_t*>(AllocatePageAligned(page + 5)));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % page, 0u);
  std::memset(block.get(), 0xA5, 2 * page);  // the whole rounded size is usable

  // A large block sits on a huge-page boundary, rounded up to whole huge pages.
  PageAlignedPtr<uint8_t> large(static_cast<uint8_t*>(AllocatePageAligned(kLargeBlockBytes + 5)));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(large.get()) % kHugePageBytes, 0u);
  std::memset(large.get(), 0x5A, kLargeBlockBytes + kHugePageBytes);
  // Rounding to plain pages still fits here: with 4096-byte pages, 2^64 - 8193 becomes 2^64 -
  // 8192. The throw must therefore come from a later step, such as rounding to huge pages.
  EXPECT_THROW(AllocatePageAligned(SIZE_MAX - 2 * page), std::bad_alloc);
}

TEST(ClockTest, CountsFrom1904AndCanBePinned) {
  // 2026-01-01 is 3,849,984,000 seconds after 1904-01-01.
  EXPECT_GT(SecondsSince1904(), 3849984000u);
  SetClockOverride(12345);
  EXPECT_EQ(SecondsSince1904(), 12345u);
  SetClockOverride(std::nullopt);
  EXPECT_GT(SecondsSince1904(), 3849984000u);
}

TEST(CpuFeaturesTest, OverrideReplacesDetection) {
  const CpuFeatures detected = DetectCpuFeatures();
  EXPECT_EQ(CurrentCpuFeatures(), detected);
  if (detected.avx2) {
    EXPECT_TRUE(detected.avx);
  }
  if (detected.avx) {
    EXPECT_TRUE(detected.sse41);
  }

  SetCpuFeaturesOverride(CpuFeatures{.sse41 = false});
  EXPECT_FALSE(CurrentCpuFeatures().sse41);
  SetCpuFeaturesOverride(CpuFeatures{.sse41 = true, .avx = true, .avx2 = false});
  EXPECT_TRUE(CurrentCpuFeatures().avx);
  EXPECT_FALSE(CurrentCpuFeatures().avx2);
  SetCpuFeaturesOverride(std::nullopt);
  EXPECT_EQ(CurrentCpuFeatures(), detected);
}

TEST(CpuFeaturesTest, LogicalProcessorCountIsTheOnlineCount) {
  EXPECT_EQ(LogicalProcessorCount(), static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_GE(LogicalProcessorCount(), 1u);
}

TEST(DynamicLibraryTest, ModulePathAndSymbols) {
  const std::string path = ModulePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  // The + 1 keeps the final slash: "/usr/bin/app" gives "/usr/bin/".
  EXPECT_EQ(ModuleDirectory(), path.substr(0, path.find_last_of('/') + 1));

  EXPECT_EQ(LoadLibrary("/nonexistent/libnothing.so"), nullptr);
  LibraryHandle libc = LoadLibrary("libc.so.6");
  ASSERT_NE(libc, nullptr);
  EXPECT_NE(FindSymbol(libc, "strlen"), nullptr);
  EXPECT_EQ(FindSymbol(libc, "no_such_symbol_here"), nullptr);
  FreeLibrary(libc);
  // In glibc a null handle is RTLD_DEFAULT, with which dlsym would find strlen, so null has to be
  // answered before any such call.
  EXPECT_EQ(FindSymbol(nullptr, "strlen"), nullptr);
}

}  // namespace
}  // namespace kestrix::platform
