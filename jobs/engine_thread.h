#pragma once
// Threads that belong to a codec (its engine threads and its preparation
// threads) carry a mark of that codec. A codec cannot be destroyed on such a
// thread, since its destruction joins them; a last release there hands the
// destruction to a reaper thread instead.
#include <functional>

namespace kestrix {

// Counts its owner (a codec) among those alive, from the owner's first member
// to its last: the library's process-wide objects stay while one is.
class EngineOwnerMark {
 public:
  EngineOwnerMark() noexcept;
  ~EngineOwnerMark();
  EngineOwnerMark(const EngineOwnerMark&) = delete;
  EngineOwnerMark& operator=(const EngineOwnerMark&) = delete;
};
bool EngineOwnersAlive() noexcept;

// Marks the calling thread as one of `owner`'s for as long as it lives.
void MarkEngineThread(const void* owner);
bool IsEngineThreadOf(const void* owner);

// Runs `destroy` on a new detached thread. False when no thread can be
// started, or once the process ends; the caller then leaves the object alive.
bool HandToReaper(std::function<void()> destroy);
// The process is exiting (or the library is being unloaded): waits for every
// running reaper. From then on a codec whose last reference goes is left
// alive until the process ends, since the task library and the host may have
// torn down what its destruction would use.
void EndDestructions();
bool DestructionsEnded();
// Whether any reaper is still running; the library may not be unloaded then.
bool ReapersRunning();
// Waits until every reaper has finished.
void WaitForReapers();

}  // namespace kestrix
