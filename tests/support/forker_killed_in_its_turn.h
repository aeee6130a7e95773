#pragma once
// A host process that forks a worker while it holds a turn (a save's, a
// registry change's) and is killed there: a process forked from the test
// runs `work` with the seam armed so that call `nth` of `op`, inside the
// turn, forks a worker that does nothing, and then stops; the test kills it
// there. The worker lives on, the test's own child meanwhile, until the
// helper ends; neither outlives the test process, however it ends.
#include <sys/types.h>

#include <cstdint>
#include <functional>

#include "platform/failure_injection.h"

namespace kestrix::test {

class ForkerKilledInItsTurn {
 public:
  ForkerKilledInItsTurn(platform::FileOp op, std::uint32_t nth, const std::function<void()>& work);
  ~ForkerKilledInItsTurn();  // kills and reaps the worker
  ForkerKilledInItsTurn(const ForkerKilledInItsTurn&) = delete;
  ForkerKilledInItsTurn& operator=(const ForkerKilledInItsTurn&) = delete;

  // Whether the worker was forked in the turn, has come out of its fork (so
  // that what the fork does in a forked process is done), and its forker
  // is gone.
  bool ForkerKilled() const { return worker_ > 0 && forkerStatus_ >= 0; }
  // Whether the worker still runs.
  bool WorkerAlive() const;

 private:
  pid_t worker_ = -1;
  int forkerStatus_ = -1;
  int wasSubreaper_ = 0;
  int life_[2] = {-1, -1};  // the test's end, and the one they wait on
};

}  // namespace kestrix::test
