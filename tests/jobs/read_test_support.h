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
#include "jobs/read_job.h"
#include "movie/per_frame_record.h"
#include "support/codec_test_support.h"
#include "support/synthetic_clip.h"
#include "support/temp_directory.h"

namespace kestrix::test {

using api::test::Bstr;

class ReadRecorder final : public IKestrixCallback {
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

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IKestrixCallback) {
      *object = static_cast<IKestrixCallback*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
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
  std::atomic<ULONG> refs_{1};
};

// Refuses the first requests of either kind, then allocates as the library does.
class StarvedAllocator final : public ReadJobAllocator {
 public:
  void* AllocateBitstream(CpuBufferSource& buffers, uint32_t sizeBytes) override {
    ++bitstreamAttempts;
    if (bitstreamRefusals.load() > 0) {
      --bitstreamRefusals;
      return nullptr;
    }
    return ReadJobAllocator::AllocateBitstream(buffers, sizeBytes);
  }
  api::ComRef<api::Frame> CreateFrame(api::Clip& clip) override {
    ++frameAttempts;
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
};

struct ReadHost {
  explicit ReadHost(std::shared_ptr<ReadJobAllocator> allocator = {})
      : codec(FakeDecodeScheduler::Completion::Inline, false, {}, std::move(allocator)), recorder(new ReadRecorder) {
    codec.codec->SetCallback(recorder);
  }
  ~ReadHost() {
    codec.ReleaseCodec();
    recorder->Release();
  }
  ReadHost(const ReadHost&) = delete;
  ReadHost& operator=(const ReadHost&) = delete;

  api::ComRef<IKestrixClip> Open(const SyntheticClip& clip, const std::string& name = "clip.ktrx") {
    const std::string path = dir.File(name);
    clip.Write(path);
    return OpenPath(path);
  }
  api::ComRef<IKestrixClip> OpenPath(const std::string& path) {
    Bstr name(path);
    IKestrixClip* opened = nullptr;
    EXPECT_EQ(codec.codec->OpenClip(name.text, &opened), S_OK) << path;
    return api::ComRef<IKestrixClip>::Adopt(opened);
  }
  // A read job into a buffer of the job's own; null (and a test failure) when it cannot be made.
  static api::ComRef<IKestrixJob> ReadJob(IKestrixClip* clip, uint64_t frameIndex) {
    IKestrixJob* job = nullptr;
    EXPECT_EQ(clip->CreateJobReadFrame(frameIndex, &job), S_OK);
    return api::ComRef<IKestrixJob>::Adopt(job);
  }

  TempDirectory dir;
  FakeCodec codec;
  ReadRecorder* recorder;
};

}  // namespace kestrix::test
