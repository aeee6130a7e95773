#pragma once
// The CPU decode engine of one codec. Each accepted submission becomes a
// task graph on the scheduler's own worker threads: a task per
// tile, a join per tile row, the optional frame pass, a task per band of
// output rows, and the completion, which reports the part to the owner. At
// most 32 submissions are in flight; a 33rd waits for a place.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "jobs/decode_scheduler.h"
#include "jobs/process_parameter_pool.h"

namespace kestrix {

// Rows per band: from the block height, the first height up to four times
// it that divides the row count (steps of 1 in coding mode 0, of 2 in the
// others); else the block height, the last band shorter.
uint32_t BandHeight(uint32_t rowCount, uint32_t blockHeight, uint32_t codingMode);

struct JobGraph;
struct ProfileSpanBlock;
class TaskExecutor;
class SchedulerProfile;

class JobScheduler final : public DecodeScheduler {
 public:
  static constexpr int kMaxInFlight = 32;

  // workerCount 0 means one worker per logical processor the process may
  // run on.
  explicit JobScheduler(unsigned workerCount = 0);
  // Waits for every running graph, then stops the workers.
  ~JobScheduler() override;

  JobScheduler(const JobScheduler&) = delete;
  JobScheduler& operator=(const JobScheduler&) = delete;

  void SetOwner(JobCompletionSink* owner) override;
  void SetSimdServices(SimdServices* services) override;
  bool SubmitDecodeJob(uint8_t jobFlags, const ColourSetup* setup, const DecodeJobDescriptor* descriptor,
                       Job* job) noexcept override;
  void WaitForAll() override;

  unsigned WorkerCount() const { return workerCount_; }
  // For tests: parameter records built so far.
  uint64_t ParameterFillCount();

 private:
  friend struct JobGraph;

  bool Submit(std::unique_lock<std::mutex>& lock, uint8_t jobFlags, const ColourSetup* setup,
              const DecodeJobDescriptor* descriptor, Job* job);
  // The completion's last step: frees the place and the pool pin; the
  // scheduler may be destroyed as soon as the lock is released.
  void FinishGraph(ProcessParameterSlot* slot, ProfileSpanBlock* spans) noexcept;

  unsigned workerCount_;
  SimdServices* services_ = nullptr;
  JobCompletionSink* owner_ = nullptr;
  std::unique_ptr<TaskExecutor> executor_;
  std::unique_ptr<SchedulerProfile> profile_;
  std::mutex lock_;
  std::condition_variable placeFreed_;
  std::condition_variable graphsDone_;
  int inFlight_ = 0;
  int runningGraphs_ = 0;
  ProcessParameterPool pool_;
};

}  // namespace kestrix
