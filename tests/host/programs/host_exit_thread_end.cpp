// A host's thread-local object on a preparation thread whose destructor, run
// as that thread ends, does what a host may do anywhere, while another host
// thread makes the library look at its ended threads.
//
//   waits-while-main-exits     the destructor waits for a mutex that main
//                              holds when it calls exit(6)
//   exit                       the destructor calls exit(9)
//   ask                        the destructor calls DllCanUnloadNow
//   fork                       the destructor forks; the child calls _exit(0)
//   release-codec              the destructor lets go of the host's last
//                              reference to the codec, while a second
//                              codec's PreparePipeline starts a thread
//
// In all but the first, a second host thread calls DllCanUnloadNow (or the
// second codec's PreparePipeline) just before the destructor acts.
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "exit_host.h"

namespace kestrix::host::exit_host {
namespace {

// Each thread-end scenario: what the destructor does, and how main ends.
struct ThreadEnd {
  Event ending;     // the destructor has begun: the thread counted itself finished
  Event looking;    // the other thread is about to look at ended threads
  Event done;       // the destructor's action returned
  int result = 0;   // what the action found
};

// Sets the hook on the preparation thread of `session`'s codec, then lets go
// of the host's references (but `keepCodec`) once the preparation ran.
bool PrepareWithHook(Session& session, const std::string& library, ThreadEnd* end, std::function<void()> action,
                     bool keepCodec = false) {
  auto* callback = new HostCallback;
  callback->onPrepared = [end, action] {
    t_threadEnd.action = [end, action] {
      end->ending.Set();
      action();
      end->done.Set();
    };
  };
  if (!session.Start(library, callback) || !Prepare(session.codec)) {
    Fail("the preparation did not start");
    return false;
  }
  session.codec->FlushJobs();
  if (!keepCodec) session.codec->Release();
  session.factory->Release();
  return true;
}

// The action, once a second host thread is inside DllCanUnloadNow.
int WhileAnotherThreadAsks(const std::string& library, const std::function<int(Session&)>& action) {
  auto* end = new ThreadEnd;
  auto* session = new Session;
  if (!PrepareWithHook(*session, library, end, [end, session, action] {
        end->looking.Wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        end->result = action(*session);
      })) {
    return 1;
  }
  if (!end->ending.WaitFor(std::chrono::seconds(10))) return Fail("the preparation thread did not end");
  std::thread asking([end, session] {
    end->looking.Set();
    session->entries.canUnloadNow();
  });
  asking.detach();
  if (!end->done.WaitFor(std::chrono::seconds(15))) return Fail("the thread-end action did not return");
  return end->result;
}

int WaitWhileMainExits(const std::string& library) {
  auto* hostLock = new std::mutex;
  std::unique_lock<std::mutex> held(*hostLock);
  auto* end = new ThreadEnd;
  Session session;
  if (!PrepareWithHook(session, library, end, [hostLock] { std::lock_guard<std::mutex> wait(*hostLock); })) return 1;
  if (!end->ending.WaitFor(std::chrono::seconds(10))) return Fail("the preparation thread did not end");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::exit(6);
}

// The destructor lets go of the first codec while main has a second codec
// start its preparation.
int ReleaseCodecWhileAnotherPrepares(const std::string& library) {
  auto* end = new ThreadEnd;
  auto* first = new Session;
  auto* codecGone = new Event;
  auto* callback = new HostCallback;
  callback->onLastRelease = [codecGone] { codecGone->Set(); };
  if (!PrepareWithHook(*first, library, end, [end, first] {
        end->looking.Wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first->codec->Release();
      }, /*keepCodec=*/true)) {
    return 1;
  }
  // The second codec's factory is the first's, made anew.
  IKestrixFactory* factory = first->entries.createFactory();
  IKestrix* second = nullptr;
  if (!factory || FAILED(factory->CreateCodec(&second)) || FAILED(second->SetCallback(callback))) {
    return Fail("no second codec");
  }
  if (!end->ending.WaitFor(std::chrono::seconds(10))) return Fail("the preparation thread did not end");
  end->looking.Set();
  if (!Prepare(second)) return Fail("the second preparation did not start");
  if (!end->done.WaitFor(std::chrono::seconds(15))) return Fail("the first codec's release did not return");
  second->FlushJobs();
  second->Release();
  factory->Release();
  if (!codecGone->WaitFor(std::chrono::seconds(10))) return Fail("the second codec did not go");
  return 0;
}

}  // namespace

int ThreadEndWhileJoined(const std::string& action, const std::string& library) {
  if (action == "waits-while-main-exits") return WaitWhileMainExits(library);
  if (action == "release-codec") return ReleaseCodecWhileAnotherPrepares(library);
  if (action == "exit") {
    return WhileAnotherThreadAsks(library, [](Session&) -> int { std::exit(9); });
  }
  if (action == "ask") {
    return WhileAnotherThreadAsks(library, [](Session& session) {
      // The asking thread is itself one of the library's, not yet ended.
      return session.entries.canUnloadNow() == S_FALSE ? 0 : Fail("DllCanUnloadNow let the library go");
    });
  }
  if (action == "fork") {
    return WhileAnotherThreadAsks(library, [](Session&) { return ForkAndWaitForChild([] { ::_exit(0); }); });
  }
  return Fail("no such thread-end action: " + action);
}

}  // namespace kestrix::host::exit_host
