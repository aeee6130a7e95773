// Host processes that end while the library still works for them, or unload
// it after a decode.
#include <string>

#include "host_test_support.h"
#include "tests/host_tools/host_tools_test_support.h"

namespace kestrix::host {
namespace {

using test::Quoted;
using test::RunCommand;

std::string Lifetime(const std::string& arguments) { return Quoted(KX_HOST_LIFETIME) + " " + arguments; }

TEST(HostLifetime, UnloadingAfterADecodeLeavesNoThreadAndNoMapping) {
  TempFolder folder;
  const std::string clip = folder.path() + "scene.ktrx";
  ASSERT_TRUE(test::WriteClip("scene", clip));
  const test::CommandRun run = RunCommand(Lifetime("unload " + Quoted(KX_LIBRARY) + " " + Quoted(clip)));
  EXPECT_EQ(run.status, 0) << run.output;
}

// The engines still hold the jobs, and through them the codec, when the
// process begins its exit; the jobs end only then. The codec is left to the
// process's end, and the leak check at exit cannot walk the thread-local
// storage of threads still running in a loaded library: it stays off.
TEST(HostLifetime, ReturningFromMainWithJobsStillRunningExitsCleanly) {
  TempFolder folder;
  const std::string clip = folder.path() + "scene.ktrx";
  ASSERT_TRUE(test::WriteClip("scene", clip));
  const std::string trim = folder.path() + "trim.ktrx";
  const test::CommandRun run = RunCommand("ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" " +
                                          Lifetime("exit-with-jobs " + Quoted(KX_LIBRARY) + " " + Quoted(clip) +
                                                   " " + Quoted(trim)));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "");
}

}  // namespace
}  // namespace kestrix::host
