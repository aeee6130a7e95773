// Host processes that end, by exit or by returning from main, while a thread
// of the library is busy or inside the host's own code.
#include <string>

#include "host_test_support.h"
#include "tests/host_tools/host_tools_test_support.h"

namespace kestrix::host {
namespace {

using test::Quoted;
using test::RunCommand;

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
    bool needsClip;
    int status;
  };
  const Host hosts[] = {
      {"exit-in-preparation", "", false, 3},
      {"return-while-handing-over", "", false, 5},
      {"exit-in-last-release", "", true, 7},
      // What the library's thread destroying the codec uses stays in place.
      {"return-while-the-codec-goes", "", true, 0},
      {"fork-while-preparing", "", false, 0},
      // The preparation thread lingers after it counts itself finished.
      {"fork-while-a-thread-ends", "KESTRIX_TEST_THREAD_LINGER_MS=1000 ", false, 0},
      {"fork-while-the-library-joins", "KESTRIX_TEST_THREAD_LINGER_MS=1000 ", false, 0},
      {"exit-at-thread-end", "", false, 9},
  };
  for (const Host& host : hosts) {
    const std::string command = std::string(host.environment) +
                                "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" timeout -k 5 20 " +
                                Quoted(KX_HOST_EXIT) + " " + host.scenario + " " + Quoted(KX_LIBRARY) +
                                (host.needsClip ? " " + Quoted(clip) : std::string());
    // Races with the library's threads: a few rounds, up to the first that fails.
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(host.scenario) + " round " + std::to_string(round));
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
