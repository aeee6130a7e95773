#include "fake_decode_scheduler.h"

namespace kestrix::test {

FakeDecodeScheduler::FakeDecodeScheduler(Completion completion) : completion_(completion) {
  if (completion_ == Completion::Threaded)
    for (int i = 0; i < 3; ++i) threads_.emplace_back([this] { ThreadLoop(); });
}

FakeDecodeScheduler::~FakeDecodeScheduler() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void FakeDecodeScheduler::SetOwner(JobCompletionSink* owner) {
  std::lock_guard guard(lock_);
  owner_ = owner;
}

void FakeDecodeScheduler::SetSimdServices(SimdServices*) {}

void FakeDecodeScheduler::SetRefusing(bool refusing) {
  std::lock_guard guard(lock_);
  refusing_ = refusing;
}

void FakeDecodeScheduler::SetWork(std::function<void(const Submission&)> work) {
  std::lock_guard guard(lock_);
  work_ = std::move(work);
}

bool FakeDecodeScheduler::SubmitDecodeJob(uint8_t jobFlags, const ColourSetup* setup,
                                          const DecodeJobDescriptor* descriptor, Job* job) {
  const Submission submission{jobFlags, setup, descriptor, job};
  {
    std::lock_guard guard(lock_);
    if (refusing_ || !owner_) return false;
    submitted_.push_back(submission);
    ++outstanding_;
    switch (completion_) {
      case Completion::Inline: break;
      case Completion::Held: held_.push_back(submission); return true;
      case Completion::Threaded:
        queued_.push_back(submission);
        changed_.notify_all();
        return true;
    }
  }
  Report(submission, true);
  return true;
}

void FakeDecodeScheduler::Report(const Submission& submission, bool ok) {
  std::function<void(const Submission&)> work;
  JobCompletionSink* owner;
  {
    std::lock_guard guard(lock_);
    work = work_;
    owner = owner_;
  }
  if (work) work(submission);
  owner->PartDone(ok, submission.job);
  std::lock_guard guard(lock_);
  --outstanding_;
  changed_.notify_all();
}

void FakeDecodeScheduler::ThreadLoop() {
  std::unique_lock guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return stopping_ || !queued_.empty(); });
    if (queued_.empty()) return;
    const Submission submission = queued_.front();
    queued_.pop_front();
    guard.unlock();
    Report(submission, true);
    guard.lock();
  }
}

void FakeDecodeScheduler::SetFinishHeldOnWaitForAll(bool finish) {
  std::lock_guard guard(lock_);
  finishHeldOnWaitForAll_ = finish;
}

void FakeDecodeScheduler::WaitForAll() {
  bool finish;
  {
    std::lock_guard guard(lock_);
    finish = finishHeldOnWaitForAll_;
  }
  while (finish && HeldCount() > 0) Finish(0);
  std::unique_lock guard(lock_);
  changed_.wait(guard, [this] { return outstanding_ == held_.size() && queued_.empty(); });
  // Parts still held never report: the engine behind them is gone.
  outstanding_ -= held_.size();
  held_.clear();
}

size_t FakeDecodeScheduler::HeldCount() {
  std::lock_guard guard(lock_);
  return held_.size();
}

void FakeDecodeScheduler::Finish(size_t index, bool ok) {
  Submission submission;
  {
    std::lock_guard guard(lock_);
    submission = held_.at(index);
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  Report(submission, ok);
}

size_t FakeDecodeScheduler::SubmittedCount() {
  std::lock_guard guard(lock_);
  return submitted_.size();
}

std::vector<FakeDecodeScheduler::Submission> FakeDecodeScheduler::Submitted() {
  std::lock_guard guard(lock_);
  return submitted_;
}

JobCompletionSink* FakeDecodeScheduler::Owner() {
  std::lock_guard guard(lock_);
  return owner_;
}

}  // namespace kestrix::test
