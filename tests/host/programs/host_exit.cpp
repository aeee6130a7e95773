// A host that loads libkestrix.so with dlopen and ends its process while a
// thread of the library is busy, or is inside the host's own code:
//
//   kestrix_host_exit <scenario> <library> [<clip> | <rounds> | <call> [factory-held]]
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
//     fork-while-the-factory-comes-and-goes
//                                a second thread makes and lets go of the
//                                factory in a loop around each of main's
//                                20 forks; each child calls exit(0)
//     fork-while-the-first-factory-comes
//                                <rounds> times: the library is opened, a
//                                second thread makes its first factory while
//                                main forks a child that calls exit(0), and
//                                the library is closed once it may be
//     fork-after-a-thread-ended  forks once a preparation thread has ended,
//                                with nobody asking the library since; the
//                                child's DllCanUnloadNow must answer S_OK
//     fork-in-a-services-call    a second thread calls the decoder services
//                                over and over, having let go of the factory
//                                (or keeping it: <call> factory-held), while
//                                main forks 10 children that call exit(0),
//                                and then asks DllCanUnloadNow, which must
//                                answer S_FALSE before the calls stop and
//                                S_OK after; <call> is get-services (a row
//                                with no plug-in), set-folder, unload-all or
//                                cpu-services (the CPU services' device list
//                                and the instruction-set registry)
//                                (host_exit_services.cpp)
//     thread-end-<action>        a thread-local object's destructor on a
//                                preparation thread acts while another host
//                                thread has the library look at its ended
//                                threads (host_exit_thread_end.cpp)
//
// The process must end with the status named, and promptly. Everything a
// thread still uses at exit is allocated and never destroyed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exit_host.h"

namespace {

using namespace kestrix::host::exit_host;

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

int ExitAtThreadEnd(const std::string& library) {
  auto* released = new Event;
  auto* callback = new HostCallback;
  callback->onPrepared = [released] {
    t_threadEnd.action = [released] {
      released->Wait();
      std::exit(9);
    };
  };
  Session session;
  if (!session.Start(library, callback) || !Prepare(session.codec)) return Fail("the preparation did not start");
  session.FlushAndRelease();
  released->Set();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  return Fail("main returned before the preparation thread's end ended the process");
}

}  // namespace

#ifdef __SANITIZE_THREAD__
// These hosts end, and fork, while threads of theirs and of the library are
// still there, and the library joins none at exit: that is what they test,
// not a leak. Their many forked children end at once rather than after the
// race detector's customary second.
extern "C" const char* __tsan_default_options() { return "report_thread_leaks=0:atexit_sleep_ms=0"; }
#endif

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
  if (scenario == "fork-while-the-factory-comes-and-goes" && argc == 3) return ForkWhileTheFactoryComesAndGoes(argv[2]);
  if (scenario == "fork-while-the-first-factory-comes" && argc == 4) {
    return ForkWhileTheFirstFactoryComes(argv[2], std::atoi(argv[3]));
  }
  if (scenario == "fork-after-a-thread-ended" && argc == 3) return ForkAfterAThreadEnded(argv[2]);
  if (scenario == "fork-in-a-services-call" && (argc == 4 || (argc == 5 && argv[4] == std::string("factory-held")))) {
    return ForkInAServicesCall(argv[2], argv[3], argc == 5);
  }
  if (scenario.rfind("thread-end-", 0) == 0 && argc == 3) return ThreadEndWhileJoined(scenario.substr(11), argv[2]);
  std::fputs("usage: kestrix_host_exit <scenario> <library> [<clip> | <rounds> | <call> [factory-held]]\n", stderr);
  return 2;
}
