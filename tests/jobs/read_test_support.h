#pragma once
// What the read-job tests share: a host callback that records each
// ReadComplete with what the frame held at that moment (and can run a hook
// on the read thread), an allocator that runs out on demand, and a codec
// (fake decode engine) with synthetic clips opened on it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "KestrixAPI.h"
#include "api/clip_test_support.h"
#include "api/codec.h"
#include "api/com_ref.h"
#include "api/frame.h"
#include "jobs/codec_host.h"
#include "jobs/read_job.h"
#include "movie/per_frame_record.h"
#include "support/codec_test_support.h"
#include "support/gate.h"
#include "support/retry_attempts.h"
#include "support/synthetic_clip.h"
#include "support/temp_directory.h"
#include "support/test_callback.h"

namespace kestrix::test {

using api::test::Bstr;

class ReadRecorder final : public TestCallback {
 public:
  struct Read {
    IKestrixJob* job;  // not referenced: compare only
    HRESULT result;
    bool withFrame;
    uint64_t frameIndex;
    uint32_t bitstreamSize;
    bool validHeader;
    PerFrameMetadataRecord record;
    std::thread::id thread;
  };
  using Hook = std::function<void(IKestrixJob*, HRESULT, IKestrixFrame*)>;

  void ReadComplete(IKestrixJob* job, HRESULT result, IKestrixFrame* frame) override {
    Read read{job, result, frame != nullptr, 0, 0, false, DefaultPerFrameMetadataRecord(), std::this_thread::get_id()};
    if (frame) {
      frame->GetFrameIndex(&read.frameIndex);
      IKestrixFrameEx* ex = nullptr;
      if (SUCCEEDED(frame->QueryInterface(IID_IKestrixFrameEx, reinterpret_cast<void**>(&ex)))) {
        ex->GetBitStreamSizeBytes(&read.bitstreamSize);
        ex->Release();
      }
      frame->QueryInterface(IID_IKestrixFrameProcessingAttributesKtrxMetadata, reinterpret_cast<void**>(&read.record));
      read.validHeader = api::Frame::FromInterface(frame)->HasValidHeader();
    }
    Hook hook;
    {
      std::lock_guard guard(lock_);
      hook = onRead_;
    }
    if (hook) hook(job, result, frame);
    std::lock_guard guard(lock_);
    reads_.push_back(read);
    changed_.notify_all();
  }
  void DecodeComplete(IKestrixJob*, HRESULT) override {}
  void ProcessComplete(IKestrixJob*, HRESULT, IKestrixProcessedImage*) override {}
  void TrimProgress(IKestrixJob*, float) override {}
  void TrimComplete(IKestrixJob*, HRESULT result) override {
    ++trimsCompleted;
    if (FAILED(result)) ++trimsFailed;
  }
  void SidecarMetadataParseWarning(IKestrixClip*, BSTR, ULONG, BSTR) override { ++warnings; }
  void SidecarMetadataParseError(IKestrixClip*, BSTR, ULONG, BSTR) override {}
  void PreparePipelineComplete(void*, HRESULT) override {}

  // Runs inside ReadComplete, on the read thread, before the read is recorded.
  void OnRead(Hook hook) {
    std::lock_guard guard(lock_);
    onRead_ = std::move(hook);
  }
  bool WaitForReads(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return reads_.size() >= count; });
  }
  std::vector<Read> Reads() {
    std::lock_guard guard(lock_);
    return reads_;
  }

  std::atomic<int> trimsCompleted{0};
  std::atomic<int> trimsFailed{0};
  std::atomic<int> warnings{0};

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Read> reads_;
  Hook onRead_;
};

// Refuses the first requests of either kind, then allocates as the library does.
class StarvedAllocator final : public ReadJobAllocator {
 public:
  void* AllocateBitstream(CpuBufferSource& buffers, uint32_t sizeBytes) override {
    ++bitstreamAttempts;
    bitstreamLog.Record();
    if (bitstreamRefusals.load() > 0) {
      --bitstreamRefusals;
      return nullptr;
    }
    return ReadJobAllocator::AllocateBitstream(buffers, sizeBytes);
  }
  api::ComRef<api::Frame> CreateFrame(api::Clip& clip) override {
    ++frameAttempts;
    frameLog.Record();
    if (frameRefusals.load() > 0) {
      --frameRefusals;
      throw std::bad_alloc();
    }
    return ReadJobAllocator::CreateFrame(clip);
  }

  std::atomic<int> bitstreamRefusals{0};
  std::atomic<int> frameRefusals{0};
  std::atomic<int> bitstreamAttempts{0};
  std::atomic<int> frameAttempts{0};
  AttemptLog bitstreamLog;
  AttemptLog frameLog;
};

struct ReadHost : CodecHost<ReadRecorder> {
  using CodecHost::CodecHost;

  // A clip of `frames` default synthetic frames.
  api::ComRef<IKestrixClip> OpenFrames(uint64_t frames) {
    SyntheticClip clip;
    clip.FrameCount(frames);
    return Open(clip);
  }
  // A read job into a buffer of the job's own; null (and a test failure) when it cannot be made.
  static api::ComRef<IKestrixJob> ReadJob(IKestrixClip* clip, uint64_t frameIndex) {
    IKestrixJob* job = nullptr;
    if (!clip) {
      ADD_FAILURE() << "no clip";
      return {};
    }
    EXPECT_EQ(clip->CreateJobReadFrame(frameIndex, &job), S_OK);
    return api::ComRef<IKestrixJob>::Adopt(job);
  }
};

// A read job whose ReadComplete holds the read thread until `gate` opens.
struct HeldRead {
  HeldRead(ReadHost& host, IKestrixClip* clip, uint64_t frameIndex) : job(ReadHost::ReadJob(clip, frameIndex)) {
    host.recorder->OnRead([this](IKestrixJob* done, HRESULT, IKestrixFrame*) {
      if (done == job.Get()) gate.Pass();
    });
  }
  Gate gate;
  api::ComRef<IKestrixJob> job;
};

}  // namespace kestrix::test
