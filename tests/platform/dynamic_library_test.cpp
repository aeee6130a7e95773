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

#include "support/command_run.h"
#include "support/special_files.h"
#include "support/temp_directory.h"
#include "support/under_debugger.h"
#include "support/without_proc.h"
#include "support/working_folder.h"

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
    EXPECT_TRUE(test::ReturnsWithin(test::kBlockedCallBound, [&] { library = LoadLibrary(path); }, {path}));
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

// An installer replaces a plug-in by renaming the new file over it while a
// host runs: whoever still holds the library it loaded under that name (an
// earlier load, the host's own handle, or a library that cannot be unloaded)
// gets that library again, as the loader answers the name; once it is let go,
// the name loads the new file.
TEST(DynamicLibrary, ANameUnderWhichALibraryIsLoadedAnswersItWhateverFileTheNameHoldsNow) {
  struct Case {
    const char* name;
    LibraryHandle (*hold)(const std::string& path);
    void (*release)(LibraryHandle library);
  };
  const Case cases[] = {
      {"held by an earlier load", [](const std::string& path) { return LoadLibrary(path); }, &FreeLibrary},
      {"held by the host itself", [](const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW); },
       [](LibraryHandle library) { ::dlclose(library); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDirectory dir;
    const std::string path = dir.File("VelqorCUDA.so"), update = dir.File("VelqorCUDA.so.new");
    std::filesystem::copy_file(KX_TEST_BESIDE, path);
    std::filesystem::copy_file(KX_TEST_CONSTANTS_PLUGIN, update);
    LibraryHandle held = c.hold(path);
    ASSERT_NE(held, nullptr);
    std::filesystem::rename(update, path);
    LibraryHandle again = LoadLibrary(path);
    EXPECT_EQ(again, held);
    EXPECT_NE(FindSymbol(again, "BesideValue"), nullptr);
    FreeLibrary(again);
    c.release(held);
    EXPECT_EQ(PlugInValue(path), 19);  // the new file's
  }
}

// The file that loads is the one looked at, or nothing loads: with two
// libraries swapped in and out at a name that nothing holds loaded, some
// loads are refused (the file at the name changed between the look and the
// load), and each that answers is one of the two.
TEST(DynamicLibrary, ALibrarySwappedForAnotherAfterTheLookLoadsAsLookedAtOrNotAtAll) {
  test::TempDirectory dir;
  const std::string first = dir.File("first.so"), other = dir.File("other.so");
  const std::string path = dir.File("VelqorCUDA.so"), next = dir.File("next");
  std::filesystem::copy_file(KX_TEST_BESIDE, first);
  std::filesystem::copy_file(KX_TEST_CONSTANTS_PLUGIN, other);
  ASSERT_EQ(::link(first.c_str(), path.c_str()), 0);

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
  int loads = 0, firsts = 0, others = 0, refused = 0, wrong = 0;
  const auto seenAll = [&] { return firsts > 0 && others > 0 && refused > 0; };
  for (; wrong == 0 && (loads < 400 || (!seenAll() && std::chrono::steady_clock::now() < bound)); ++loads) {
    LibraryHandle handle = LoadLibrary(path);
    if (handle == nullptr) {
      ++refused;
    } else if (FindSymbol(handle, "BesideValue")) {
      ++firsts;
    } else if (FindSymbol(handle, "PluginValue")) {
      ++others;
    } else {
      ++wrong;
    }
    FreeLibrary(handle);
  }
  stop = true;
  swapper.join();
  std::printf("%d loads beside %d swaps: %d the first, %d the other, %d refused, %d neither\n", loads, swaps.load(),
              firsts, others, refused, wrong);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(firsts + others, 0);
  EXPECT_GT(refused, 0);
}

// What the build of a plug-in or its loading writes into the loaded code,
// and what a sanitizer guards in it, keep no plug-in from loading: text
// relocations, which the loader writes into the code, and constants, which
// the address sanitizer of an instrumented host and plug-in surrounds with
// poisoned redzones.
TEST(DynamicLibrary, PlugInsLoadWhateverTheirLoadingWritesIntoThemOrASanitizerGuards) {
  struct Case {
    const char* name;
    const char* plugIn;
    int value;
  };
  for (const Case& c : {Case{"constants", KX_TEST_CONSTANTS_PLUGIN, 19},
                        Case{"text relocations", KX_TEST_TEXT_RELOCATIONS_PLUGIN, 42}}) {
    SCOPED_TRACE(c.name);
    test::TempDirectory dir;
    const std::string path = dir.File("VelqorCUDA.so");
    std::filesystem::copy_file(c.plugIn, path);
    EXPECT_EQ(PlugInValue(path), c.value);
  }
}

// A host developer builds their program and plug-in with the address
// sanitizer and runs them with the library as shipped, built without it:
// the sanitizer checks every call the library makes of the C library, and
// the plug-in's constants are surrounded with poisoned redzones. (The
// sanitizer builds of the tests instrument the library too, and load the
// instrumented plug-in above in process.)
TEST(DynamicLibrary, AnAddressSanitizedHostLoadsAnInstrumentedPlugInWithoutAReport) {
#if defined(KX_TEST_ASAN_LIBRARY_PROBE)
  test::TempDirectory dir;
  const std::string path = dir.File("VelqorCUDA.so");
  std::filesystem::copy_file(KX_TEST_ASAN_CONSTANTS_PLUGIN, path);
  const test::CommandRun run =
      test::RunCommand(test::Quoted(KX_TEST_ASAN_LIBRARY_PROBE) + " value " + test::Quoted(path) + " PluginValue");
  EXPECT_EQ(run.output, "value 19\n");
  EXPECT_EQ(run.status, 0);
#else
  GTEST_SKIP() << "the sanitizer builds instrument the library itself";
#endif
}

// A developer runs a host under a debugger with a breakpoint in a plug-in
// that is not loaded yet: the debugger writes the breakpoint into the
// plug-in's code once it is mapped, and the plug-in loads all the same.
TEST(DynamicLibrary, APlugInLoadsUnderADebuggerWithABreakpointInIt) {
  PlugInFolder folder;
  const test::DebuggerOutcome outcome =
      test::RunUnderDebugger("PluginValue", {KX_TEST_LIBRARY_PROBE, "value", folder.plugIn, "PluginValue"});
  if (!outcome.ran) GTEST_SKIP() << "no debugger: " << outcome.refusal;
  EXPECT_NE(outcome.output.find("value 42"), std::string::npos) << outcome.output;
  EXPECT_EQ(outcome.hits, 1) << outcome.output;
}

// A plug-in found through a relative name (the working folder's
// "KestrixAPI/") knows its own name as absolute: it stays true once the host
// changes its working folder.
TEST(DynamicLibrary, ALibraryLoadedThroughARelativeNameKnowsItselfByItsAbsoluteName) {
  test::TempDirectory dir;
  std::filesystem::create_directory(dir.path() / "KestrixAPI");
  std::filesystem::copy_file(KX_TEST_BESIDE, dir.path() / "KestrixAPI" / "VelqorCUDA.so");
  test::WorkingFolder working;
  working.Change(dir.path());
  LibraryHandle library = LoadLibrary("./KestrixAPI/VelqorCUDA.so");
  working.Change("/");
  ASSERT_NE(library, nullptr);
  Dl_info info{};
  ASSERT_NE(::dladdr(FindSymbol(library, "BesideValue"), &info), 0);
  ASSERT_NE(info.dli_fname, nullptr);
  EXPECT_EQ(std::string(info.dli_fname), (std::filesystem::canonical(dir.path()) / "KestrixAPI" / "VelqorCUDA.so").string());
  FreeLibrary(library);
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
