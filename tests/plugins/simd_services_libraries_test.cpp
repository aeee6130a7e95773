// The registry with the real VektaneAVX and VektaneAVX2 libraries, linked
// into a folder per case, on this processor and under the processor-feature
// override; and what the libraries' services objects answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "isa/kernel_selection.h"
#include "isa/sse41_services.h"
#include "jobs/frame_processing_constants.h"
#include "jobs/plugins/simd_services_registry.h"
#include "movie/frame_header.h"
#include "platform/cpu_features.h"
#include "support/elf_symbol.h"
#include "support/temp_directory.h"
#include "support/under_debugger.h"
#include "support/with_uprobes.h"
#include "support/without_proc.h"

// Only where the configuration builds the libraries (KX_BUILD_AVX_LIBRARIES).
#if defined(KX_VEKTANE_AVX)

namespace kestrix::test {
namespace {

bool HasAvx2() { return platform::DetectCpuFeatures().avx2; }

// Restores the detected features when the test ends.
struct CpuOverride {
  explicit CpuOverride(platform::CpuFeatures features) { platform::SetCpuFeaturesOverride(features); }
  ~CpuOverride() { platform::SetCpuFeaturesOverride(std::nullopt); }
};

enum class File { kAbsent, kReal, kWithoutEntry };

// A folder with the two library names standing for the real libraries, for
// a library without "GetVektane" (the COM run time), or for nothing.
struct LibraryFolder {
  TempDirectory directory;
  LibraryFolder(File avx, File avx2) {
    Place(avx, KX_VEKTANE_AVX, "VektaneAVX.so");
    Place(avx2, KX_VEKTANE_AVX2, "VektaneAVX2.so");
  }
  void Place(File file, const char* real, const char* name) {
    if (file == File::kAbsent) return;
    std::filesystem::create_symlink(file == File::kReal ? real : KX_COM_LIBRARY, directory.path() / name);
  }
  std::string path() const { return directory.path().string() + "/"; }
};

std::vector<std::string> Names(SimdServicesRegistry& r) {
  std::vector<std::string> names;
  for (std::uint64_t i = 0; i < r.GetDeviceCount(); ++i) names.push_back(r.GetDeviceName(i));
  return names;
}

std::vector<std::uint32_t> Sets(SimdServicesRegistry& r) {
  std::vector<std::uint32_t> sets;
  for (std::uint64_t i = 0; i < r.GetDeviceCount(); ++i) sets.push_back(r.GetDeviceInstructionSet(i));
  return sets;
}

constexpr platform::CpuFeatures kSse41{true, false, false};
constexpr platform::CpuFeatures kAvx{true, true, false};
constexpr platform::CpuFeatures kAvx2{true, true, true};

TEST(SimdServicesLibraries, LoadedByProcessorAndFolder) {
  if (!HasAvx2()) GTEST_SKIP() << "the processor has no AVX2";
  struct Case {
    const char* name;
    platform::CpuFeatures cpu;
    File avx, avx2;
    bool loaded;
    std::vector<std::string> devices;
    std::vector<std::uint32_t> sets;
    std::uint64_t best;
  };
  const Case cases[] = {
      {"AVX2 with both", kAvx2, File::kReal, File::kReal, true, {"SSE 4.1", "AVX", "AVX2"},
       {kInstructionSetSSE41, kInstructionSetAVX, kInstructionSetAVX2}, 2},
      {"SSE 4.1 only", kSse41, File::kReal, File::kReal, true, {"SSE 4.1"}, {kInstructionSetSSE41}, 0},
      {"AVX without AVX2", kAvx, File::kReal, File::kReal, true, {"SSE 4.1", "AVX"},
       {kInstructionSetSSE41, kInstructionSetAVX}, 1},
      {"AVX library missing", kAvx2, File::kAbsent, File::kReal, false, {"SSE 4.1"}, {kInstructionSetSSE41}, 0},
      {"AVX2 library missing", kAvx2, File::kReal, File::kAbsent, false, {"SSE 4.1", "AVX"},
       {kInstructionSetSSE41, kInstructionSetAVX}, 0},
      {"AVX entry missing", kAvx2, File::kWithoutEntry, File::kReal, false, {"SSE 4.1"}, {kInstructionSetSSE41}, 0},
      {"AVX2 entry missing", kAvx2, File::kReal, File::kWithoutEntry, false, {"SSE 4.1", "AVX"},
       {kInstructionSetSSE41, kInstructionSetAVX}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CpuOverride cpu(c.cpu);
    LibraryFolder folder(c.avx, c.avx2);
    SimdServicesRegistry registry(&SSE41Services::Instance(), {});
    EXPECT_EQ(registry.LoadLibraries(folder.path()), c.loaded);
    EXPECT_EQ(Names(registry), c.devices);
    EXPECT_EQ(Sets(registry), c.sets);
    EXPECT_EQ(registry.GetDefaultDeviceIndex(), c.best);
    EXPECT_EQ(registry.GetBestInstructionSet(), c.sets[c.best]);
  }
}

TEST(SimdServicesLibraries, OnThisProcessorAvx2IsBestAndEachObjectIsItsLibrarys) {
  if (!HasAvx2()) GTEST_SKIP() << "the processor has no AVX2";
  LibraryFolder folder(File::kReal, File::kReal);
  SimdServicesRegistry registry(&SSE41Services::Instance(), {});
  ASSERT_TRUE(registry.LoadLibraries(folder.path()));
  EXPECT_EQ(registry.GetBestInstructionSet(), kInstructionSetAVX2);
  SimdServices* avx = registry.FindByInstructionSet(kInstructionSetAVX);
  SimdServices* avx2 = registry.FindByInstructionSet(kInstructionSetAVX2);
  ASSERT_NE(avx, nullptr);
  ASSERT_NE(avx2, nullptr);
  EXPECT_NE(avx, avx2);
  EXPECT_EQ(registry.FindKernelInterface(kInstructionSetAVX2), avx2->GetKernelInterface());
  EXPECT_NE(avx2->GetKernelInterface(), nullptr);
  // A second registry (the library unloaded and loaded again) gets the same
  // process-lifetime objects.
  SimdServicesRegistry again(&SSE41Services::Instance(), {});
  ASSERT_TRUE(again.LoadLibraries(folder.path()));
  EXPECT_EQ(again.FindByInstructionSet(kInstructionSetAVX2), avx2);
}

// A chroot, a sandbox or a minimal container may have no /proc: the
// libraries load there as anywhere, and frames get the widest instructions.
TEST(SimdServicesLibraries, Avx2IsBestWhereNoProcIsMounted) {
  if (!HasAvx2()) GTEST_SKIP() << "the processor has no AVX2";
  LibraryFolder folder(File::kReal, File::kReal);
  const WithoutProcOutcome outcome = RunWithoutProc([&] {
    SimdServicesRegistry registry(&SSE41Services::Instance(), {});
    const bool loaded = registry.LoadLibraries(folder.path());
    return loaded && registry.GetBestInstructionSet() == kInstructionSetAVX2 ? 0 : 1;
  });
  if (!outcome.ran) GTEST_SKIP() << "the machine refuses a child without /proc: " << outcome.refusal;
  EXPECT_EQ(outcome.code, 0);
}

// The libraries copied into a folder of their own, so that a probe set on
// their files reaches no other test's.
struct CopiedLibraries {
  TempDirectory directory;
  std::string avx = directory.File("VektaneAVX.so"), avx2 = directory.File("VektaneAVX2.so");
  CopiedLibraries() {
    std::filesystem::copy_file(KX_VEKTANE_AVX, avx);
    std::filesystem::copy_file(KX_VEKTANE_AVX2, avx2);
  }
  std::string path() const { return directory.path().string() + "/"; }
};

// A developer debugs a host with a breakpoint on the libraries' entry: the
// debugger writes it into their code once they are mapped; they load, and
// frames get the widest instructions.
TEST(SimdServicesLibraries, Avx2IsBestUnderADebuggerWithABreakpointOnTheLibrariesEntry) {
  if (!HasAvx2()) GTEST_SKIP() << "the processor has no AVX2";
  CopiedLibraries folder;
  const DebuggerOutcome outcome = RunUnderDebugger("GetVektane", {KX_TEST_LIBRARY_PROBE, "services", folder.path()});
  if (!outcome.ran) GTEST_SKIP() << "no debugger: " << outcome.refusal;
  EXPECT_NE(outcome.output.find("best " + std::to_string(kInstructionSetAVX2)), std::string::npos) << outcome.output;
  EXPECT_EQ(outcome.hits, 2) << outcome.output;  // once in each library
}

// An engineer traces a render node with a probe on the libraries' entry:
// the kernel writes a breakpoint into each process's copy of the code.
TEST(SimdServicesLibraries, Avx2IsBestWithATracersProbeOnTheLibrariesEntry) {
  if (!HasAvx2()) GTEST_SKIP() << "the processor has no AVX2";
  CopiedLibraries folder;
  std::vector<Uprobe> probes;
  for (const std::string& library : {folder.avx, folder.avx2}) {
    const auto offset = SymbolFileOffset(library, "GetVektane");
    ASSERT_TRUE(offset.has_value()) << library;
    probes.push_back({library, *offset});
  }
  const UprobeOutcome outcome = RunWithUprobes(probes, [&] {
    SimdServicesRegistry registry(&SSE41Services::Instance(), {});
    registry.LoadLibraries(folder.path());
    return registry.GetBestInstructionSet() == kInstructionSetAVX2 ? 0 : 1;
  });
  if (!outcome.ran) GTEST_SKIP() << "no user-space probe here: " << outcome.refusal;
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.hits, (std::vector<std::uint64_t>{1, 1}));
}

// Every selector of the AVX and AVX2 objects answers where the built-in
// object does, and with a kernel of its own library.
TEST(SimdServicesLibraries, SelectorsAnswerWhereTheBuiltInObjectDoes) {
  if (!HasAvx2()) GTEST_SKIP() << "the processor has no AVX2";
  LibraryFolder folder(File::kReal, File::kReal);
  SimdServicesRegistry registry(&SSE41Services::Instance(), {});
  ASSERT_TRUE(registry.LoadLibraries(folder.path()));
  SimdServices& sse41 = SSE41Services::Instance();
  for (std::uint32_t set : {kInstructionSetAVX, kInstructionSetAVX2}) {
    SimdServices& wide = *registry.FindByInstructionSet(set);
    EXPECT_NE(wide.GetColumnDeblockKernel(), nullptr);
    EXPECT_NE(wide.GetColumnDeblockKernel(), sse41.GetColumnDeblockKernel());
    int rowKernels = 0, tileDecoders = 0;
    auto constants = std::make_unique<FrameProcessingConstants>();
    const std::uint32_t formats[] = {0x72676261, 0x62677261, 0x3136696c, 0x3136616c, 0x31366c61,
                                     0x3136706c, 0x66333273, 0x66333270, 0x66333261, 0x12345678};
    for (std::uint32_t flags = 0; flags < kRowKernelFlagCount; ++flags) {
      constants->highlightRecovery = flags & kRowKernelHighlightRecovery ? 1 : 0;
      constants->desaturation = flags & kRowKernelSaturation ? 0.5f : 0.0f;
      constants->gamutCompression = flags & kRowKernelSatComp ? 1 : 0;
      constants->chromaBlend = flags & kRowKernelChromaBlend ? 1 : 0;
      const uint8_t flip = flags & kRowKernelFlip ? 1 : 0;
      const uint32_t lut = flags & kRowKernelLut3D ? 17 : 0;
      const int32_t scale = flags & kRowKernelScaled ? 2 : 0;
      for (std::uint32_t mode = 0; mode < 4; ++mode) {
        for (std::uint32_t format : formats) {
          const RowKernel mine = wide.SelectRowKernel(mode, format, scale, constants.get(), flip, lut);
          const RowKernel builtin = sse41.SelectRowKernel(mode, format, scale, constants.get(), flip, lut);
          ASSERT_EQ(mine == nullptr, builtin == nullptr) << flags << " " << mode << " " << format;
          if (mine) {
            EXPECT_NE(mine, builtin);
          }
          rowKernels += mine != nullptr;
        }
      }
    }
    EXPECT_EQ(rowKernels, 128 * 4 * 9);
    for (uint16_t deblock = 0; deblock < 3; ++deblock) {
      for (uint8_t mode = 0; mode < 4; ++mode) {
        FrameHeader header{};
        header.codingMode = static_cast<CodingMode>(mode);
        header.flags = static_cast<uint16_t>(deblock << 1);
        for (int32_t scale = -1; scale <= 4; ++scale) {
          for (uint8_t jobFlags : {uint8_t{15}, uint8_t{1}, uint8_t{241}, uint8_t{7}}) {
            const TileDecode mine = wide.SelectTileDecoder(jobFlags, scale, &header);
            const TileDecode builtin = sse41.SelectTileDecoder(jobFlags, scale, &header);
            ASSERT_EQ(mine == nullptr, builtin == nullptr);
            // Only the shared skip entry is the same function in every object.
            if (mine && builtin != &TileDecodeSkip) {
              EXPECT_NE(mine, builtin);
            }
            tileDecoders += mine != nullptr;
          }
        }
      }
    }
    EXPECT_EQ(tileDecoders, 3 * 4 * 4 * 4);
  }
}

}  // namespace
}  // namespace kestrix::test

#endif  // KX_VEKTANE_AVX
