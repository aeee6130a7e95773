// Host processes that end, by exit or by returning from main, while a thread
// of the library is busy or inside the host's own code.
#include <string>

#include "host_test_support.h"
#include "tests/host_tools/host_tools_test_support.h"

namespace kestrix::host {
namespace {

using test::Quoted;
using test::RunCommand;

// Each round loads the library afresh; about 0.1 s under the sanitizers.
constexpr const char* kFirstFactoryRounds = "30";

// Each host ends with the status it gave exit (or main's return), and
// promptly: a run the library kept from ending is stopped after 20 s. The
// library's objects are left at exit while its threads may use them, so the
// leak check stays off, as for every host that exits with threads running.
TEST(HostLifetime, ExitEndsTheProcessWithItsStatusWhateverTheLibrarysThreadsAreDoing) {
  TempFolder folder;
  const std::string clip = folder.path() + "scene.ktrx";
  ASSERT_TRUE(test::WriteClip("scene", clip));
  struct Host {
    const char* scenario;
    const char* environment;
    const char* arguments;  // after the library; "clip" for the clip's path
    int status;
  };
  const Host hosts[] = {
      {"exit-in-preparation", "", "", 3},
      {"return-while-handing-over", "", "", 5},
      {"exit-in-last-release", "", "clip", 7},
      // What the library's thread destroying the codec uses stays in place.
      {"return-while-the-codec-goes", "", "clip", 0},
      {"fork-while-preparing", "", "", 0},
      // The preparation thread lingers after it counts itself finished.
      {"fork-while-a-thread-ends", "KESTRIX_TEST_THREAD_LINGER_MS=1000 ", "", 0},
      {"fork-while-the-library-joins", "KESTRIX_TEST_THREAD_LINGER_MS=1000 ", "", 0},
      {"exit-at-thread-end", "", "", 9},
      // A forked child's exit takes no lock another thread held at the fork.
      {"fork-while-the-factory-comes-and-goes", "", "", 0},
      {"fork-while-the-first-factory-comes", "", kFirstFactoryRounds, 0},
      // Nor one that a host thread held at the fork inside a call into the
      // decoder services it kept with no factory left; while such calls, or
      // calls into the CPU services and the registry, go on, the library is
      // in use. With the factory kept, the child's exit destroys nothing.
      {"fork-in-a-services-call", "", "get-services", 0},
      {"fork-in-a-services-call", "", "set-folder", 0},
      {"fork-in-a-services-call", "", "unload-all", 0},
      {"fork-in-a-services-call", "", "cpu-services", 0},
      {"fork-in-a-services-call", "", "get-services factory-held", 0},
      // Nor does it wait for a thread that ended in the parent.
      {"fork-after-a-thread-ended", "", "", 0},
      // No thread of the library is joined while others wait for its table,
      // and exit joins none.
      {"thread-end-waits-while-main-exits", "", "", 6},
      {"thread-end-exit", "", "", 9},
      {"thread-end-ask", "", "", 0},
      {"thread-end-fork", "", "", 0},
      {"thread-end-release-codec", "", "", 0},
  };
  for (const Host& host : hosts) {
    const std::string command = std::string(host.environment) +
                                "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" timeout -k 5 20 " +
                                Quoted(KX_HOST_EXIT) + " " + host.scenario + " " + Quoted(KX_LIBRARY) +
                                " " + (host.arguments == std::string("clip") ? Quoted(clip) : host.arguments);
    // Races with the library's threads: a few rounds, up to the first that fails.
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(host.scenario) + " " + host.arguments + " round " + std::to_string(round));
      const test::CommandRun run = RunCommand(command);
      if (run.status != host.status) {
        ADD_FAILURE() << "status " << run.status << (run.status == 124 ? " (it hangs)" : "") << ", not "
                      << host.status << "\n"
                      << run.output;
        break;
      }
      EXPECT_EQ(run.output, "");
    }
  }
}

}  // namespace
}  // namespace kestrix::host
