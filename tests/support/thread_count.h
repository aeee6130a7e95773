#pragma once
// The process's threads as /proc lists them, for tests and host programs
// that check which threads a library started and joined.
#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace kestrix::test {

// The threads of the process, or only those of that name when one is given.
inline int ThreadCount(const std::string& name = "") {
  int count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      if (!name.empty()) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string threadName;
        std::getline(comm, threadName);
        if (threadName != name) continue;
      }
      ++count;
    }
    ::closedir(tasks);
  }
  return count;
}

// A joined thread is still listed for a moment after its join returns, so a
// count is taken once it has stayed the same for a while, or once it is
// `expected` (waiting a few seconds at most).
inline int SettledThreadCount(int expected = -1, const std::string& name = "") {
  int count = ThreadCount(name);
  for (int wait = 0; wait < 250 && count != expected; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int again = ThreadCount(name);
    if (again == count && expected < 0) break;
    count = again;
  }
  return count;
}

}  // namespace kestrix::test
