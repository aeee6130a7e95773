// Hosts that use a task library of their own beside the library.
#include <string>

#include "host_test_support.h"
#include "tests/host_tools/host_tools_test_support.h"

namespace kestrix::host {
namespace {

using test::Quoted;
using test::RunCommand;

// A cycle takes about 0.15 s under ThreadSanitizer, 2 ms otherwise.
#ifdef __SANITIZE_THREAD__
constexpr const char* kBusyHostCycles = " 100";
#else
constexpr const char* kBusyHostCycles = " 300";
#endif

// Each way runs in a process of its own, ended if it hangs; the faults it
// guards against were races, so it runs a few times.
TEST(HostLifetime, AHostsOwnTaskLibraryNeitherHangsNorStarvesNorReconfiguresTheDecoder) {
  TempFolder folder;
  const std::string clip = folder.path() + "scene.ktrx";
  ASSERT_TRUE(test::WriteClip("scene", clip));
  struct Way {
    const char* scenario;
    const char* arguments;
    int rounds;
  };
  const Way ways[] = {
      {"busy-host", kBusyHostCycles, 2},
      {"limited-host", "", 2},
      {"unload-after-host-use", "", 3},
      {"two-codecs", "", 2},
  };
  for (const Way& way : ways) {
    for (int round = 0; round < way.rounds; ++round) {
      SCOPED_TRACE(std::string(way.scenario) + " round " + std::to_string(round));
      const test::CommandRun run = RunCommand("timeout -s KILL 240 " + Quoted(KX_HOST_TASK_LIBRARY) + " " +
                                              way.scenario + " " + Quoted(KX_LIBRARY) + " " + Quoted(clip) +
                                              way.arguments);
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(run.output.find("Warning"), std::string::npos) << run.output;
    }
  }
}

}  // namespace
}  // namespace kestrix::host
