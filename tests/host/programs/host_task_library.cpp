// A host that uses a task library of its own (oneTBB) beside libkestrix.so,
// loaded with dlopen. Neither may hang, starve or reconfigure the other:
//
//   kestrix_host_task_library busy-host <library> <clip> <cycles>
//     one host thread runs parallel loops without a pause and another starts
//     short-lived threads that each run one; meanwhile the main thread
//     creates a codec, decodes frame 0 and lets go of everything, <cycles>
//     times. No host task may run on a worker of the library.
//   kestrix_host_task_library limited-host <library> <clip>
//     the host limits its task library to 2 threads and decodes one frame
//     (with a codec each) inside each of 8 iterations of a parallel loop,
//     waiting for it there.
//   kestrix_host_task_library unload-after-host-use <library> <clip>
//     the host's task library has all its workers running; the library is
//     used, let go of and closed once DllCanUnloadNow answers S_OK: no thread
//     of the library's is left, its code is unmapped, and the host's task
//     library still works.
//   kestrix_host_task_library two-codecs <library> <clip>
//     two codecs decode; the first one made goes, and the one left still has
//     one worker per processor; the host's parallelism limit is never changed.
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_program.h"

namespace {

using namespace kestrix::host::program;

constexpr const char* kWorkerName = "kestrix-worker";

std::string CurrentThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

int Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return static_cast<int>(std::thread::hardware_concurrency());
  return CPU_COUNT(&set);
}

size_t HostParallelism() {
  return tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
}

// A parallel loop of the host's; notes a body that ran on a library worker.
void HostLoop(std::atomic<int>& onLibraryWorkers) {
  tbb::parallel_for(0, 64, [&](int) {
    if (CurrentThreadName() == kWorkerName) onLibraryWorkers.fetch_add(1);
    volatile int sink = 0;
    for (int i = 0; i < 2000; ++i) sink = sink + i;
  });
}

bool DecodeWithNewCodec(const Library& library, const std::string& clipPath) {
  tiny::Callback callback;
  Session session;
  bool decoded = session.Start(library, &callback, clipPath) && DecodeFrameZero(session, callback);
  if (session.codec && FAILED(session.codec->FlushJobs())) decoded = false;
  session.End();
  return decoded;
}

int BusyHost(const std::string& libraryPath, const std::string& clipPath, int cycles) {
  Library library;
  if (!Open(libraryPath, library)) return 1;
  std::atomic<bool> stop{false};
  std::atomic<int> onLibraryWorkers{0};
  std::thread looping([&] {
    while (!stop) HostLoop(onLibraryWorkers);
  });
  std::thread starting([&] {
    while (!stop) std::thread([&] { HostLoop(onLibraryWorkers); }).join();
  });
  int decoded = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) decoded += DecodeWithNewCodec(library, clipPath);
  stop = true;
  looping.join();
  starting.join();
  std::printf("busy-host: %d of %d cycles decoded; %d host tasks ran on library workers\n", decoded, cycles,
              onLibraryWorkers.load());
  if (decoded != cycles) return Fail("a cycle did not decode");
  if (onLibraryWorkers != 0) return Fail("host tasks ran on the library's workers");
  return 0;
}

int LimitedHost(const std::string& libraryPath, const std::string& clipPath) {
  Library library;
  if (!Open(libraryPath, library)) return 1;
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 2);
  std::atomic<int> decoded{0};
  tbb::parallel_for(0, 8, [&](int) { decoded += DecodeWithNewCodec(library, clipPath); });
  std::printf("limited-host: %d of 8 decodes done\n", decoded.load());
  return decoded == 8 ? 0 : Fail("not every decode was done");
}

// Runs a parallel loop until every worker of the host's task library has
// taken part, so that the host's threads are all there before the library is.
bool StartHostWorkers() {
  const size_t wanted = static_cast<size_t>(tbb::info::default_concurrency());
  std::mutex lock;
  std::set<std::thread::id> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    tbb::parallel_for(0, 4096, [&](int) {
      {
        std::lock_guard<std::mutex> guard(lock);
        seen.insert(std::this_thread::get_id());
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    });
    if (seen.size() >= wanted) return true;
  }
  return false;
}

