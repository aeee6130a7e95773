#pragma once
// Runs a codec's decode-and-process jobs: holds the prepared pipeline,
// owns the CPU decode engine, dispatches second parts on its dispatch thread
// and completes jobs strictly in submission order on its completion thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "KestrixAPI.h"
#include "jobs/decode_scheduler.h"
#include "jobs/intrusive_fifo.h"
#include "jobs/job_buffers.h"
#include "jobs/pipeline_context.h"

namespace kestrix {

class Codec;
class DecodeProcessJobBase;
class PipelineServices;

// The plug-in table row of a pipeline value; -1 for a value outside it.
int PipelineRow(uint32_t pipeline);

class CodecWorker final : public JobCompletionSink {
 public:
  // Finds a pipeline's services by plug-in row; the plug-in library manager
  // unless a test gives its own.
  using ServicesLookup = std::function<PipelineServices*(int row)>;

  CodecWorker(std::unique_ptr<DecodeScheduler> scheduler, ServicesLookup lookup = {});
  ~CodecWorker() override;
  CodecWorker(const CodecWorker&) = delete;
  CodecWorker& operator=(const CodecWorker&) = delete;

  // Starts the dispatch and completion threads, marked as `codec`'s.
  // Throws std::system_error when a thread cannot be started.
  void Start(Codec* codec);
  // Stops dispatching, waits for every running part, fails queued second
  // parts, completes every submitted job, then forgets the pipeline.
  void Stop();

  // S_OK when prepared now, S_FALSE when already prepared.
  HRESULT PreparePipeline(const PipelineSettings& settings);
  void ReleasePipeline();
  bool IsPipelineReady() const { return prepared_.load(std::memory_order_acquire); }
  bool PipelineProcesses() const { return pipelineProcesses_.load(std::memory_order_acquire); }
  uint32_t ConfiguredPipeline() const { return pipeline_.load(std::memory_order_acquire); }
  uint8_t GetSupportedJobFlags() const;

  // Checks the request and creates the job (and its processed image). On
  // success the set's entries have moved into the job; on failure the set
  // is untouched.
  HRESULT CreateDecodeProcessJob(IKestrixJob** out, IUnknown* owner, uint8_t jobFlags, uint32_t mode,
                                 IKestrixCallback* callback, IKestrixPost3DLUT* lut, JobBufferSet* buffers);

  // Neither allocates: a job dispatched is queued for completion, and a first
  // part that reports is queued for its second.
  void EnqueueSubmitted(DecodeProcessJobBase* job);
  void PartDone(bool ok, Job* job) override;
  void Wake();

  PipelineContext& Context() { return context_; }
  DecodeScheduler& Scheduler() { return *scheduler_; }

 private:
  void DispatchLoop();
  void CompletionLoop();
  void ForgetPipeline();

  struct DispatchLink;
  struct CompletionLink;

  Codec* codec_ = nullptr;
  PipelineContext context_;
  std::atomic<bool> prepared_{false};
  std::atomic<bool> pipelineProcesses_{false};
  std::atomic<uint32_t> pipeline_{kestrixPipelineCPU};
  std::unique_ptr<DecodeScheduler> scheduler_;
  ServicesLookup lookup_;

  std::mutex lock_;
  IntrusiveFifo<DecodeProcessJobBase, DispatchLink> dispatchQueue_;
  IntrusiveFifo<DecodeProcessJobBase, CompletionLink> completionQueue_;  // each job holds one reference
  bool dispatchStop_ = false;
  bool completionStop_ = false;
  std::condition_variable dispatchWake_;
  std::condition_variable completionWake_;
  std::thread dispatchThread_;
  std::thread completionThread_;
  std::mutex pipelineLock_;
};

}  // namespace kestrix
