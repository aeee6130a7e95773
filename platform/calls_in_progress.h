#pragma once
// Calls that a host may make with no factory, codec or thread of the
// library left to count them: the library's exports, and calls into the
// decoder services the factory hands out without a reference and the CPU
// services, the instruction-set registry and the built-in SIMD services
// object they lead to. While such a call is in progress the library is in
// use: DllCanUnloadNow answers S_FALSE, and the process's exit (a forked
// child's too) destroys no process-wide object the call may be using or
// whose lock it may hold. The count cannot cover the instructions before it
// rises and after it falls.
//
//   const CallInProgress call;  // first, before any lock is taken
namespace kestrix {

class CallInProgress {
 public:
  CallInProgress() noexcept;
  ~CallInProgress();
  CallInProgress(const CallInProgress&) = delete;
  CallInProgress& operator=(const CallInProgress&) = delete;
};

// Whether more calls than the asking thread's `ownCalls` are in progress.
bool CallsInProgress(int ownCalls = 0) noexcept;

}  // namespace kestrix
