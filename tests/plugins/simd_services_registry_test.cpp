// The SIMD services registry on instances built here: what is registered for
// each processor and set of sibling libraries, in which order, and what the
// device list and the lookup answer.
#include <gtest/gtest.h>

#include "fake_simd_services.h"
#include "jobs/plugins/simd_services_registry.h"

namespace kestrix::test {
namespace {

// The fakes are told apart by address, and their static storage outlives every registry that keeps
// a pointer to them.
NamedSimdServices g_sse41(kInstructionSetSSE41, "SSE 4.1");
NamedSimdServices g_avx(kInstructionSetAVX, "AVX");
NamedSimdServices g_avx2(kInstructionSetAVX2, "AVX2");
SimdServices* GetAvx() { return &g_avx; }
SimdServices* GetAvx2() { return &g_avx2; }
SimdServices* GetNull() { return nullptr; }

constexpr const char* kFolder = "/opt/kestrix/";
// The folder and file name are simply joined, so kFolder needs its final slash. FakeLibraries
// finds a library by its exact path string, so these must equal what the registry builds.
const std::string kAvxPath = std::string(kFolder) + "VektaneAVX.so";
const std::string kAvx2Path = std::string(kFolder) + "VektaneAVX2.so";

FakeLibraries::Library Entry(SimdServices* (*entry)()) {
  return {{{"GetVektane", reinterpret_cast<void*>(entry)}}};
}

// The features are captured by value because the registry keeps the function after this call
// returns. The loader functions refer to libs itself, so a test must declare libs before the
// registry and keep it alive as long.
SimdServicesRegistry MakeRegistry(FakeLibraries& libs, platform::CpuFeatures cpu) {
  return SimdServicesRegistry(&g_sse41, {[cpu] { return cpu; }, libs.Functions()});
}

constexpr platform::CpuFeatures kSse41{true, false, false};
constexpr platform::CpuFeatures kAvx{true, true, false};
constexpr platform::CpuFeatures kAvx2{true, true, true};

std::vector<std::string> Names(SimdServicesRegistry& r) {
  std::vector<std::string> names;
  for (std::uint64_t i = 0; i < r.GetDeviceCount(); ++i) names.push_back(r.GetDeviceName(i));
  return names;
}

TEST(SimdServicesRegistry, LoadingByProcessorAndLibraries) {
  struct Case {
    const char* name;
    platform::CpuFeatures cpu;
    bool avxPresent, avx2Present;
    // True when every library the processor can use was loaded, not when at least one was: SSE 4.1
    // alone needs none and gives true, while AVX2 with only the AVX library gives false.
    bool loaded;
    std::vector<std::string> devices;
    // Index into devices of the default. It moves past 0 only after a complete load: with the AVX2
    // library missing, AVX is registered at index 1 but the default stays 0.
    std::uint64_t best;
  };
  const Case cases[] = {
      {"SSE 4.1 only", kSse41, true, true, true, {"SSE 4.1"}, 0},
      {"AVX2 with both", kAvx2, true, true, true, {"SSE 4.1", "AVX", "AVX2"}, 2},
      {"AVX without its library", kAvx2, false, true, false, {"SSE 4.1"}, 0},
      {"AVX2 library missing", kAvx2, true, false, false, {"SSE 4.1", "AVX"}, 0},
      {"AVX only", kAvx, true, true, true, {"SSE 4.1", "AVX"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLibraries libs;
    if (c.avxPresent) libs.Add(kAvxPath, Entry(GetAvx));
    if (c.avx2Present) libs.Add(kAvx2Path, Entry(GetAvx2));
    SimdServicesRegistry registry = MakeRegistry(libs, c.cpu);
    EXPECT_EQ(registry.LoadLibraries(kFolder), c.loaded);
    EXPECT_EQ(Names(registry), c.devices);
    EXPECT_EQ(registry.GetDefaultDeviceIndex(), c.best);
    if (!c.avxPresent) {
      EXPECT_EQ(libs.attempts, std::vector<std::string>{kAvxPath});  // AVX2 not tried
    }
  }
}

TEST(SimdServicesRegistry, NoSse41LeavesItEmpty) {
  FakeLibraries libs;
  // Without SSE 4.1 not even the built-in object is registered. The default index is then all
  // ones, since 0 would name a real device.
  SimdServicesRegistry registry = MakeRegistry(libs, {false, false, false});
  EXPECT_EQ(registry.GetDeviceCount(), 0u);
  EXPECT_EQ(registry.GetDefaultDeviceIndex(), ~std::uint64_t{0});
  EXPECT_EQ(registry.FindByInstructionSet(kInstructionSetSSE41), nullptr);
}

TEST(SimdServicesRegistry, AnEntryWithoutObjectIsFreedAndRetriedLater) {
  // A null pointer here selects a library with no entry at all, and GetNull one whose entry
  // returns no object. Both must end with the library freed and nothing registered.
  for (auto entry : {static_cast<SimdServices* (*)()>(nullptr), GetNull}) {
    FakeLibraries libs;
    libs.Add(kAvxPath, entry ? Entry(entry) : FakeLibraries::Library{});
    SimdServicesRegistry registry = MakeRegistry(libs, kAvx);
    EXPECT_FALSE(registry.LoadLibraries(kFolder));
    EXPECT_EQ(libs.open[kAvxPath], 0);  // freed again
    // The one device left is the built-in SSE 4.1 object.
    EXPECT_EQ(registry.GetDeviceCount(), 1u);
    EXPECT_FALSE(registry.HasInstructionSet(kInstructionSetAVX));
    EXPECT_FALSE(registry.LoadLibraries(kFolder));
    EXPECT_EQ(libs.attempts.size(), 2u);  // retried on the next resolution
  }
}

TEST(SimdServicesRegistry, ARegisteredLibraryIsNotLoadedAgain) {
  FakeLibraries libs;
  libs.Add(kAvxPath, Entry(GetAvx));
  SimdServicesRegistry registry = MakeRegistry(libs, kAvx2);
  EXPECT_FALSE(registry.LoadLibraries(kFolder));  // AVX2 missing
  // The registry's loader functions look into libs at each call, so a library added now is seen by
  // the next LoadLibraries.
  libs.Add(kAvx2Path, Entry(GetAvx2));
  EXPECT_TRUE(registry.LoadLibraries(kFolder));
  // The first call tries AVX and then AVX2; the second skips AVX, already registered, and tries
  // only AVX2.
  EXPECT_EQ(libs.attempts, (std::vector<std::string>{kAvxPath, kAvx2Path, kAvx2Path}));
  EXPECT_EQ(Names(registry), (std::vector<std::string>{"SSE 4.1", "AVX", "AVX2"}));
  EXPECT_EQ(libs.open[kAvxPath], 1);  // kept loaded
}

TEST(SimdServicesRegistry, DeviceListAndLookup) {
  FakeLibraries libs;
  libs.Add(kAvxPath, Entry(GetAvx));
  libs.Add(kAvx2Path, Entry(GetAvx2));
  SimdServicesRegistry registry = MakeRegistry(libs, kAvx2);
  ASSERT_TRUE(registry.LoadLibraries(kFolder));
  EXPECT_EQ(registry.GetBestInstructionSet(), kInstructionSetAVX2);
  EXPECT_EQ(registry.FindByInstructionSet(kInstructionSetAVX), &g_avx);
  EXPECT_EQ(registry.FindByInstructionSet(kInstructionSetNEON), nullptr);
  EXPECT_FALSE(registry.HasInstructionSet(kInstructionSetNEON));
  EXPECT_EQ(registry.FindKernelInterface(kInstructionSetNEON), nullptr);
  // Three devices take indices 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(registry.GetDeviceName(3), nullptr);
  EXPECT_EQ(registry.GetDeviceInstructionSet(1), kInstructionSetAVX);
  // Both start non-null so that the checks below prove the call wrote null to them, rather than
  // leaving them alone while reporting success.
  void* context = &registry;
  void* queue = &registry;
  EXPECT_TRUE(registry.CreateContextAndCommandQueue(0, &context, &queue));
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(queue, nullptr);
}

}  // namespace
}  // namespace kestrix::test
