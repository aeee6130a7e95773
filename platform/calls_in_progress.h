#pragma once
// Calls into objects that a host may keep, and call, with no factory, codec
// or thread of the library left to count them: the decoder services the
// factory hands out without a reference, and the CPU services, the
// instruction-set registry and the built-in SIMD services object they lead
// to. While such a call is in progress
// the library is in use: DllCanUnloadNow answers S_FALSE, and the process's
// exit (a forked child's too) destroys no process-wide object the call may
// be using or whose lock it may hold.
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

bool CallsInProgress() noexcept;

}  // namespace kestrix
