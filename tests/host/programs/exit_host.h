#pragma once
// What the scenarios of kestrix_host_exit share: a signal between threads, a
// callback with hooks, a session of factory and codec, and a fork whose
// child must end promptly with 0.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_program.h"

namespace kestrix::host::exit_host {

using kestrix::host::program::Fail;

// A one-way signal between two threads.
class Event {
 public:
  void Set() {
    std::lock_guard<std::mutex> guard(lock_);
    set_ = true;
    changed_.notify_all();
  }
  bool WaitFor(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, limit, [this] { return set_; });
  }
  void Wait() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return set_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool set_ = false;
};

// A callback that counts its references and runs the scenario's hooks.
class HostCallback final : public IKestrixCallback {
 public:
  std::function<void()> onPrepared;
  std::function<void()> onRead;
  std::function<void()> onLastRelease;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IKestrixCallback) {
      *object = static_cast<IKestrixCallback*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return references_.fetch_add(1) + 1; }
  ULONG Release() override {
    const ULONG left = references_.fetch_sub(1) - 1;
    if (left == 0 && onLastRelease) onLastRelease();
    return left;
  }
  void ReadComplete(IKestrixJob*, HRESULT, IKestrixFrame*) override {
    if (onRead) onRead();
  }
  void DecodeComplete(IKestrixJob*, HRESULT) override {}
  void ProcessComplete(IKestrixJob*, HRESULT, IKestrixProcessedImage*) override {}
  void TrimProgress(IKestrixJob*, float) override {}
  void TrimComplete(IKestrixJob*, HRESULT) override {}
  void SidecarMetadataParseWarning(IKestrixClip*, BSTR, uint32_t, BSTR) override {}
  void SidecarMetadataParseError(IKestrixClip*, BSTR, uint32_t, BSTR) override {}
  void PreparePipelineComplete(void*, HRESULT) override {
    if (onPrepared) onPrepared();
  }

 private:
  std::atomic<ULONG> references_{0};
};

inline void* OpenLibrary(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) Fail(std::string("dlopen: ") + ::dlerror());
  return handle;
}

// The library at `path`, its factory and a codec with `callback`; Start is
// false (with what failed printed) when any cannot be had.
struct Session {
  kestrix::host::Entries entries;
  IKestrixFactory* factory = nullptr;
  IKestrix* codec = nullptr;

  bool Start(const std::string& path, HostCallback* callback) {
    void* handle = OpenLibrary(path);
    if (!handle) return false;
    entries = kestrix::host::EntriesOf(handle);
    factory = entries.createFactory ? entries.createFactory() : nullptr;
    if (factory && SUCCEEDED(factory->CreateCodec(&codec)) && SUCCEEDED(codec->SetCallback(callback))) return true;
    Fail("no factory or codec");
    return false;
  }
  // After a preparation: nothing of the library is left but its threads'
  // last steps.
  void FlushAndRelease() {
    codec->FlushJobs();
    codec->Release();
    factory->Release();
  }
};

inline bool Prepare(IKestrix* codec) {
  return codec->PreparePipeline(kestrixPipelineCPU, nullptr, nullptr, nullptr) == S_OK;
}

// Whether the forked child ended by `deadline`, with its status; one that
// did not is killed.
inline bool ChildEndsBy(pid_t child, std::chrono::steady_clock::time_point deadline, int& status) {
  for (;;) {
    if (::waitpid(child, &status, WNOHANG) == child) return true;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return false;
}

// Forks; the child runs `child`, which ends it. 0 once the child ended with
// 0 within 10 s, or 1 with what went wrong printed.
inline int ForkAndWaitForChild(const std::function<void()>& child) {
  const pid_t forked = ::fork();
  if (forked < 0) return Fail("fork failed");
  if (forked == 0) {
    child();
    ::_exit(111);
  }
  int status = 0;
  if (!ChildEndsBy(forked, std::chrono::steady_clock::now() + std::chrono::seconds(10), status)) {
    return Fail("the forked child did not end within 10 s");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Fail("the forked child ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
  }
  return 0;
}

// A fork whose child calls exit(0) at once, as after a failed exec.
inline int ForkAndExitInChild() {
  return ForkAndWaitForChild([] { std::exit(0); });
}

// Forks `count` children in a row, each calling exit(0) at once, then waits
// for them all: how many did not end with 0 within 10 s of the last fork.
inline int ChildrenThatFailToExit(int count) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t forked = ::fork();
    if (forked == 0) std::exit(0);
    if (forked > 0) children.push_back(forked);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int failed = count - static_cast<int>(children.size());
  for (const pid_t child : children) {
    int status = 0;
    if (!ChildEndsBy(child, deadline, status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  return failed;
}

// Runs `action` as the thread it was set on ends, after the library's own
// last steps on it: a host's thread-local object.
struct ThreadEndHook {
  std::function<void()> action;
  ~ThreadEndHook() {
    if (action) action();
  }
};
inline thread_local ThreadEndHook t_threadEnd;

// The scenarios of the other files: each returns the process's status.
int ForkWhileTheFactoryComesAndGoes(const std::string& library);
int ForkWhileTheFirstFactoryComes(const std::string& library, int rounds);
int ForkAfterAThreadEnded(const std::string& library);
int ForkInAServicesCall(const std::string& library, const std::string& call, bool keepFactory);
int ThreadEndWhileJoined(const std::string& action, const std::string& library);

}  // namespace kestrix::host::exit_host
