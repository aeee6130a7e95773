/*
 * Implements the COM identity, reference count and user-data slot of jobs, and keeps each one in
 * the live-job counter from construction until Unregister or destruction, whichever comes first.
 */
#include "jobs/job.h"

#include <utility>

namespace kestrix {

Job::Job(JobCounter* counter) : counter_(counter) {
  if (counter_) counter_->Increment();
}

Job::~Job() { Unregister(); }

void Job::Unregister() {
  // Clearing the pointer first makes a repeated call, such as the destructor's, harmless.
  if (counter_) std::exchange(counter_, nullptr)->Decrement();
}

HRESULT Job::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IKestrixJob) {
    *object = static_cast<IKestrixJob*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG Job::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG Job::Release() {
  // Acquire-release ordering lets the deleting thread see writes made before other threads'
  // releases.
  const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT Job::SetUserData(void* userData) {
  userData_.store(userData, std::memory_order_relaxed);
  return S_OK;
}

HRESULT Job::GetUserData(void** userData) {
  if (!userData) return E_POINTER;
  *userData = userData_.load(std::memory_order_relaxed);
  return S_OK;
}

}  // namespace kestrix
