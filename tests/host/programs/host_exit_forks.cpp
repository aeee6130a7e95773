// Forks made while other threads of the host are inside the library, or
// after its threads ended: the child must end, and may unload the library
// when nothing of it ran at the fork.
#include <cstdlib>
#include <string>
#include <thread>

#include "exit_host.h"

namespace kestrix::host::exit_host {

int ForkWhileTheFactoryComesAndGoes(const std::string& library) {
  void* handle = OpenLibrary(library);
  if (!handle) return 1;
  const Entries entries = EntriesOf(handle);
  // Factories around each fork, until it returns: enough for the fork to
  // find one being made or going, few enough under the race detector, whose
  // forks are slow, that its bookkeeping of each stays small.
#ifdef __SANITIZE_THREAD__
  constexpr int kFactoriesPerFork = 100;
#else
  constexpr int kFactoriesPerFork = 2000;
#endif
  std::atomic<bool> stop{false};
  std::atomic<int> allowed{0};
  std::atomic<int> cycles{0};
  std::atomic<int> made{0};
  std::thread churn([&] {
    while (!stop.load()) {
      if (allowed.load() <= 0) {
        std::this_thread::yield();
        continue;
      }
      if (IKestrixFactory* factory = entries.createFactory()) {
        factory->Release();
        made.fetch_add(1);
      }
      allowed.fetch_sub(1);
      cycles.fetch_add(1);
    }
  });
  int result = 0;
  for (int fork = 0; fork < 20 && result == 0; ++fork) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int before = cycles.load();
    allowed.store(kFactoriesPerFork);
    while (cycles.load() == before) std::this_thread::yield();
    result = ForkAndExitInChild();
    allowed.store(0);
  }
  stop.store(true);
  churn.join();
  if (result == 0 && made.load() == 0) return Fail("no factory was made");
  return result;
}

int ForkWhileTheFirstFactoryComes(const std::string& library, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    void* handle = OpenLibrary(library);
    if (!handle) return 1;
    const Entries entries = EntriesOf(handle);
    IKestrixFactory* factory = nullptr;
    std::thread first([&] { factory = entries.createFactory(); });
    const int result = ForkAndExitInChild();
    first.join();
    if (result != 0) return Fail("round " + std::to_string(round) + ": " + std::to_string(result));
    if (!factory) return Fail("no factory");
    factory->Release();
    if (program::WaitForUnloadable({handle, entries}) < 0) return Fail("the library stays in use");
    ::dlclose(handle);
  }
  return 0;
}

int ForkAfterAThreadEnded(const std::string& library) {
  Session session;
  if (!session.Start(library, new HostCallback) || !Prepare(session.codec)) {
    return Fail("the preparation did not start");
  }
  session.FlushAndRelease();
  // Long enough for the preparation thread to have ended; nobody has asked
  // the library since, so nobody joined it.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const Entries entries = session.entries;
  return ForkAndWaitForChild([entries] { ::_exit(entries.canUnloadNow() == S_OK ? 0 : 1); });
}

}  // namespace kestrix::host::exit_host
