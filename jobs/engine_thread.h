#pragma once
// Threads that belong to a codec (its engine threads and its preparation
// threads) carry a mark of that codec. A codec cannot be destroyed on such a
// thread, since its destruction joins them; a last release there hands the
// destruction to a reaper thread instead.
#include <functional>
#include <utility>

namespace kestrix {

// Marks the calling thread as one of `owner`'s for as long as it lives.
void MarkEngineThread(const void* owner);
bool IsEngineThreadOf(const void* owner);

// Runs `work` on a new thread of the library's own that nobody waits for:
// the library joins it once it has ended, and may not be unloaded before.
// False when no thread can be started, or once destructions ended.
bool StartLibraryThread(std::function<void()> work);
// Runs `destroy` on a new library thread. False when none can be started,
// or once the process ends; the caller then leaves the object alive.
inline bool HandToReaper(std::function<void()> destroy) { return StartLibraryThread(std::move(destroy)); }
// The process is exiting (or the library is being unloaded): no library
// thread starts from then on, and a codec whose last reference goes is left
// alive until the process ends, since the host may have torn down what its
// destruction would use. Waits for no thread: at exit one
// still running may be the thread that exits, or be inside host code that
// waits for it, or belong to the process this one was forked from. At an
// unload after DllCanUnloadNow's S_OK none runs.
void EndDestructions();
bool DestructionsEnded();
// Joins the library threads that have ended, waiting for none; whether any
// is still left. The library may not be unloaded while one is. In a forked
// child the threads that ran in the parent at the fork count as left for
// good: they cannot be joined there.
bool LibraryThreadsRunning();
// Whether any library thread is left unjoined, a join in progress included;
// joins none (for the process's exit, which must wait for no thread).
bool LibraryThreadsLeft();
// Waits until every library thread has ended, and joins it.
void WaitForLibraryThreads();
// Builds the table of library threads, so that it exists from load on.
void InitialiseLibraryThreads() noexcept;

}  // namespace kestrix
