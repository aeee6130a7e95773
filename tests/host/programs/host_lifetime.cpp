// A host that loads libkestrix.so with dlopen and ends in one of two ways:
//
//   kestrix_host_lifetime unload <way> <library> <clip>
//     decodes frame 0 and lets go of everything in one of the ways below,
//     waits for DllCanUnloadNow to answer S_OK and closes the library: the
//     process must be back to the threads it started with (and a host
//     thread it still keeps) and no longer have the library mapped; a host
//     thread that used the library must still end cleanly after that.
//       same-thread               the main thread decodes, flushes and releases
//       submit-on-host-thread     a second host thread, which outlives the
//                                 library, submits; the main thread flushes
//                                 and releases
//       release-on-host-thread    the main thread decodes and flushes; a second
//                                 host thread releases
//       release-while-completing  everything is released, without a flush,
//                                 while ProcessComplete still runs
//       release-after-submit      everything is released, without a flush,
//                                 straight after Submit
//   kestrix_host_lifetime exit-with-jobs <library> <clip> <trim output>
//     submits a read, a decode-and-process and a trim job, lets go of every
//     object while the jobs still run and returns from main: the process must
//     exit cleanly. The jobs' callbacks are held until the process has begun
//     its exit, so that they end, and the codec with them, after the
//     library's own exit-time clean-up would have run.
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "host_program.h"

namespace {

using namespace kestrix::host::program;

// A host thread that runs what it is given, one call at a time, until it
// is ended.
class HostThread {
 public:
  HostThread() : thread_([this] { Serve(); }) {}
  ~HostThread() { End(); }
  void Run(std::function<void()> call) {
    std::unique_lock<std::mutex> guard(lock_);
    call_ = std::move(call);
    changed_.notify_all();
    changed_.wait(guard, [this] { return !call_; });
  }
  void End() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      ended_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      changed_.wait(guard, [this] { return ended_ || call_; });
      if (!call_) return;
      call_();
      call_ = nullptr;
      changed_.notify_all();
    }
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::function<void()> call_;
  bool ended_ = false;
  std::thread thread_;
};

