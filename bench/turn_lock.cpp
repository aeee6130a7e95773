// Taking a turn and letting it go, as a registry change takes its lock file's
// and a sidecar save its ".new", beside the same system calls alone, in one
// run, so that the ratio is what the file layer adds (keeping the descriptors
// from forked processes included).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/file.h"
#include "platform/folder.h"
#include "platform/locked_file.h"

namespace {

using kestrix::platform::File;

// A folder of its own, removed with what is left in it at the end.
struct ScratchFolder {
  ScratchFolder() {
    char name[] = "/tmp/kx_turn_lock_XXXXXX";
    if (::mkdtemp(name) != nullptr) path = name;
  }
  ~ScratchFolder() {
    ::unlink((path + "/registry.lock").c_str());
    ::rmdir(path.c_str());
  }
  std::string path;
};

const std::string& Scratch() {
  static const ScratchFolder folder;
  return folder.path;
}

void LockFileCallsAlone(benchmark::State& state) {
  const std::string path = Scratch() + "/registry.lock";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      state.SkipWithError("the lock file cannot be locked");
      break;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
}

void LockFileThroughFile(benchmark::State& state) {
  const std::string path = Scratch() + "/registry.lock";
  for (auto _ : state) {
    File lock = File::OpenOrCreate(path, 0644);
    if (!lock.LockExclusiveWithin(std::chrono::milliseconds(0))) {
      state.SkipWithError("the lock file cannot be locked");
      break;
    }
    lock.Close();
  }
}

// Opened as the registry opens its lock.
void LockFileToLockThroughFile(benchmark::State& state) {
  const std::string path = Scratch() + "/registry.lock";
  for (auto _ : state) {
    File lock = File::OpenOrCreateToLock(path, 0644);
    if (!lock.LockExclusiveWithin(std::chrono::milliseconds(0))) {
      state.SkipWithError("the lock file cannot be locked");
      break;
    }
    lock.Close();
  }
}

void NewFileCallsAlone(benchmark::State& state) {
  const int folder = ::open(Scratch().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (auto _ : state) {
    const int fd = ::openat(folder, "clip.sidecar.new", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    struct stat held {}, named {};
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 ||
        ::fstatat(folder, "clip.sidecar.new", &named, AT_SYMLINK_NOFOLLOW) != 0) {
      state.SkipWithError("the turn cannot be taken");
      break;
    }
    ::unlinkat(folder, "clip.sidecar.new", 0);
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
  ::close(folder);
}

void NewFileThroughLockedFile(benchmark::State& state) {
  const kestrix::platform::Folder folder = kestrix::platform::Folder::Open(Scratch());
  for (auto _ : state) {
    auto turn = kestrix::platform::LockedFile::Take(folder, "clip.sidecar.new", 0644, std::chrono::milliseconds(0));
    if (!turn) {
      state.SkipWithError("the turn cannot be taken");
      break;
    }
    folder.Remove("clip.sidecar.new");
    turn->Contents().Close();
  }
}

}  // namespace

BENCHMARK(LockFileCallsAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(LockFileThroughFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(LockFileToLockThroughFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(NewFileCallsAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(NewFileThroughLockedFile)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