int UnloadAfterHostUse(const std::string& libraryPath, const std::string& clipPath) {
  if (!StartHostWorkers()) return Fail("the host's task library did not start its workers");
  const int threadsBefore = SettledThreadCount();
  Library library;
  if (!Open(libraryPath, library)) return 1;
  std::atomic<int> onLibraryWorkers{0};
  HostLoop(onLibraryWorkers);
  if (!DecodeWithNewCodec(library, clipPath)) return 1;
  HostLoop(onLibraryWorkers);
  const int refusals = WaitForUnloadable(library);
  if (refusals < 0) return Fail("DllCanUnloadNow does not answer S_OK");
  ::dlclose(library.handle);
  const int threadsAfter = SettledThreadCount(threadsBefore);
  const bool mapped = IsMapped(libraryPath);
  HostLoop(onLibraryWorkers);
  std::printf("unload-after-host-use: S_OK after %d S_FALSE; threads %d before loading, %d after dlclose; %s\n",
              refusals, threadsBefore, threadsAfter, mapped ? "still mapped" : "unmapped");
  if (threadsAfter != threadsBefore) return Fail("threads of the library are left after dlclose");
  if (mapped) return Fail("the library is still mapped after dlclose");
  return onLibraryWorkers == 0 ? 0 : Fail("host tasks ran on the library's workers");
}

int TwoCodecs(const std::string& libraryPath, const std::string& clipPath) {
  const size_t hostParallelism = HostParallelism();
  Library library;
  if (!Open(libraryPath, library)) return 1;
  const int processors = Processors();
  tiny::Callback firstCallback, secondCallback;
  Session first, second;
  if (!first.Start(library, &firstCallback, clipPath) || !second.Start(library, &secondCallback, clipPath)) return 1;
  if (!DecodeFrameZero(first, firstCallback) || !DecodeFrameZero(second, secondCallback)) return 1;
  const int both = SettledThreadCount(2 * processors, kWorkerName);
  const size_t parallelismWithCodecs = HostParallelism();
  first.codec->FlushJobs();
  first.End();
  const int left = SettledThreadCount(processors, kWorkerName);
  const bool decoded = DecodeFrameZero(second, secondCallback);
  second.codec->FlushJobs();
  second.End();
  std::printf("two-codecs: %d processors; workers %d with both codecs, %d with the second alone; host limit %zu, "
              "%zu with codecs\n",
              processors, both, left, hostParallelism, parallelismWithCodecs);
  if (both != 2 * processors || left != processors) return Fail("a codec does not have one worker per processor");
  if (parallelismWithCodecs != hostParallelism) return Fail("the host's parallelism limit was changed");
  return decoded ? 0 : Fail("the second codec no longer decodes");
}

int Run(const std::string& scenario, int argc, char** argv) {
  if (scenario == "busy-host" && argc == 5) return BusyHost(argv[2], argv[3], std::atoi(argv[4]));
  if (scenario == "limited-host" && argc == 4) return LimitedHost(argv[2], argv[3]);
  if (scenario == "unload-after-host-use" && argc == 4) return UnloadAfterHostUse(argv[2], argv[3]);
  if (scenario == "two-codecs" && argc == 4) return TwoCodecs(argv[2], argv[3]);
  std::fputs("usage: kestrix_host_task_library busy-host <library> <clip> <cycles>\n"
             "       kestrix_host_task_library {limited-host|unload-after-host-use|two-codecs} <library> <clip>\n",
             stderr);
  return 2;
}

}  // namespace

// The process ends without the exit handlers: oneTBB's own allocator unlocks
// a mutex it has already destroyed there, which ThreadSanitizer reports.
// How the library behaves at exit is the other host programs' business.
int main(int argc, char** argv) {
  const int status = Run(argc > 1 ? argv[1] : "", argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
