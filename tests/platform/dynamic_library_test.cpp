#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestrix::platform
