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

// However the host's threads used the library and let go of it, once
// DllCanUnloadNow answers S_OK the library unloads with every thread it
// started, and a host thread that used it still ends cleanly afterwards.
// Each way runs a few times: the faults it guards against were races.
TEST(HostLifetime, UnloadingAfterADecodeLeavesNoThreadAndNoMapping) {
  TempFolder folder;
  const std::string clip = folder.path() + "scene.ktrx";
  ASSERT_TRUE(test::WriteClip("scene", clip));
  struct Way {
    const char* name;
    const char* environment;
  };
  const Way ways[] = {
      {"same-thread", ""},
      {"submit-on-host-thread", ""},
      {"release-on-host-thread", ""},
      {"release-while-completing", ""},
      {"release-after-submit", ""},
      // The reaper that destroys the codec lingers after it counts itself
      // done, as a loaded machine may make it.
      {"release-while-completing", "KESTRIX_TEST_THREAD_LINGER_MS=300 "},
  };
  for (const Way& way : ways) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(way.environment) + way.name + " round " + std::to_string(round));
      const test::CommandRun run = RunCommand(std::string(way.environment) +
                                              Lifetime("unload " + std::string(way.name) + " " + Quoted(KX_LIBRARY) +
                                                       " " + Quoted(clip)));
      EXPECT_EQ(run.status, 0) << run.output;
    }
  }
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
