#pragma once
// The locks of a clip (its settings lock and its reader lock) are taken only
// through ClipLock. A thread that holds one never calls the host: sidecar
// reports raised meanwhile wait in the thread's queue and are delivered, in
// order and on that thread, when it lets go of its last clip lock.
#include <cstdint>
#include <functional>
#include <mutex>

namespace kestrix::api {

class ClipLock {
 public:
  explicit ClipLock(std::mutex& mutex);
  ~ClipLock();
  ClipLock(ClipLock&& other) noexcept;
  ClipLock(const ClipLock&) = delete;
  ClipLock& operator=(const ClipLock&) = delete;
  ClipLock& operator=(ClipLock&&) = delete;

  // Lets go early (delivering waiting reports when it was the last lock).
  void Unlock();

  // Runs `report` now when the thread holds no clip lock, else once it holds
  // none. The report owns what it needs (the clip reference included).
  static void DeliverWhenUnlocked(std::function<void()> report);
  static bool ThreadHoldsClipLock() noexcept;

 private:
  std::mutex* mutex_;
};

}  // namespace kestrix::api
