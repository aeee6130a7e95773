#pragma once
// The read job: one frame of a clip read on the codec's read thread into a
// new frame object, handed to IKestrixCallback::ReadComplete (S_OK with the
// frame, E_UNEXPECTED for a dropped frame, E_FAIL for any other failure).
// Without a caller buffer the job takes a CPU buffer of the clip's largest
// bitstream size from the codec's resource manager; the frame gives it back.
// (A fresh heap buffer per frame costs more in page faults than the read.)
#include <cstdint>

#include "KestrixAPI.h"
#include "api/com_ref.h"
#include "jobs/cpu_buffer_source.h"
#include "jobs/job.h"
#include "jobs/read_worker.h"

namespace kestrix {

class Codec;

namespace api {
class Clip;
class Frame;
}  // namespace api

// Where read jobs get their bitstream buffers and frame objects; tests give
// one that runs out.
class ReadJobAllocator {
 public:
  virtual ~ReadJobAllocator() = default;
  // A buffer from `buffers` (the codec's), given back there; null when none can be had.
  virtual void* AllocateBitstream(CpuBufferSource& buffers, uint32_t sizeBytes);
  // An empty frame of `clip`; null (or a throw) when none can be had.
  virtual api::ComRef<api::Frame> CreateFrame(api::Clip& clip);
};

// The allocator of codecs made without one.
ReadJobAllocator& DefaultReadJobAllocator();

class ReadJob final : public Job, private ReadWorkItem {
 public:
  struct Request {
    uint64_t frameIndex;
    void* bitstream;  // the caller's buffer, or null
    uint64_t bitstreamSizeBytes;
  };

  // E_POINTER for a null out pointer, E_INVALIDARG without a callback or for
  // a caller buffer that is empty or not 8-byte aligned (the header is
  // validated in place), E_FAIL when the job cannot be made. The job holds
  // its codec, clip and callback; the out pointer holds its only reference.
  struct Engine {
    Codec& codec;
    ReadWorker& worker;
    CpuBufferSource& buffers;
    ReadJobAllocator& allocator;
  };

  static HRESULT Create(IKestrixJob** out, const Engine& engine, api::Clip& clip, IKestrixCallback* callback,
                        const Request& request);

  HRESULT Submit() override;
  HRESULT Abort() override;

 private:
  enum class Outcome { Read, Retry, Failed };

  ReadJob(const Engine& engine, api::Clip& clip, IKestrixCallback* callback, const Request& request);
  ~ReadJob() override;

  // ReadWorkItem
  RunResult Run() override;
  void Fail() override;
  void AddWorkerReference() override { AddRef(); }
  void ReleaseWorkerReference() override { Release(); }

  void CallBack(HRESULT result, IKestrixFrame* frame) noexcept;
  Outcome ReadFrame(api::ComRef<api::Frame>& frame);
  Outcome ReadInto(api::Frame& frame, void* buffer, uint64_t capacity, bool owned);

  Codec* codec_;
  ReadWorker& worker_;
  CpuBufferSource& buffers_;
  ReadJobAllocator& allocator_;
  api::Clip* clip_;
  IKestrixCallback* callback_;
  const Request request_;
  bool dropped_ = false;  // read thread only
};

}  // namespace kestrix
