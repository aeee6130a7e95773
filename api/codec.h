#pragma once
// The codec: opens clips, holds the host's callback and configuration,
// prepares the configured pipeline and owns the engines that run its jobs.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "KestrixAPI.h"
#include "api/clip_codec.h"
#include "api/codec_tear_offs.h"
#include "api/configuration.h"
#include "api/job_counter.h"
#include "jobs/codec_worker.h"
#include "jobs/engine_thread.h"
#include "jobs/job_buffers.h"
#include "jobs/pipeline_cpu_buffers.h"
#include "jobs/read_job.h"
#include "jobs/read_worker.h"
#include "jobs/trim_worker.h"
#include "platform/counted_object.h"

namespace kestrix {

// What a codec is built with; the defaults are the real engines. Tests give
// their own scheduler and services.
struct CodecOptions {
  std::function<std::unique_ptr<DecodeScheduler>()> makeScheduler;
  CodecWorker::ServicesLookup servicesLookup;
  // Where read jobs get their buffers and frames; null: the heap.
  std::shared_ptr<ReadJobAllocator> readAllocator;
};

// The engine that decodes on the CPU for a codec made without options.
std::unique_ptr<DecodeScheduler> MakeDefaultDecodeScheduler();

class alignas(128) Codec final : CountedObject,
                                 public IKestrix,
                                 public api::ClipCodec,
                                 public api::LutPipelineAccess {
 public:
  // Throws when an engine cannot be built or started.
  Codec(IKestrixFactory* factory, const CodecOptions& options);
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // A job's reference, dropped while the job still counts as live, so that a
  // host's release after FlushJobs is the last one. `leave` then takes the
  // job out of the count; should this reference have been the last, the
  // codec is destroyed after that, as its destruction waits for the count.
  template <typename Leave>
  void ReleaseFromJob(Leave&& leave) {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    leave();
    if (left == 0) Destroy();
  }
  HRESULT OpenClip(BSTR fileName, IKestrixClip** clip) override;
  HRESULT SetCallback(IKestrixCallback* callback) override;
  HRESULT PreparePipeline(KestrixPipeline pipeline, void* context, void* commandQueue, void* userData) override;
  HRESULT PreparePipelineForDevice(IKestrixPipelineDevice* device, void* userData) override;
  HRESULT FlushJobs() override;

  // Prepares the configured pipeline once; S_OK when it already was.
  HRESULT EnsurePipelineReady();
  // Creates a decode-and-process job with the current callback. On failure
  // every buffer of the set is given back (once the set holds a state).
  HRESULT CreateDecodeJob(IKestrixJob** out, IUnknown* owner, uint8_t jobFlags, uint32_t mode,
                          IKestrixPost3DLUT* lut, JobBufferSet* buffers);

  // What clips, frames and LUT objects use of the codec.
  IKestrix* CodecInterface() override { return this; }
  void ReportSidecarWarning(IKestrixClip* clip, const char* fileName, uint32_t line, const char* text) override;
  void ReportSidecarError(IKestrixClip* clip, const char* fileName, uint32_t line, const char* text) override;
  uint8_t SupportedJobFlags() override { return codecWorker_->GetSupportedJobFlags(); }
  HRESULT CreateReadJob(IKestrixJob** job, uint64_t frameIndex, api::Clip* clip, void* bitstream,
                        uint64_t bitstreamSizeBytes) override;
  HRESULT CreateDecodeJob(IKestrixJob** job, IUnknown* owner, uint8_t jobFlags, uint32_t mode,
                          IKestrixPost3DLUT* lut, const JobBufferSet& buffers) override;
  HRESULT CreateTrimJob(IKestrixJob** job, api::Clip* clip, const char* fileName, uint64_t frameIndex,
                        uint64_t frameCount, IKestrixClipProcessingAttributes* clipAttributes,
                        IKestrixFrameProcessingAttributes* frameAttributes) override;
  api::LutPipelineAccess& LutPipeline() override { return *this; }

  bool IsCpuPipeline() override;
  uint32_t BufferType() override;
  void* AllocateBuffer(void* context, void* commandQueue, uint64_t sizeBytes, uint32_t usage) override;
  void ReleaseBuffer(void* context, void* commandQueue, void* resource) override;
  bool CopyHostToBuffer(void* context, void* commandQueue, const void* source, uint64_t sizeBytes,
                        void* destination) override;
  bool CopyBuffer(void* context, void* commandQueue, void* source, void* destination, uint64_t sizeBytes) override;
  // Buffers went back to the resource manager: engines waiting for them look again.
  void NotifyJobDone();
  // The current callback with one reference for the caller, or null.
  IKestrixCallback* TakeCallback();

  JobCounter& Jobs() { return jobs_; }
  ReadWorker& Reads() { return readWorker_; }
  CodecWorker& Worker() { return *codecWorker_; }
  TrimWorker& Trims() { return trimWorker_; }
  Configuration& Config() { return configuration_; }

 private:
  using PreparationKey = std::pair<uint64_t, uint64_t>;  // context, command queue

  ~Codec();
  // After the last release: here, or on a reaper when on one of its own threads.
  void Destroy();
  void WaitForPrepareThreads();
  HRESULT StartPreparation(KestrixPipeline pipeline, void* context, void* commandQueue, void* userData,
                           IKestrixPipelineDevice* device);
  // Under the preparation lock, with a codec reference for the thread: notes
  // the pair's preparation and starts its thread. False when none started.
  bool StartPreparationThread(PreparationKey key, uint32_t pipeline, void* context, void* commandQueue,
                              void* userData);
  void RunPipelinePreparation(PreparationKey key, uint32_t pipeline, void* context, void* commandQueue,
                              void* userData);
  void ReportSidecar(bool error, IKestrixClip* clip, const char* fileName, uint32_t line, const char* text);
  void StartEngines();
  void StopEngines();

  std::atomic<ULONG> refs_{1};
  std::mutex pipelineLock_;
  std::mutex preparationLock_;
  std::condition_variable preparationDone_;
  std::mutex callbackLock_;  // also the job-creation lock
  std::map<PreparationKey, bool> preparationThreads_;
  // The device of a pair, held only while the pair's preparation runs.
  std::map<PreparationKey, IKestrixPipelineDevice*> preparationDevices_;
  JobCounter jobs_;
  IKestrixCallback* callback_ = nullptr;
  IKestrixFactory* factory_;
  std::shared_ptr<ReadJobAllocator> readAllocator_;
  ReadWorker readWorker_;
  std::unique_ptr<CodecWorker> codecWorker_;
  TrimWorker trimWorker_;
  PipelineCpuBuffers cpuBuffers_;
  Configuration configuration_;
  ConstantsTearOff constants_;
  ToneCurveTearOff toneCurve_;
  ManualDecoderFlow1TearOff flow1_;
  ManualDecoderFlow2TearOff flow2_;
};

// A codec holding `factory`, with one reference for the caller; E_FAIL when
// it cannot be built. IKestrixFactory::CreateCodec makes its codecs through
// api::CreateCodecObject, which uses the default options.
HRESULT CreateCodecWithOptions(IKestrixFactory* factory, const CodecOptions& options, IKestrix** codec);

}  // namespace kestrix
