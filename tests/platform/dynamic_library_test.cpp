#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/special_files.h"
#include "support/temp_directory.h"
#include "support/without_proc.h"

namespace kestrix::platform {
namespace {

// A library looked for in a folder may be anything there: whatever the name
// holds, the load answers at once, and only a library loads.
TEST(DynamicLibrary, ALibraryNameThatHoldsNoRegularFileLoadsNothingWithoutBlocking) {
  using test::SpecialFile;
  for (const SpecialFile kind : {SpecialFile::Fifo, SpecialFile::Socket, SpecialFile::Folder, SpecialFile::Device}) {
    SCOPED_TRACE(test::SpecialFileName(kind));
    test::TempDirectory dir;
    const std::string path = dir.File("VelqorCUDA.so");
    test::MakeSpecialFile(kind, path);
    LibraryHandle library = nullptr;
    EXPECT_TRUE(test::ReturnsWithin(5.0, [&] { library = LoadLibrary(path); }, {path}));
    EXPECT_EQ(library, nullptr);
    FreeLibrary(library);
  }
  // A library found by the system's search has no folder to look at.
  LibraryHandle system = LoadLibrary("libm.so.6");
  EXPECT_NE(system, nullptr);
  FreeLibrary(system);
}

// A plug-in as it is shipped, with the library it needs beside it (found
// through its RUNPATH, $ORIGIN), in a folder of their own away from where
// they were built.
struct PlugInFolder {
  test::TempDirectory dir;
  std::string plugIn = dir.File("origin_plugin.so");
  std::string beside = dir.File(std::filesystem::path(KX_TEST_BESIDE).filename().string());
  PlugInFolder() {
    std::filesystem::copy_file(KX_TEST_ORIGIN_PLUGIN, plugIn);
    std::filesystem::copy_file(KX_TEST_BESIDE, beside);
  }
};

// What the plug-in's function answers through the library beside it; -1
// when the plug-in does not load.
int PlugInValue(const std::string& path) {
  LibraryHandle library = LoadLibrary(path);
  auto value = reinterpret_cast<int (*)()>(FindSymbol(library, "PluginValue"));
  const int answer = value ? value() : -1;
  FreeLibrary(library);
  return answer;
}

TEST(DynamicLibrary, APlugInFindsTheLibraryBesideItThroughItsOrigin) {
  PlugInFolder folder;
  EXPECT_EQ(PlugInValue(folder.plugIn), 42);
}

// How a plug-in finds its own data files: the file that holds its code.
TEST(DynamicLibrary, TheFileThatHoldsALoadedLibrarysCodeIsTheLibrarysOwnFile) {
  PlugInFolder folder;
  LibraryHandle library = LoadLibrary(folder.beside);
  ASSERT_NE(library, nullptr);
  Dl_info info{};
  ASSERT_NE(::dladdr(FindSymbol(library, "BesideValue"), &info), 0);
  ASSERT_NE(info.dli_fname, nullptr);
  const std::filesystem::path named = info.dli_fname;
  EXPECT_EQ(named.filename(), std::filesystem::path(folder.beside).filename());
  EXPECT_EQ(std::filesystem::weakly_canonical(named.parent_path()), std::filesystem::canonical(folder.dir.path()));
  FreeLibrary(library);
}

// A chroot, a sandbox or a minimal container may have no /proc: a library
// loads there as anywhere.
TEST(DynamicLibrary, APlugInLoadsWhereNoProcIsMounted) {
  PlugInFolder folder;
  const test::WithoutProcOutcome outcome =
      test::RunWithoutProc([&] { return PlugInValue(folder.plugIn) == 42 ? 0 : 1; });
  if (!outcome.ran) GTEST_SKIP() << "the machine refuses a child without /proc: " << outcome.refusal;
  EXPECT_EQ(outcome.code, 0);
}

// The loader answers a name it has loaded before with that library, even
// when the name holds another file by now: the load answers only when the
// name still holds the library's file, and a refused load leaves the
// library loaded for whoever loaded it.
TEST(DynamicLibrary, ANameThatHoldsAnotherFileThanTheLibraryLoadedByItLoadsNothing) {
  const std::filesystem::path system = "/lib/x86_64-linux-gnu/libm.so.6";
  if (!std::filesystem::exists(system)) GTEST_SKIP() << "no system library to copy";
  test::TempDirectory dir;
  const std::string first = dir.File("first.so"), other = dir.File("other.so"), path = dir.File("VelqorCUDA.so");
  std::filesystem::copy_file(system, first);
  std::filesystem::copy_file(KX_TEST_BESIDE, other);
  std::filesystem::create_hard_link(first, path);
  LibraryHandle loaded = LoadLibrary(path);
  ASSERT_NE(loaded, nullptr);
  struct Case {
    const char* name;
    const std::string& file;
    bool loads;
  };
  for (const Case& c : {Case{"another library", other, false}, Case{"the library's own file", first, true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    std::filesystem::create_hard_link(c.file, path);
    LibraryHandle again = LoadLibrary(path);
    EXPECT_EQ(again, c.loads ? loaded : nullptr);
    FreeLibrary(again);
    // Still loaded, by the first load alone.
    void* still = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, loaded);
    if (still) ::dlclose(still);
  }
  EXPECT_NE(FindSymbol(loaded, "cos"), nullptr);
  FreeLibrary(loaded);
}

// The file that loads is the one looked at, or nothing loads. The loader
// answers a name it has loaded before with that library, whatever file the
// name holds by then: with another library swapped in and out at the name,
// a load that answers is the library loaded first, and only while the name
// holds its file.
TEST(DynamicLibrary, ALibrarySwappedForAnotherAfterTheLookLoadsAsLookedAtOrNotAtAll) {
  const std::filesystem::path system = "/lib/x86_64-linux-gnu/libm.so.6";
  if (!std::filesystem::exists(system)) GTEST_SKIP() << "no system library to copy";
  test::TempDirectory dir;
  const std::string first = dir.File("first.so"), other = dir.File("other.so");
  const std::string path = dir.File("VelqorCUDA.so"), next = dir.File("next");
  std::filesystem::copy_file(system, first);
  std::filesystem::copy_file(KX_TEST_BESIDE, other);
  ASSERT_EQ(::link(first.c_str(), path.c_str()), 0);
  LibraryHandle loaded = LoadLibrary(path);
  ASSERT_NE(loaded, nullptr);

  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    for (bool toOther = true; !stop; toOther = !toOther) {
      if (::link((toOther ? other : first).c_str(), next.c_str()) == 0 && ::rename(next.c_str(), path.c_str()) == 0)
        ++swaps;
    }
  });
  while (swaps < 2) std::this_thread::yield();
  // Each file is at the name for some loads, however the two threads are
  // scheduled.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int loads = 0, same = 0, refused = 0, wrong = 0;
  const auto seenBoth = [&] { return same > 0 && refused > 0; };
  for (; wrong == 0 && (loads < 400 || (!seenBoth() && std::chrono::steady_clock::now() < bound)); ++loads) {
    LibraryHandle handle = LoadLibrary(path);
    if (handle == nullptr) {
      ++refused;
    } else if (handle == loaded) {
      ++same;
    } else {
      ++wrong;
    }
    FreeLibrary(handle);
  }
  stop = true;
  swapper.join();
  std::printf("%d loads beside %d swaps: %d the library, %d refused, %d another\n", loads, swaps.load(), same, refused,
              wrong);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(same, 0);
  EXPECT_GT(refused, 0);
  EXPECT_NE(FindSymbol(loaded, "cos"), nullptr);
  FreeLibrary(loaded);
}

// A file loaded twice is one library, and each load is let go on its own.
TEST(DynamicLibrary, TwoLoadsOfOneFileGiveOneLibraryThatStaysUntilBothAreFreed) {
  const std::filesystem::path system = "/lib/x86_64-linux-gnu/libm.so.6";
  if (!std::filesystem::exists(system)) GTEST_SKIP() << "no system library to copy";
  test::TempDirectory dir;
  std::filesystem::copy_file(system, dir.File("a.so"));
  LibraryHandle first = LoadLibrary(dir.File("a.so"));
  ASSERT_NE(first, nullptr);
  std::filesystem::rename(dir.File("a.so"), dir.File("b.so"));
  LibraryHandle second = LoadLibrary(dir.File("b.so"));
  EXPECT_EQ(second, first);
  FreeLibrary(first);
  EXPECT_NE(FindSymbol(second, "cos"), nullptr);
  // Another copy loaded meanwhile is a library of its own.
  std::filesystem::copy_file(system, dir.File("c.so"));
  LibraryHandle third = LoadLibrary(dir.File("c.so"));
  ASSERT_NE(third, nullptr);
  EXPECT_NE(third, first);
  FreeLibrary(second);
  FreeLibrary(third);
  LibraryHandle again = LoadLibrary(dir.File("c.so"));
  EXPECT_NE(again, nullptr);
  FreeLibrary(again);
}

}  // namespace
}  // namespace kestrix::platform
