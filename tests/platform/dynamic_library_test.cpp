#include "platform/dynamic_library.h"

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

// The file that loads is the one looked at: a pipe put at the name just
// after (another program swapping files in and out) never reaches the
// loader, which would wait on it for ever, and a library that loads is the
// library.
TEST(DynamicLibrary, ALibrarySwappedForAPipeAfterTheLookLoadsAsLookedAtAndNeverBlocks) {
  test::TempDirectory dir;
  const std::string library = dir.File("library.so"), pipe = dir.File("pipe");
  const std::string path = dir.File("VelqorCUDA.so"), next = dir.File("next");
  const std::filesystem::path system = "/lib/x86_64-linux-gnu/libm.so.6";
  if (!std::filesystem::exists(system)) GTEST_SKIP() << "no system library to copy";
  std::filesystem::copy_file(system, library);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (bool toPipe = false; !stop; toPipe = !toPipe) {
      if (::link((toPipe ? pipe : library).c_str(), next.c_str()) == 0) ::rename(next.c_str(), path.c_str());
    }
  });
  const int loads = 400;
  int blocked = 0, loaded = 0, wrong = 0;
  for (int i = 0; i < loads && blocked == 0; ++i) {
    LibraryHandle handle = nullptr;
    if (!test::ReturnsWithin(5.0, [&] { handle = LoadLibrary(path); }, {pipe})) ++blocked;
    if (handle != nullptr) {
      ++loaded;
      if (FindSymbol(handle, "cos") == nullptr) ++wrong;
    }
    FreeLibrary(handle);
  }
  stop = true;
  swapper.join();
  std::printf("%d loads beside the swaps: %d loaded, %d blocked\n", loads, loaded, blocked);
  EXPECT_EQ(blocked, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(loaded, 0);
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
  // Another library loaded meanwhile is that library, whatever descriptor it gets.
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
