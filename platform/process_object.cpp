/*
 * Keeps a lock-free stack of objects, pushed by Link and destroyed newest first after one exchange
 * has taken the whole list.
 */
#include "platform/process_object.h"

namespace kestrix {
namespace {

std::atomic<ProcessObjectLink*> g_objects{nullptr};

}  // namespace

void ProcessObjectLink::Link() noexcept {
  next_ = g_objects.load(std::memory_order_relaxed);
  // A failed exchange puts the current head into next_, so the retry needs no body.
  while (!g_objects.compare_exchange_weak(next_, this, std::memory_order_release, std::memory_order_relaxed)) {
  }
}

void DestroyProcessObjects() noexcept {
  ProcessObjectLink* object = g_objects.exchange(nullptr, std::memory_order_acquire);
  while (object != nullptr) {
    ProcessObjectLink* next = object->next_;
    object->destroy_(object);
    object = next;
  }
}

}  // namespace kestrix
