/*
 * Wraps a pthread handle with a flag that tells whether it still needs joining: Start sets it,
 * TryJoin and Join clear it.
 */
#include "platform/joinable_thread.h"

namespace kestrix::platform {

bool JoinableThread::Start(void* (*entry)(void*), void* argument) noexcept {
  started_ = ::pthread_create(&thread_, nullptr, entry, argument) == 0;
  return started_;
}

// With nothing started this counts as joined and returns true.
bool JoinableThread::TryJoin() noexcept {
  if (started_ && ::pthread_tryjoin_np(thread_, nullptr) != 0) return false;
  started_ = false;
  return true;
}

void JoinableThread::Join() noexcept {
  if (started_) ::pthread_join(thread_, nullptr);
  started_ = false;
}

bool JoinableThread::IsCallingThread() const noexcept {
  return started_ && ::pthread_equal(thread_, ::pthread_self()) != 0;
}

}  // namespace kestrix::platform
