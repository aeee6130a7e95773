// Taking a turn and letting it go, as a registry change takes its lock file's
// and a sidecar save its ".new", beside the same system calls alone, in one
// run, so that the ratio is what the file layer adds (keeping the descriptors
// from forked processes included). The cases beside forks take both ways in
// turn while a thread forks, as a host that starts helper processes does, so
// that both see the same forks: none, 300 a second, and 300 a second of a
// process of 64 MiB, whose forks take longer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "forking_thread.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/locked_file.h"

namespace {

using kestrix::platform::File;
using kestrix::platform::Folder;

// A turn's bound, as a save has it: a turn that a fork makes the taker give
// up is taken again within it.
constexpr std::chrono::milliseconds kTurnBound{3000};

// A folder of its own, removed with what is left in it at the end.
struct ScratchFolder {
  ScratchFolder() {
    char name[] = "/tmp/kx_turn_lock_XXXXXX";
    if (::mkdtemp(name) != nullptr) path = name;
  }
  ~ScratchFolder() {
    ::unlink((path + "/registry.lock").c_str());
    ::unlink((path + "/clip.sidecar.new").c_str());
    ::rmdir(path.c_str());
  }
  std::string path;
};

const std::string& Scratch() {
  static const ScratchFolder folder;
  return folder.path;
}

std::string LockPath() { return Scratch() + "/registry.lock"; }

bool LockFileCallsAloneOnce(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  struct stat st {};
  const bool locked = fd >= 0 && ::fstat(fd, &st) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (locked) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::flock(fd, LOCK_UN);
  }
  if (fd >= 0) ::close(fd);
  return locked;
}

bool LockFileThroughFileOnce(const std::string& path) {
  File lock = File::OpenOrCreate(path, 0644);
  if (!lock.LockExclusiveWithin(std::chrono::milliseconds(0))) return false;
  lock.Close();
  return true;
}

// As the registry takes its lock: kept from forks from its open on.
bool RegistryLockThroughFileOnce(const std::string& path) {
  File lock = File::OpenOrCreateToLock(path, 0644, std::chrono::steady_clock::now() + kTurnBound);
  if (!lock.LockExclusiveWithin(kTurnBound)) return false;
  lock.Close();
  return true;
}

bool NewFileCallsAloneOnce(int folder) {
  const int fd = ::openat(folder, "clip.sidecar.new", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  struct stat held {}, named {};
  const bool taken = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
                     ::fstatat(folder, "clip.sidecar.new", &named, AT_SYMLINK_NOFOLLOW) == 0;
  if (taken) {
    ::unlinkat(folder, "clip.sidecar.new", 0);
    ::flock(fd, LOCK_UN);
  }
  if (fd >= 0) ::close(fd);
  return taken;
}

bool NewFileThroughLockedFileOnce(const Folder& folder, std::chrono::milliseconds bound) {
  auto turn = kestrix::platform::LockedFile::Take(folder, "clip.sidecar.new", 0644, bound);
  if (!turn) return false;
  folder.Remove("clip.sidecar.new");
  turn->Contents().Close();
  return true;
}

void LockFileCallsAlone(benchmark::State& state) {
  const std::string path = LockPath();
  for (auto _ : state) {
    if (!LockFileCallsAloneOnce(path)) {
      state.SkipWithError("the lock file cannot be locked");
      break;
    }
  }
}

void LockFileThroughFile(benchmark::State& state) {
  const std::string path = LockPath();
  for (auto _ : state) {
    if (!LockFileThroughFileOnce(path)) {
      state.SkipWithError("the lock file cannot be locked");
      break;
    }
  }
}

// Opened as the registry opens its lock.
void LockFileToLockThroughFile(benchmark::State& state) {
  const std::string path = Scratch() + "/registry.lock";
  for (auto _ : state) {
    File lock = File::OpenOrCreateToLock(path, 0644, std::chrono::steady_clock::now() + kTurnBound);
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
    if (!NewFileCallsAloneOnce(folder)) {
      state.SkipWithError("the turn cannot be taken");
      break;
    }
  }
  ::close(folder);
}

void NewFileThroughLockedFile(benchmark::State& state) {
  const Folder folder = Folder::Open(Scratch());
  for (auto _ : state) {
    if (!NewFileThroughLockedFileOnce(folder, std::chrono::milliseconds(0))) {
      state.SkipWithError("the turn cannot be taken");
      break;
    }
  }
}

void NewFileBesideForks(benchmark::State& state) {
  const Folder folder = Folder::Open(Scratch());
  kestrix::bench::TimeBesideForks(
      state, [&] { return NewFileThroughLockedFileOnce(folder, kTurnBound); },
      [&] { return NewFileCallsAloneOnce(folder.Descriptor()); });
}

void RegistryLockBesideForks(benchmark::State& state) {
  const std::string path = LockPath();
  kestrix::bench::TimeBesideForks(
      state, [&] { return RegistryLockThroughFileOnce(path); }, [&] { return LockFileCallsAloneOnce(path); });
}

void BesideForks(benchmark::internal::Benchmark* b) {
  b->ArgNames({"forks_per_s", "MiB"})->Args({0, 0})->Args({300, 0})->Args({300, 64});
  b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

}  // namespace

BENCHMARK(LockFileCallsAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(LockFileThroughFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(LockFileToLockThroughFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(NewFileCallsAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(NewFileThroughLockedFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(NewFileBesideForks)->Apply(BesideForks);
BENCHMARK(RegistryLockBesideForks)->Apply(BesideForks);

BENCHMARK_MAIN();
