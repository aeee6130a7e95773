// A host thread inside the self-registration exports, held there for the
// whole check by the registry file's lock, which a process of the host's
// holds meanwhile: the registry file is the one KESTRIX_REGISTRY names, in
// the row's folder.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "unload_host.h"

namespace kestrix::host::unload {
namespace {

// A child process that holds the lock on `lockPath` until it is let go, or
// until this process ends.
class LockHolder {
 public:
  LockHolder() = default;
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { LetGo(); }

  bool Hold(const std::string& lockPath) {
    int ready[2], go[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return false;
    if (::pipe2(go, O_CLOEXEC) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return false;
    }
    child_ = ::fork();
    if (child_ == 0) {
      // System calls only: a thread of the parent may have held any lock at the fork.
      ::close(ready[0]);
      ::close(go[1]);
      const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      char byte = 1;
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], &byte, 1) != 1) ::_exit(1);
      for (;;) {
        const ssize_t got = ::read(go[0], &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR)) ::_exit(0);
      }
    }
    ::close(ready[1]);
    ::close(go[0]);
    goFd_ = go[1];
    char byte = 0;
    ssize_t got;
    do got = ::read(ready[0], &byte, 1);
    while (got < 0 && errno == EINTR);
    ::close(ready[0]);
    if (child_ < 0 || got != 1) {
      LetGo();
      return false;
    }
    return true;
  }

  // The child lets go of the lock as it ends.
  void LetGo() {
    if (goFd_ >= 0) ::close(goFd_);
    goFd_ = -1;
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }

 private:
  pid_t child_ = -1;
  int goFd_ = -1;
};

// Whether this process has the lock file open: only the registration's wait
// for the lock opens it here (the lock itself is the child's), whether it
// waits in flock or between two tries.
bool WaitsForTheLock(const std::string& lockPath) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code unreadable;
    if (std::filesystem::equivalent(entry.path(), lockPath, unreadable)) return true;
  }
  return false;
}

struct ExportCall {
  LockHolder registryLock;
  std::thread thread;
};

// A host thread inside `entry`, waiting for the registry file's lock.
HeldRow InsideRegistration(const char* name, HRESULT (*Entries::*entry)()) {
  return {name, kCloseOnOk, [entry](Setup& s, Held& h) {
            const std::string registry = s.folder + "registry";
            ::setenv("KESTRIX_REGISTRY", registry.c_str(), 1);
            auto call = std::make_shared<ExportCall>();
            if (!call->registryLock.Hold(registry + ".lock")) return Failed("no process holds the registry lock");
            HRESULT (*const enter)() = s.library.entries.*entry;
            call->thread = std::thread([enter] { enter(); });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!WaitsForTheLock(registry + ".lock")) {
              if (std::chrono::steady_clock::now() > deadline) {
                call->registryLock.LetGo();
                call->thread.join();
                return Failed("the thread never waited for the registry lock");
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            h.letGo = [call] {
              call->registryLock.LetGo();
              call->thread.join();
            };
            return true;
          }};
}

const std::vector<HeldRow> kRows = {
    InsideRegistration("inside-DllRegisterServer", &Entries::registerServer),
    InsideRegistration("inside-DllUnregisterServer", &Entries::unregisterServer),
};

}  // namespace

const std::vector<HeldRow>& BlockedExportRows() { return kRows; }

}  // namespace kestrix::host::unload
