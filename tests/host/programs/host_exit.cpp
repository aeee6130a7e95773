// A host that loads libkestrix.so with dlopen and ends its process while a
// thread of the library is busy, or is inside the host's own code:
//
//   kestrix_host_exit <scenario> <library> [<clip>]
//     exit-in-preparation        PreparePipelineComplete calls exit(3)
//     return-while-handing-over  PreparePipelineComplete hands its result to
//                                the main thread and waits for it to be
//                                taken, as a GUI host's blocking invoke does;
//                                main returns 5 instead
//     exit-in-last-release       the host's last codec reference goes inside
//                                ReadComplete (needs <clip>); the codec is
//                                then destroyed on a thread of the library,
//                                whose last release of the callback calls
//                                exit(7)
//     return-while-the-codec-goes
//                                the same, but main returns 0 as soon as
//                                that reference went, while the codec is
//                                being destroyed
//     fork-while-preparing       forks while PreparePipelineComplete waits;
//                                the child calls exit(0) and must end, the
//                                parent then ends cleanly with 0
//     fork-while-a-thread-ends   lets go of everything after a preparation
//                                and forks while the preparation thread, made
//                                to linger (KESTRIX_TEST_THREAD_LINGER_MS),
//                                has counted itself finished but not ended;
//                                the child calls exit(0) and must end
//     fork-while-the-library-joins
//                                the same, but a second host thread is
//                                inside DllCanUnloadNow, joining that
//                                thread, when the host forks
//     exit-at-thread-end         PreparePipelineComplete leaves a
//                                thread-local object on the preparation
//                                thread whose destructor, run as that thread
//                                ends, calls exit(9) once the host has let go
//                                of the codec and the factory
//
// The process must end with the status named, and promptly. Everything a
// thread still uses at exit is allocated and never destroyed.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "host_program.h"

namespace {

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

// The library at `path`, its factory and a codec with `callback`; Start is
// false (with what failed printed) when any cannot be had.
struct Session {
  kestrix::host::Entries entries;
  IKestrixFactory* factory = nullptr;
  IKestrix* codec = nullptr;

