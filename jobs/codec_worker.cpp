/*
 * Checks and creates decode jobs, then carries them through two threads. A submitted job waits in
 * the completion queue; when a part reports and others remain, the job also enters the dispatch
 * queue, and its last report wakes the completion thread. lock_ guards both queues and the stop
 * flags, while pipelineLock_ serialises preparing and releasing the pipeline.
 */
#include "jobs/codec_worker.h"

#include <cstring>
#include <system_error>

#include "api/codec.h"
#include "api/processed_image.h"
#include "jobs/decode_process_job.h"
#include "jobs/engine_thread.h"
#include "jobs/manual_state_check.h"
#include "jobs/plugins/pipeline_services.h"
#include "jobs/plugins/plugin_library_manager.h"
#include "platform/memory.h"

namespace kestrix {
namespace {

// A null pointer counts as aligned (0 % n == 0), so absent optional buffers pass.
bool Aligned(const void* p, size_t alignment) { return reinterpret_cast<uintptr_t>(p) % alignment == 0; }
bool Empty(const JobBuffer& entry) { return entry.pointer == nullptr; }

// The cast is unchecked: every Job reported to this worker must be a DecodeProcessJobBase.
DecodeProcessJobBase* AsDecodeJob(Job* job) { return static_cast<DecodeProcessJobBase*>(job); }

}  // namespace

// Each queue has its own link inside the job, so one job can sit in both queues at once, but only
// once in each.
struct CodecWorker::DispatchLink {
  static DecodeProcessJobBase*& Next(DecodeProcessJobBase& job) { return job.NextToDispatch(); }
};

struct CodecWorker::CompletionLink {
  static DecodeProcessJobBase*& Next(DecodeProcessJobBase& job) { return job.NextToComplete(); }
};

// An unknown pipeline gives -1, which PreparePipeline turns into null services without calling the
// lookup.
int PipelineRow(uint32_t pipeline) {
  switch (pipeline) {
    case kestrixPipelineMetal: return 0;
    case kestrixPipelineCUDA: return 1;
    case kestrixPipelineOpenCL: return 2;
    case kestrixPipelineCPU: return 3;
    case kestrixPipelineRef: return 4;
    case kestrixPipelineHalide: return 5;
    default: return -1;
  }
}

CodecWorker::CodecWorker(std::unique_ptr<DecodeScheduler> scheduler, ServicesLookup lookup)
    : scheduler_(std::move(scheduler)), lookup_(std::move(lookup)) {
  if (!lookup_) lookup_ = [](int row) { return GetPluginManager()->GetServices(row); };
}

CodecWorker::~CodecWorker() { Stop(); }

// codec_ is set before the threads start because both read it. Calling this again while they run
// would assign to a joinable std::thread, which terminates the process.
void CodecWorker::Start(Codec* codec) {
  codec_ = codec;
  dispatchThread_ = std::thread([this] {
    MarkEngineThread(codec_);
    DispatchLoop();
  });
  completionThread_ = std::thread([this] {
    MarkEngineThread(codec_);
    CompletionLoop();
  });
}

void CodecWorker::DispatchLoop() {
  std::unique_lock guard(lock_);
  for (;;) {
    // Stop is tested before the queue, so jobs may be left queued; Stop() fails those itself.
    if (dispatchStop_) return;
    if (dispatchQueue_.Empty()) {
      dispatchWake_.wait(guard);
      continue;
    }
    DecodeProcessJobBase* job = dispatchQueue_.PopFront();
    // Dispatch runs unlocked because PartDone takes lock_ and may be called while a dispatch is in
    // progress.
    guard.unlock();
    const HRESULT hr = job->Dispatch();
    guard.lock();
    // A dispatch that fails will not report its part, so the part is failed here; otherwise the
    // job would block the completion queue.
    if (FAILED(hr)) {
      job->MarkPartDone(false);
      completionWake_.notify_one();
    }
  }
}

void CodecWorker::CompletionLoop() {
  std::unique_lock guard(lock_);
  for (;;) {
    DecodeProcessJobBase* job = nullptr;
    // Only the front job is looked at, so jobs complete in submission order: if A is still running
    // and B behind it is done, B waits.
    if (!completionQueue_.Empty() && completionQueue_.Front()->IsDone()) {
      job = completionQueue_.Front();
    } else if (!completionStop_) {
      completionWake_.wait(guard);
      continue;
    } else if (completionQueue_.Empty()) {
      return;
    } else {
      // Stopping: every part has reported or been failed; one still counted
      // as running can only be one that never will, so it fails.
      job = completionQueue_.Front();
      if (!job->IsDone()) job->MarkPartDone(false);
    }
    completionQueue_.PopFront();
    // Complete runs unlocked, so code it calls can submit another job. The job is already unlinked
    // and is not touched after Release.
    guard.unlock();
    job->Complete();
    job->Release();
    guard.lock();
  }
}

// The order matters: dispatching ends first, then running work drains, then undispatched jobs are
// failed, and only then does the completion thread finish its queue and exit. The joinable tests
// let a second call, such as the destructor's, pass through.
void CodecWorker::Stop() {
  {
    std::lock_guard guard(lock_);
    dispatchStop_ = true;
  }
  dispatchWake_.notify_one();
  if (dispatchThread_.joinable()) dispatchThread_.join();

  if (prepared_.load(std::memory_order_acquire)) {
    scheduler_->WaitForAll();
    if (PipelineObject* object = context_.Object()) object->Flush();
  }
  {
    std::lock_guard guard(lock_);
    while (!dispatchQueue_.Empty()) dispatchQueue_.PopFront()->MarkPartDone(false);
    // Set under the same lock as the failures above, so the completion thread sees both together.
    completionStop_ = true;
  }
  completionWake_.notify_one();
  if (completionThread_.joinable()) completionThread_.join();
  ForgetPipeline();
  context_.Reset();
}

void CodecWorker::ForgetPipeline() {
  context_.Reset();
  pipelineProcesses_.store(false, std::memory_order_release);
  prepared_.store(false, std::memory_order_release);
}

// Returns S_FALSE and ignores the new settings if a pipeline is already prepared. After E_FAIL
// prepared_ stays false, so a later call tries again.
HRESULT CodecWorker::PreparePipeline(const PipelineSettings& settings) {
  std::lock_guard guard(pipelineLock_);
  if (prepared_.load(std::memory_order_acquire)) return S_FALSE;
  pipeline_.store(settings.pipeline, std::memory_order_release);
  const int row = PipelineRow(settings.pipeline);
  PipelineServices* services = row >= 0 ? lookup_(row) : nullptr;
  context_.Configure(settings, services);
  scheduler_->SetOwner(this);
  scheduler_->SetSimdServices(context_.Simd());
  bool processes = false;
  if (PipelineObject* object = context_.Object()) {
    object->SetCompletionSink(this);
    processes = object->Bind(&context_);
  }
  pipelineProcesses_.store(processes, std::memory_order_release);
  // The CPU pipeline can work without a bound object; any other pipeline needs one.
  if (settings.pipeline != kestrixPipelineCPU && !processes) return E_FAIL;
  prepared_.store(true, std::memory_order_release);
  return S_OK;
}

void CodecWorker::ReleasePipeline() {
  std::lock_guard guard(pipelineLock_);
  if (!prepared_.load(std::memory_order_acquire)) return;
  // Scheduled work and the object's own work must end before the context they use is reset.
  scheduler_->WaitForAll();
  if (PipelineObject* object = context_.Object()) object->Flush();
  ForgetPipeline();
}

uint8_t CodecWorker::GetSupportedJobFlags() const {
  if (ConfiguredPipeline() == kestrixPipelineHalide) return 0xF1;
  return PipelineProcesses() ? 0x71 : 0x0F;
}

// Arguments are checked before anything is allocated, and exceptions become E_FAIL. Callers should
// read *out only on S_OK.
HRESULT CodecWorker::CreateDecodeProcessJob(IKestrixJob** out, IUnknown* owner, uint8_t jobFlags,
                                            uint32_t mode, IKestrixCallback* callback, IKestrixPost3DLUT* lut,
                                            JobBufferSet* buffers) {
  if (!out) return E_POINTER;
  if (!buffers || !buffers->frameState.pointer) return E_INVALIDARG;
  if (buffers->frameState.sizeBytes < sizeof(FrameState)) return E_INVALIDARG;
  // A host's state is read once, into the job's own copy; the library's own
  // state (a frame's job) is used where it is.
  const bool manual = mode == 1 || mode == 2;
  FrameState hostState;
  if (manual) std::memcpy(&hostState, buffers->frameState.pointer, sizeof hostState);
  const FrameState* state = manual ? &hostState : static_cast<const FrameState*>(buffers->frameState.pointer);
  if (state->tag != FrameStateTag) return E_INVALIDARG;
  // Every requested flag must be allowed: with 0x0F allowed, a request of 0x11 leaves 0x10 and is
  // refused.
  if ((jobFlags & ~state->allowedJobFlags) != 0) return E_INVALIDARG;
  const bool lutWanted = (jobFlags & JobFlagGroup::kProduceImage) && static_cast<int32_t>(state->post3DLutSize) > 0;
  const bool objectProcesses = PipelineProcesses() && context_.Object();
  if ((jobFlags & JobFlagGroup::kPipelineStages) && !objectProcesses) return E_INVALIDARG;
  if ((jobFlags & JobFlagGroup::kCpuDecode) && Empty(buffers->bitstream)) return E_INVALIDARG;

  int32_t expectedParts = 1;
  switch (mode) {
    case 0:
      if (!Empty(buffers->decodedCpu) || !Empty(buffers->processedCpu) || !Empty(buffers->post3DLutCpu) ||
          !Empty(buffers->decodedPipeline) || !Empty(buffers->processedPipeline) ||
          !Empty(buffers->post3DLutPipeline))
        return E_INVALIDARG;
      // With two parts, the first PartDone finds the job unfinished and queues it for dispatch;
      // the second lets it complete.
      if ((jobFlags & JobFlagGroup::kCpuStages) && (jobFlags & JobFlagGroup::kPipelineStages)) expectedParts = 2;
      break;
    case 1:
      if (Empty(buffers->decodedCpu)) return E_INVALIDARG;
      if ((jobFlags & JobFlagGroup::kProduceImage) && Empty(buffers->processedCpu)) return E_INVALIDARG;
      if (lutWanted && Empty(buffers->post3DLutCpu)) return E_INVALIDARG;
      break;
    case 2:
      if (jobFlags & JobFlagGroup::kCpuStages) return E_INVALIDARG;
      if (Empty(buffers->decodedPipeline) || Empty(buffers->processedPipeline)) return E_INVALIDARG;
      if (lutWanted && Empty(buffers->post3DLutPipeline)) return E_INVALIDARG;
      break;
    default:
      break;
  }
  if (!Aligned(buffers->decodedCpu.pointer, 32)) return E_INVALIDARG;
  const bool pipelineStages = (jobFlags & JobFlagGroup::kPipelineStages) != 0;
  // The page rule is stricter: with 4096-byte pages, address 0x1020 meets the 32-byte rule but is
  // refused here.
  if (!Aligned(buffers->processedCpu.pointer, pipelineStages ? platform::PageSize() : 32)) return E_INVALIDARG;
  // The host's state may have been changed since it was filled: the manual
  // flows' job runs only on a state whose sizes its own buffers meet.
  if (manual && !ManualStateMatchesBuffers(*state, jobFlags, *buffers)) return E_INVALIDARG;
  // A LUT whose size cannot be read could never reach the engine.
  if (lut) {
    uint64_t lutBytes = 0;
    const HRESULT sized = lut->GetResourceSizeBytes(&lutBytes);
    if (FAILED(sized)) return sized;
  }

  try {
    ProcessedImage* image = nullptr;
    if (jobFlags & JobFlagGroup::kProduceImage) {
      image = new ProcessedImage(codec_, &context_,
                                 {state->processedWidth, state->processedHeight, state->resourceFormat,
                                  context_.BufferType(), state->processedSizeBytes});
    }
    // For manual modes the request points at the local hostState, so the job has to copy it during
    // construction.
    DecodeProcessJob::Request request{owner,
                                      lut,
                                      image,
                                      mode,
                                      jobFlags,
                                      expectedParts,
                                      objectProcesses && (state->allowedJobFlags & jobFlags & 0x70) != 0,
                                      manual ? state : nullptr};
    DecodeProcessJob* job = nullptr;
    try {
      // The worker's context and queue are filled in only when the caller gave neither. They go
      // into a copy first, so a throwing constructor leaves the caller's set unchanged.
      if (pipelineStages && !buffers->context && !buffers->commandQueue) {
        JobBufferSet withContext = *buffers;
        withContext.context = context_.Context();
        withContext.commandQueue = context_.CommandQueue();
        job = new DecodeProcessJob(codec_, this, callback, request, &withContext);
        *buffers = withContext;
      } else {
        job = new DecodeProcessJob(codec_, this, callback, request, buffers);
      }
    } catch (...) {
      if (image) image->Release();
      throw;
    }
    // Drops the local reference; the job keeps the image alive through its own.
    if (image) image->Release();
    *out = job;
    return S_OK;
  } catch (...) {
    *out = nullptr;
    return E_FAIL;
  }
}

// The completion thread calls Release once per queued job, so the submitter must hand over a
// reference with it.
void CodecWorker::EnqueueSubmitted(DecodeProcessJobBase* job) {
  {
    std::lock_guard guard(lock_);
    completionQueue_.PushBack(job);
  }
  completionWake_.notify_all();
}

void CodecWorker::PartDone(bool ok, Job* job) {
  DecodeProcessJobBase* decodeJob = AsDecodeJob(job);
  // Marking and testing under one lock means that, of two parts reporting together, exactly one
  // sees the job done.
  std::lock_guard guard(lock_);
  decodeJob->MarkPartDone(ok);
  if (!decodeJob->IsDone()) {
    dispatchQueue_.PushBack(decodeJob);
    dispatchWake_.notify_one();
  } else {
    completionWake_.notify_one();
  }
}

void CodecWorker::Wake() {
  // Holding the lock keeps the signal from falling between a thread's test of its state and its
  // wait.
  std::lock_guard guard(lock_);
  dispatchWake_.notify_one();
  completionWake_.notify_one();
}

}  // namespace kestrix
