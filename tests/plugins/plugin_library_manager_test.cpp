// The plug-in library manager on instances built here, with a loader seam:
// where it looks for a pipeline's library, what it keeps and frees, and the
// CPU row that is never a file.
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_simd_services.h"
#include "jobs/plugins/plugin_library_manager.h"

namespace kestrix::test {
namespace {

// Static storage lets this object outlive every fixture that holds its address.
NamedSimdServices g_sse41(kInstructionSetSSE41, "SSE 4.1");

// A services object of which only identity matters here.
class NullServices final : public PipelineServices {
 public:
  void* AllocateBuffer(void*, void*, std::uint64_t, std::uint32_t) override { return nullptr; }
  void ReleaseBuffer(void*, void*, void*) override {}
  void Reserved3() override {}
  PipelineDeviceList* GetDeviceList(std::uint32_t, std::uint32_t) override { return nullptr; }
  void* Reserved5() override { return nullptr; }
  void* Reserved6() override { return nullptr; }
  void* Reserved7() override { return nullptr; }
  bool CopyBuffer(void*, void*, void*, std::uint64_t, void*, std::uint64_t, std::uint64_t, bool) override { return false; }
  bool CopyHostToBuffer(void*, void*, const void*, std::uint64_t, void*, std::uint64_t, bool) override { return false; }
  bool CopyBufferToHost(void*, void*, void*, std::uint64_t, void*, std::uint64_t, bool) override { return false; }
  void* Reserved11() override { return nullptr; }
  void Reserved12() override {}
  void* MapToHost(void*, void*, void*, std::uint64_t, std::uint64_t, std::uint32_t) override { return nullptr; }
  void UnmapFromHost(void*, void*, void*, void*, std::uint32_t) override {}
  void* GetHostPointer(void*) override { return nullptr; }
  void Reserved16() override {}
  std::uint32_t GetPreferredResourceFormat() override { return 0; }
  api::TextureHelper* CreateGLTextureHelper(void*, void*, std::uint32_t, std::uint32_t, std::uint32_t) override {
    return nullptr;
  }
  PipelineObject* CreatePipelineObject() override { return nullptr; }
  void Reserved20() override {}
  void Reserved21() override {}
  void Reserved22() override {}
  void Reserved23() override {}
  void Reserved24() override {}
  void Reserved25() override {}
  void Reserved26() override {}
  void Reserved27() override {}
  void Reserved28() override {}
};

NullServices g_cuda;
PipelineServices* GetCuda() { return &g_cuda; }
// Stands for a library that has the entry but offers no object, a different failure from a missing
// entry.
PipelineServices* GetNothing() { return nullptr; }

// Ends in a slash, the form in which the manager reports its folder even though Fixture passes it
// without one.
constexpr const char* kOwn = "/opt/host/lib/";

// Member order matters. The loader functions capture the address of their FakeLibraries, and the
// manager holds the address of builtin, so the libraries come first and the manager last;
// destruction runs in reverse. For the same reason a Fixture must stay where it was built and not
// be copied.
struct Fixture {
  FakeLibraries libs;
  FakeLibraries simdLibs;
  // Reports SSE 4.1 alone, so the built-in services need no AVX library and simdLibs can stay
  // empty.
  BuiltinDecoderServices builtin{&g_sse41, {[] { return platform::CpuFeatures{true, false, false}; }, simdLibs.Functions()}};
  PluginLibraryManager manager{{&builtin, libs.Functions(), "/opt/host/lib"}};
};

// The entry travels as a void*, as a symbol lookup would return it, and must be cast back to this
// same signature before the call. A Library built without this helper has no symbols, which gives
// the missing-entry case.
FakeLibraries::Library WithEntry(PipelineServices* (*entry)()) {
  return {{{"GetServices", reinterpret_cast<void*>(entry)}}};
}

TEST(PluginLibraryManager, SearchOrderEndsInTheCurrentDirectory) {
  Fixture f;
  // Only the last place searched has the library, so the recorded attempts show the complete
  // order.
  f.libs.Add("./KestrixAPI/VelqorCUDA.so", WithEntry(GetCuda));
  EXPECT_EQ(f.manager.GetServices(1), &g_cuda);
  const std::vector<std::string> expected = {
      "/opt/host/lib/VelqorCUDA.so",  // the manager's folder
      "/opt/host/lib/VelqorCUDA.so",  // the library's own folder: the same by default
      "/opt/host/lib/KestrixAPI/VelqorCUDA.so",
      "./KestrixAPI/VelqorCUDA.so",
  };
  EXPECT_EQ(f.libs.attempts, expected);
  EXPECT_TRUE(f.manager.HasLibrary(1));
  // Loaded once: the next request needs no search.
  EXPECT_EQ(f.manager.GetServices(1), &g_cuda);
  EXPECT_EQ(f.libs.attempts.size(), 4u);
}

TEST(PluginLibraryManager, LibrariesWithoutServicesAreFreedAndTheSearchGoesOn) {
  Fixture f;
  // This path is searched twice, as the manager's folder and as the library's own, so it is loaded
  // and freed twice. Together with the other two places that makes the four attempts below.
  f.libs.Add("/opt/host/lib/VelqorCUDA.so", FakeLibraries::Library{});          // no entry
  f.libs.Add("/opt/host/lib/KestrixAPI/VelqorCUDA.so", WithEntry(GetNothing));  // entry gives null
  EXPECT_EQ(f.manager.GetServices(1), nullptr);
  EXPECT_EQ(f.libs.attempts.size(), 4u);
  // A count above 0 would be a leaked library, one below 0 a double free.
  for (const auto& [path, open] : f.libs.open) EXPECT_EQ(open, 0) << path;
  EXPECT_FALSE(f.manager.HasLibrary(1));
}

TEST(PluginLibraryManager, TheCpuRowIsBuiltInAndNeverAFile) {
  Fixture f;
  EXPECT_EQ(f.manager.GetServices(kCpuPipelineRow), &f.builtin);
  EXPECT_TRUE(f.libs.attempts.empty());
  // HasLibrary tells whether a file is loaded, not whether the row has services: the CPU row
  // answers GetServices and still gives false here.
  EXPECT_FALSE(f.manager.HasLibrary(kCpuPipelineRow));
  EXPECT_EQ(f.manager.GetBuiltInServices()->GetBestInstructionSet(), kInstructionSetSSE41);
}

TEST(PluginLibraryManager, FoldersUnloadingAndRows) {
  Fixture f;
  EXPECT_EQ(f.manager.Folder(), kOwn);
  f.libs.Add("/opt/host/lib/VelqorCUDA.so", WithEntry(GetCuda));
  ASSERT_EQ(f.manager.GetServices(1), &g_cuda);
  EXPECT_FALSE(f.manager.SetFolder(""));
  EXPECT_TRUE(f.manager.HasLibrary(1));  // an empty folder keeps what is loaded
  // Backslashes become slashes and a final slash is added. A changed folder also unloads what came
  // from the old one, so services pointers obtained earlier must not be used after this call.
  EXPECT_TRUE(f.manager.SetFolderA("C:\\plug\\ins"));
  EXPECT_EQ(f.manager.Folder(), "C:/plug/ins/");
  EXPECT_FALSE(f.manager.HasLibrary(1));
  EXPECT_EQ(f.libs.open["/opt/host/lib/VelqorCUDA.so"], 0);
  // Rows outside the table, on either side, answer null instead of indexing it.
  for (std::int32_t row : {-1, 6, 1000}) {
    EXPECT_EQ(f.manager.GetServices(row), nullptr);
    EXPECT_EQ(f.manager.GetPipelineName(row), nullptr);
  }
  EXPECT_STREQ(f.manager.GetPipelineName(4), "Reference");
  EXPECT_EQ(f.manager.GetFloat(0), 1.0f);
  EXPECT_EQ(f.manager.GetFloat(1), 1.0f);
  EXPECT_EQ(f.manager.GetFloat(2), 0.0f);
  // Writes to 12 and -1 are dropped and reads there give 0, while 11 below keeps its value: the
  // valid slots run from 0 to 11.
  f.manager.SetFloat(12, 5.0f);
  f.manager.SetFloat(-1, 5.0f);
  EXPECT_EQ(f.manager.GetFloat(12), 0.0f);
  EXPECT_EQ(f.manager.GetFloat(-1), 0.0f);
  f.manager.SetFloat(11, 5.0f);
  EXPECT_EQ(f.manager.GetFloat(11), 5.0f);
}

TEST(PluginLibraryManager, PathHelpers) {
  // The split falls after the last separator of either kind, and the folder part comes back with
  // slashes only.
  EXPECT_EQ(SplitPath("a\\b/c.so"), (std::pair<std::string, std::string>{"a/b/", "c.so"}));
  EXPECT_EQ(SplitPath("c.so"), (std::pair<std::string, std::string>{"", "c.so"}));
  // Empty stays empty: adding a slash would turn "no folder" into the file system root.
  EXPECT_EQ(NormaliseFolder(""), "");
  EXPECT_EQ(NormaliseFolder("x\\y"), "x/y/");
  EXPECT_EQ(NormaliseFolder("/x/"), "/x/");
  EXPECT_EQ(GetModulePath(nullptr), "");
  // GetCuda is linked into the test program, so the module that holds its address is the
  // executable itself. The canonical call resolves the /proc link to the real path for the
  // comparison.
  EXPECT_EQ(GetModulePath(reinterpret_cast<const void*>(&GetCuda)),
            std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(GetModuleFolder(reinterpret_cast<const void*>(&GetCuda)),
            std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/");
  EXPECT_EQ(LoadSharedLibrary("libc.so.6"), nullptr);  // bare names never reach the system search
  EXPECT_EQ(PluginRowOfPipeline(0x63707562u), kCpuPipelineRow);
  // An unknown pipeline gives -1, a row for which GetServices answers null.
  EXPECT_EQ(PluginRowOfPipeline(0), -1);
}

}  // namespace
}  // namespace kestrix::test

namespace kestrix::test {
namespace {

TEST(PluginLibraryManager, TheCpuRowAnswersEvenWhenItsSimdLibrariesAreMissing) {
  FakeLibraries libs, simdLibs;
  // The processor claims AVX and AVX2 but simdLibs has neither library, so resolving the SIMD
  // libraries fails. The manager must still hand out the built-in object, which can work with SSE
  // 4.1.
  BuiltinDecoderServices builtin{&g_sse41, {[] { return platform::CpuFeatures{true, true, true}; }, simdLibs.Functions()}};
  PluginLibraryManager manager{{&builtin, libs.Functions(), kOwn}};
  EXPECT_EQ(manager.GetServices(kCpuPipelineRow), &builtin);
  // One attempt only: once the AVX library fails, AVX2 is not tried. The path also shows that the
  // manager passes its own folder on to the built-in services.
  EXPECT_EQ(simdLibs.attempts, std::vector<std::string>{"/opt/host/lib/VektaneAVX.so"});
  EXPECT_EQ(manager.GetServices(kCpuPipelineRow), &builtin);  // resolved: no second attempt
  EXPECT_EQ(simdLibs.attempts.size(), 1u);
  // Although the CPU row has no file to free, UnloadAll also forgets that its SIMD libraries were
  // resolved.
  manager.UnloadAll();
  EXPECT_EQ(manager.GetServices(kCpuPipelineRow), &builtin);  // a new resolution retries
  EXPECT_EQ(simdLibs.attempts.size(), 2u);
}

}  // namespace
}  // namespace kestrix::test

#include <thread>

namespace kestrix::test {
namespace {

// Four threads ask for the same unloaded row at once, and twenty rounds with a new fixture give
// the race more chances to show. FakeLibraries has no lock of its own, so the manager must let
// only one thread at a time into the loader functions.
TEST(PluginLibraryManagerConcurrency, GetServicesOfOneRowWhileItLoads) {
  for (int round = 0; round < 20; ++round) {
    Fixture f;
    f.libs.Add("/opt/host/lib/VelqorCUDA.so", WithEntry(GetCuda));
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        // Each thread adds at most one, and only if both rows answered correctly, so 4 means that
        // no thread saw a half-loaded row.
        if (f.manager.GetServices(1) == &g_cuda && f.manager.GetServices(kCpuPipelineRow) == &f.builtin) ++found;
      });
    // Joining first makes the plain read of attempts below free of races and keeps the fixture
    // alive while threads use it.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(found.load(), 4);
    EXPECT_EQ(f.libs.attempts.size(), 1u);  // loaded once
  }
}

}  // namespace
}  // namespace kestrix::test
