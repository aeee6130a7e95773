#pragma once
// A stand-in for the CPU decode engine that keeps the engine's promises:
// an accepted part reports exactly once, on any thread, possibly before
// SubmitDecodeJob returns; a refused one reports nothing; WaitForAll returns
// once every accepted part has reported.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "jobs/decode_scheduler.h"

namespace kestrix::test {

class FakeDecodeScheduler final : public DecodeScheduler {
 public:
  enum class Completion {
    Inline,    // PartDone inside SubmitDecodeJob
    Held,      // parts wait for Finish()
    Threaded,  // a thread of the fake reports each part
  };
  struct Submission {
    uint8_t jobFlags;
    const ColourSetup* setup;
    const DecodeJobDescriptor* descriptor;
    Job* job;
  };

  explicit FakeDecodeScheduler(Completion completion = Completion::Inline);
  ~FakeDecodeScheduler() override;

  void SetOwner(JobCompletionSink* owner) override;
  void SetSimdServices(SimdServices* services) override;
  bool SubmitDecodeJob(uint8_t jobFlags, const ColourSetup* setup, const DecodeJobDescriptor* descriptor,
                       Job* job) override;
  void WaitForAll() override;

  // WaitForAll reports the held parts as finished (by default they are
  // dropped, as by an engine that went away).
  void SetFinishHeldOnWaitForAll(bool finish);
  // Refuse every later submission.
  void SetRefusing(bool refusing);
  // Called with each accepted submission before it reports (on the reporting thread).
  void SetWork(std::function<void(const Submission&)> work);
  // Held parts: how many wait, and report one of them (index in arrival order).
  size_t HeldCount();
  void Finish(size_t index, bool ok = true);
  size_t SubmittedCount();
  std::vector<Submission> Submitted();
  JobCompletionSink* Owner();

 private:
  void Report(const Submission& submission, bool ok);
  void ThreadLoop();

  Completion completion_;
  std::mutex lock_;
  std::condition_variable changed_;
  JobCompletionSink* owner_ = nullptr;
  bool refusing_ = false;
  bool finishHeldOnWaitForAll_ = false;
  bool stopping_ = false;
  size_t outstanding_ = 0;
  std::function<void(const Submission&)> work_;
  std::vector<Submission> submitted_;
  std::vector<Submission> held_;
  std::deque<Submission> queued_;
  std::vector<std::thread> threads_;
};

}  // namespace kestrix::test