  bool Start(const std::string& path, HostCallback* callback) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      Fail(std::string("dlopen: ") + ::dlerror());
      return false;
    }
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

bool Prepare(IKestrix* codec) { return codec->PreparePipeline(kestrixPipelineCPU, nullptr, nullptr, nullptr) == S_OK; }

int ExitInPreparation(const std::string& library) {
  auto* callback = new HostCallback;
  callback->onPrepared = [] { std::exit(3); };
  Session session;
  if (!session.Start(library, callback) || !Prepare(session.codec)) return Fail("the preparation did not start");
  session.codec->FlushJobs();
  return Fail("the process did not end in PreparePipelineComplete");
}

int ReturnWhileHandingOver(const std::string& library) {
  auto* handedOver = new Event;
  auto* taken = new Event;
  auto* callback = new HostCallback;
  callback->onPrepared = [handedOver, taken] {
    handedOver->Set();
    taken->Wait();
  };
  Session session;
  if (!session.Start(library, callback) || !Prepare(session.codec)) return Fail("the preparation did not start");
  if (!handedOver->WaitFor(std::chrono::seconds(30))) return Fail("PreparePipelineComplete never came");
  // The user quits before the result is taken.
  return 5;
}

// The host's last codec reference goes inside ReadComplete, once the host
// has let go of everything else: the codec is then destroyed on a thread of
// the library. `released` is set once that reference went.
bool ReleaseInReadComplete(const std::string& library, const std::string& clipPath, HostCallback* callback,
                           Event* released) {
  auto* restReleased = new Event;
  Session session;
  if (!session.Start(library, callback)) return false;
  IKestrix* codec = session.codec;
  callback->onRead = [restReleased, released, codec] {
    restReleased->Wait();
    codec->Release();
    released->Set();
  };
  IKestrixClip* clip = nullptr;
  BSTR name = tiny::ToBstr(clipPath);
  const HRESULT opened = codec->OpenClip(name, &clip);
  SysFreeString(name);
  IKestrixJob* job = nullptr;
  if (FAILED(opened) || FAILED(clip->CreateJobReadFrame(0, &job)) || FAILED(job->Submit())) {
    Fail("the read did not start");
    return false;
  }
  job->Release();
  clip->Release();
  session.factory->Release();
  restReleased->Set();
  return true;
}

int ExitInLastRelease(const std::string& library, const std::string& clipPath) {
  auto* callback = new HostCallback;
  callback->onLastRelease = [] { std::exit(7); };
  if (!ReleaseInReadComplete(library, clipPath, callback, new Event)) return 1;
  // Long enough for the codec to go on a thread of the library; the exit
  // there must end the process with its own status first.
  std::this_thread::sleep_for(std::chrono::seconds(10));
  return Fail("main returned before the last release of the callback ended the process");
}

int ReturnWhileTheCodecGoes(const std::string& library, const std::string& clipPath) {
  auto* released = new Event;
  if (!ReleaseInReadComplete(library, clipPath, new HostCallback, released)) return 1;
  released->Wait();
  return 0;
}

// Forks, and waits for the child to end its exit(0): 0 when it did, or 1
// with what went wrong printed.
int ForkAndExitInChild() {
  const pid_t child = ::fork();
  if (child < 0) return Fail("fork failed");
  if (child == 0) std::exit(0);
  int status = 0;
  bool ended = false;
  for (int wait = 0; wait < 1000 && !ended; ++wait) {
    ended = ::waitpid(child, &status, WNOHANG) == child;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return Fail("the forked child did not end within 10 s of its exit(0)");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Fail("the forked child ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
  }
  return 0;
}

int ForkWhilePreparing(const std::string& library) {
  auto* entered = new Event;
  auto* letGo = new Event;
  auto* callback = new HostCallback;
  callback->onPrepared = [entered, letGo] {
    entered->Set();
    letGo->Wait();
  };
  Session session;
  if (!session.Start(library, callback) || !Prepare(session.codec)) return Fail("the preparation did not start");
  if (!entered->WaitFor(std::chrono::seconds(30))) return Fail("PreparePipelineComplete never came");
  const int forked = ForkAndExitInChild();
  letGo->Set();
  session.FlushAndRelease();
  return forked;
}

int ForkWhileAThreadEnds(const std::string& library) {
  auto* callback = new HostCallback;
  Session session;
  if (!session.Start(library, callback) || !Prepare(session.codec)) return Fail("the preparation did not start");
  session.FlushAndRelease();
  // The preparation thread's last steps after FlushJobs are short; its
  // linger is much longer.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return ForkAndExitInChild();
}

int ForkWhileTheLibraryJoins(const std::string& library) {
  auto* callback = new HostCallback;
  Session session;
  if (!session.Start(library, callback) || !Prepare(session.codec)) return Fail("the preparation did not start");
  session.FlushAndRelease();
  // Once the preparation thread counts itself finished, the answer waits to
  // join it. The asking thread stays until after the fork: one that ended
  // unjoined before would be the child's.
  Event forked;
  std::thread asking([&session, &forked] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    session.entries.canUnloadNow();
    forked.Wait();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int result = ForkAndExitInChild();
  forked.Set();
  asking.join();
  return result;
}

// Exits the process from the end of the thread it was made on, once `after`
// is set.
struct ThreadEndExit {
  Event* after = nullptr;
  ~ThreadEndExit() {
    if (!after) return;
    after->Wait();
    std::exit(9);
  }
};
thread_local ThreadEndExit t_threadEndExit;

int ExitAtThreadEnd(const std::string& library) {
  auto* released = new Event;
  auto* callback = new HostCallback;
  callback->onPrepared = [released] { t_threadEndExit.after = released; };
  Session session;
  if (!session.Start(library, callback) || !Prepare(session.codec)) return Fail("the preparation did not start");
  session.FlushAndRelease();
  released->Set();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  return Fail("main returned before the preparation thread's end ended the process");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 2 ? argv[1] : "";
  if (scenario == "exit-in-preparation" && argc == 3) return ExitInPreparation(argv[2]);
  if (scenario == "return-while-handing-over" && argc == 3) return ReturnWhileHandingOver(argv[2]);
  if (scenario == "exit-in-last-release" && argc == 4) return ExitInLastRelease(argv[2], argv[3]);
  if (scenario == "return-while-the-codec-goes" && argc == 4) return ReturnWhileTheCodecGoes(argv[2], argv[3]);
  if (scenario == "fork-while-preparing" && argc == 3) return ForkWhilePreparing(argv[2]);
  if (scenario == "fork-while-a-thread-ends" && argc == 3) return ForkWhileAThreadEnds(argv[2]);
  if (scenario == "fork-while-the-library-joins" && argc == 3) return ForkWhileTheLibraryJoins(argv[2]);
  if (scenario == "exit-at-thread-end" && argc == 3) return ExitAtThreadEnd(argv[2]);
  std::fputs("usage: kestrix_host_exit <scenario> <library> [<clip>]\n", stderr);
  return 2;
}
