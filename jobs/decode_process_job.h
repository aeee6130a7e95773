#pragma once
// The decode-and-process job: one frame decoded on the CPU and processed on
// the CPU or by a pipeline object (mode 0), or one half of the manual
// decoder flows over the host's buffers (mode 1 on the CPU, mode 2 on the
// pipeline object).
#include <cstdint>
#include <mutex>

#include "KestrixAPI.h"
#include "api/frame_state.h"
#include "colour/colour_setup_cache.h"
#include "jobs/job.h"
#include "jobs/job_buffers.h"

namespace kestrix {

class Codec;
class CodecWorker;
class ProcessedImage;

// Job flag groups as the job reads them.
namespace JobFlagGroup {
inline constexpr uint8_t kCpuDecode = 0x01;
inline constexpr uint8_t kCpuStages = 0x0F;
inline constexpr uint8_t kProduceImage = 0x48;  // 0x08 CPU processing, 0x40 by the pipeline object
inline constexpr uint8_t kPipelineStages = 0x70;
}  // namespace JobFlagGroup

class DecodeProcessJobBase : public Job {
 public:
  HRESULT Submit() override;
  HRESULT Abort() override;

  // Called only under the codec worker's lock.
  void MarkPartDone(bool ok);
  bool IsDone() const { return !succeeded_ || finishedParts_ >= expectedParts_; }
  int32_t FinishedParts() const { return finishedParts_; }
  // The job's links in the codec worker's queues; under its lock.
  DecodeProcessJobBase*& NextToDispatch() { return nextToDispatch_; }
  DecodeProcessJobBase*& NextToComplete() { return nextToComplete_; }

  // Starts the next part; on the submitting thread for the first, on the
  // dispatch thread for the second.
  virtual HRESULT Dispatch() = 0;
  // Delivers the single callback, on the completion thread.
  virtual void Complete() = 0;

 protected:
  DecodeProcessJobBase(Codec* codec, CodecWorker* worker, IKestrixCallback* callback, int32_t expectedParts);
  ~DecodeProcessJobBase() override;
  // Releases the callback, then drops the codec as the job leaves the
  // live-job count; derived destructors call it last.
  void ReleaseCodecLast();

  Codec* codec_;
  CodecWorker* worker_;
  IKestrixCallback* callback_;
  bool succeeded_ = true;
  int32_t finishedParts_ = 0;
  int32_t expectedParts_;

 private:
  std::mutex lock_;
  bool submitted_ = false;
  bool aborted_ = false;
  bool spent_ = false;  // a dispatch failed and may have let go of the buffers
  DecodeProcessJobBase* nextToDispatch_ = nullptr;
  DecodeProcessJobBase* nextToComplete_ = nullptr;
};

class DecodeProcessJob final : public DecodeProcessJobBase {
 public:
  struct Request {
    IUnknown* owner;  // the frame of a mode-0 job, else null
    IKestrixPost3DLUT* lut;
    ProcessedImage* image;  // null when the job does not process
    uint32_t mode;
    uint8_t jobFlags;
    int32_t expectedParts;
    bool processOnPipeline;
    // Modes 1 and 2: the checked copy of the host's state, which the job
    // copies and reads from then on; null when the set's state is the library's.
    const FrameState* checkedState;
  };
  // Moves the set's entries into the job; the set is left empty.
  DecodeProcessJob(Codec* codec, CodecWorker* worker, IKestrixCallback* callback, const Request& request,
                   JobBufferSet* buffers);

  HRESULT Dispatch() override;
  void Complete() override;

  const DecodeJobDescriptor& Descriptor() const { return descriptor_; }
  uint32_t Mode() const { return mode_; }

 private:
  ~DecodeProcessJob() override;
  const FrameState& State() const { return *state_; }
  HRESULT DispatchCpu();
  HRESULT DispatchFirstPipelinePart();
  HRESULT DispatchSecondPipelinePart();
  HRESULT DispatchManual();
  bool LookUpColourSetup();
  void ReleaseBuffers();

  IUnknown* owner_;
  IKestrixPost3DLUT* lut_;
  ProcessedImage* image_;
  uint32_t mode_;
  uint8_t jobFlags_;
  DecodeJobDescriptor descriptor_{};
  ColourSetupRef colourSetup_;
  const FrameState* state_ = nullptr;
  FrameState stateCopy_;
};

}  // namespace kestrix
