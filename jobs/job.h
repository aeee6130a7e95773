#pragma once
// The common base of every job object: COM identity, reference count, user
// data and registration with the codec's live-job counter.
#include <atomic>

#include "KestrixAPI.h"
#include "api/job_counter.h"
#include "platform/counted_object.h"

namespace kestrix {

class Job : CountedObject, public IKestrixJob {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT SetUserData(void* userData) override;
  HRESULT GetUserData(void** userData) override;

 protected:
  explicit Job(JobCounter* counter);
  virtual ~Job();

  // Leaves the live-job count. A job that holds its codec leaves it through
  // Codec::ReleaseFromJob, as the codec's destruction waits for the count.
  void Unregister();

 private:
  std::atomic<ULONG> refs_{1};
  std::atomic<void*> userData_{nullptr};
  JobCounter* counter_;
};

}  // namespace kestrix