// A callback whose ProcessComplete waits until it is let go, so that the
// host can release everything while the library still calls it.
class HeldCallback final : public IKestrixCallback {
 public:
  explicit HeldCallback(tiny::Callback& inner) : inner_(inner) {}
  HRESULT QueryInterface(REFIID iid, void** object) override { return inner_.QueryInterface(iid, object); }
  ULONG AddRef() override { return inner_.AddRef(); }
  ULONG Release() override { return inner_.Release(); }
  void ReadComplete(IKestrixJob* job, HRESULT result, IKestrixFrame* frame) override {
    inner_.ReadComplete(job, result, frame);
  }
  void DecodeComplete(IKestrixJob*, HRESULT) override {}
  void ProcessComplete(IKestrixJob*, HRESULT, IKestrixProcessedImage*) override {
    std::unique_lock<std::mutex> guard(lock_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(guard, [this] { return released_; });
  }
  void TrimProgress(IKestrixJob*, float) override {}
  void TrimComplete(IKestrixJob*, HRESULT) override {}
  void SidecarMetadataParseWarning(IKestrixClip*, BSTR, uint32_t, BSTR) override {}
  void SidecarMetadataParseError(IKestrixClip*, BSTR, uint32_t, BSTR) override {}
  void PreparePipelineComplete(void*, HRESULT) override {}

  bool WaitUntilEntered() {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(60), [this] { return entered_; });
  }
  void LetGo() {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  tiny::Callback& inner_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

// Reads frame 0 and submits its decode-and-process job; the job's
// reference goes straight after Submit.
bool SubmitDecodeOfFrameZero(Session& session, tiny::Callback& callback) {
  IKestrixJob* job = nullptr;
  if (FAILED(session.clip->CreateJobReadFrame(0, &job))) return false;
  IKestrixFrame* frame = tiny::RunJob<IKestrixFrame>(callback, job);
  if (!frame) return false;
  job = nullptr;
  HRESULT hr = frame->SetResourceFormat(kestrixResourceFormatRGBAU8);
  if (SUCCEEDED(hr)) hr = frame->CreateJobDecodeAndProcessFrame(nullptr, nullptr, &job);
  frame->Release();
  if (SUCCEEDED(hr)) hr = job->Submit();
  if (job) job->Release();
  return SUCCEEDED(hr);
}

// Lets go of everything in the named way; false when the way is unknown or
// a step failed (with what failed printed).
bool UseAndRelease(const std::string& way, const Library& library, const std::string& clipPath,
                   HostThread& hostThread) {
  // The callback outlives the library: a codec the host let go may still
  // release it on one of the library's threads.
  static tiny::Callback callback;
  Session session;
  if (way == "same-thread") {
    if (!session.Start(library, &callback, clipPath) || !DecodeFrameZero(session, callback)) return false;
    session.codec->FlushJobs();
    session.End();
  } else if (way == "submit-on-host-thread") {
    if (!session.Start(library, &callback, clipPath)) return false;
    bool decoded = false;
    hostThread.Run([&] { decoded = DecodeFrameZero(session, callback); });
    session.codec->FlushJobs();
    session.End();
    if (!decoded) return false;
  } else if (way == "release-on-host-thread") {
    if (!session.Start(library, &callback, clipPath) || !DecodeFrameZero(session, callback)) return false;
    session.codec->FlushJobs();
    hostThread.Run([&] { session.End(); });
  } else if (way == "release-while-completing") {
    static HeldCallback held(callback);
    if (!session.Start(library, &held, clipPath) || !SubmitDecodeOfFrameZero(session, callback)) return false;
    if (!held.WaitUntilEntered()) {
      Fail("ProcessComplete never came");
      return false;
    }
    session.End();
    held.LetGo();
  } else if (way == "release-after-submit") {
    if (!session.Start(library, &callback, clipPath) || !SubmitDecodeOfFrameZero(session, callback)) return false;
    session.End();
  } else {
    Fail("no such way: " + way);
    return false;
  }
  return true;
}

int Unload(const std::string& way, const std::string& libraryPath, const std::string& clipPath) {
  // A sanitizer starts a thread of its own with the process's first one.
  std::thread([] {}).join();
  const int threadsBefore = SettledThreadCount();
  HostThread hostThread;
  Library library;
  if (!Open(libraryPath, library)) return 1;
  if (!UseAndRelease(way, library, clipPath, hostThread)) return 1;
  const int refusals = WaitForUnloadable(library);
  if (refusals < 0) return Fail("DllCanUnloadNow does not answer S_OK");
  const int threadsLoaded = ThreadCount();
  ::dlclose(library.handle);
  // The host thread is still there.
  const int threadsAfter = SettledThreadCount(threadsBefore + 1);
  const bool mapped = IsMapped(libraryPath);
  std::printf("%s: S_OK after %d S_FALSE; threads %d before loading, %d at S_OK, %d after dlclose; %s\n",
              way.c_str(), refusals, threadsBefore + 1, threadsLoaded, threadsAfter,
              mapped ? "still mapped" : "unmapped");
  int failures = 0;
  if (threadsAfter != threadsBefore + 1) {
    std::fprintf(stderr, "%d threads before the library was loaded, %d after the last release, %d after dlclose\n",
                 threadsBefore + 1, threadsLoaded, threadsAfter);
    ++failures;
  }
  if (mapped) {
    std::fprintf(stderr, "the library is still mapped after dlclose\n");
    ++failures;
  }
  // Its thread-local clean-up must not reach into the closed library.
  hostThread.End();
  return failures == 0 ? 0 : 1;
}

// Host callbacks wait here until the process exits.
class ExitGate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> guard(lock_);
    opened_.wait(guard, [this] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Hands every job callback to `inner`, once the gate is open.
class GatedCallback final : public IKestrixCallback {
 public:
  GatedCallback(tiny::Callback& inner, ExitGate& gate) : inner_(inner), gate_(gate) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IKestrixCallback) {
      *object = static_cast<IKestrixCallback*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  void ReadComplete(IKestrixJob* job, HRESULT result, IKestrixFrame* frame) override {
    gate_.Wait();
    inner_.ReadComplete(job, result, frame);
  }
  void DecodeComplete(IKestrixJob* job, HRESULT result) override {
    gate_.Wait();
    inner_.DecodeComplete(job, result);
  }
  void ProcessComplete(IKestrixJob* job, HRESULT result, IKestrixProcessedImage* image) override {
    gate_.Wait();
    inner_.ProcessComplete(job, result, image);
  }
  void TrimProgress(IKestrixJob*, float) override { gate_.Wait(); }
  void TrimComplete(IKestrixJob* job, HRESULT result) override {
    gate_.Wait();
    inner_.TrimComplete(job, result);
  }
  void SidecarMetadataParseWarning(IKestrixClip*, BSTR, uint32_t, BSTR) override {}
  void SidecarMetadataParseError(IKestrixClip*, BSTR, uint32_t, BSTR) override {}
  void PreparePipelineComplete(void*, HRESULT) override {}

 private:
  tiny::Callback& inner_;
  ExitGate& gate_;
};

// Made before the library is loaded, so its exit handler runs after the
// library's; the objects live until the process ends.
ExitGate* g_gate = nullptr;

int ExitWithJobs(const std::string& libraryPath, const std::string& clipPath, const std::string& trimPath) {
  g_gate = new ExitGate;
  std::atexit([] {
    g_gate->Open();
    // Time for the jobs to end and the codec to go while the process exits.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  });
  Library library;
  if (!Open(libraryPath, library)) return 1;
  auto* callback = new tiny::Callback;
  Session session;
  if (!session.Start(library, callback, clipPath)) return 1;
  IKestrixJob* job = nullptr;
  IKestrixFrame* frame = nullptr;
  if (SUCCEEDED(session.clip->CreateJobReadFrame(0, &job))) frame = tiny::RunJob<IKestrixFrame>(*callback, job);
  if (!frame) return Fail("the frame could not be read");
  // The jobs below complete only once the process exits.
  session.codec->SetCallback(new GatedCallback(*callback, *g_gate));
  auto submit = [](IKestrixJob* job) {
    if (job) {
      job->Submit();
      job->Release();
    }
  };
  job = nullptr;
  if (SUCCEEDED(frame->SetResourceFormat(kestrixResourceFormatRGBAU8)) &&
      SUCCEEDED(frame->CreateJobDecodeAndProcessFrame(nullptr, nullptr, &job))) {
    submit(job);
  }
  frame->Release();
  job = nullptr;
  if (SUCCEEDED(session.clip->CreateJobReadFrame(1, &job))) submit(job);
  job = nullptr;
  BSTR trimName = tiny::ToBstr(trimPath);
  if (SUCCEEDED(session.clip->CreateJobTrim(trimName, 0, 4, nullptr, nullptr, &job))) submit(job);
  SysFreeString(trimName);
  session.End();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "";
  if (scenario == "unload" && argc == 5) return Unload(argv[2], argv[3], argv[4]);
  if (scenario == "exit-with-jobs" && argc == 5) return ExitWithJobs(argv[2], argv[3], argv[4]);
  std::fputs("usage: kestrix_host_lifetime unload <way> <library> <clip>\n"
             "       kestrix_host_lifetime exit-with-jobs <library> <clip> <trim output>\n",
             stderr);
  return 2;
}
