#pragma once
// A codec on a fake decode engine, a recording host callback and frame
// states built from test bitstreams: what the codec, job and manual-flow
// tests share.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "KestrixAPI.h"
#include "api/frame_state.h"
#include "fake_decode_scheduler.h"
#include "jobs/job_buffers.h"

namespace kestrix {
class Codec;
class PipelineServices;
class ReadJobAllocator;
}

namespace kestrix::test {

class RecordingCallback final : public IKestrixCallback {
 public:
  enum class Kind { Read, Decode, Process, TrimProgress, TrimComplete, Warning, Error, Prepared };
  struct Event {
    Kind kind;
    IKestrixJob* job;  // not referenced: compare only
    HRESULT result;
    bool withImage;
    void* userData;
  };

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  void ReadComplete(IKestrixJob* job, HRESULT result, IKestrixFrame* frame) override;
  void DecodeComplete(IKestrixJob* job, HRESULT result) override;
  void ProcessComplete(IKestrixJob* job, HRESULT result, IKestrixProcessedImage* image) override;
  void TrimProgress(IKestrixJob* job, float progress) override;
  void TrimComplete(IKestrixJob* job, HRESULT result) override;
  void SidecarMetadataParseWarning(IKestrixClip* clip, BSTR fileName, ULONG line, BSTR text) override;
  void SidecarMetadataParseError(IKestrixClip* clip, BSTR fileName, ULONG line, BSTR text) override;
  void PreparePipelineComplete(void* userData, HRESULT result) override;

  // Runs inside ProcessComplete or DecodeComplete, on the completion thread.
  void OnJobDone(std::function<void(IKestrixJob*, HRESULT, IKestrixProcessedImage*)> hook);
  void OnPrepared(std::function<void(void*, HRESULT)> hook);
  // Images handed to ProcessComplete are kept (one reference each) until taken.
  std::vector<IKestrixProcessedImage*> TakeImages();

  std::vector<Event> Events();
  // Waits until `count` events have arrived; false after the timeout.
  bool WaitForEvents(size_t count, int milliseconds = 10000);
  ULONG References();

 private:
  void Record(const Event& event);

  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<Event> events_;
  std::vector<IKestrixProcessedImage*> images_;
  std::function<void(IKestrixJob*, HRESULT, IKestrixProcessedImage*)> jobHook_;
  std::function<void(void*, HRESULT)> preparedHook_;
  std::atomic<ULONG> refs_{1};
};

// A codec without a factory whose CPU engine is a FakeDecodeScheduler.
struct FakeCodec {
  explicit FakeCodec(FakeDecodeScheduler::Completion completion = FakeDecodeScheduler::Completion::Inline,
                     bool withCallback = true, std::function<PipelineServices*(int row)> servicesLookup = {},
                     std::shared_ptr<ReadJobAllocator> readAllocator = {});
  ~FakeCodec();
  FakeCodec(const FakeCodec&) = delete;
  FakeCodec& operator=(const FakeCodec&) = delete;

  // Drops the test's codec reference now (the destructor then does nothing).
  void ReleaseCodec();
  Codec& Impl();

  IKestrix* codec = nullptr;
  FakeDecodeScheduler* scheduler = nullptr;  // owned by the codec
  RecordingCallback* callback = nullptr;
};

// A frame bitstream whose header validates, with the FrameState a frame of
// it would give for `allowedJobFlags` (a buildable colour key, the default
// crop, no LUT).
struct TestFrame {
  std::vector<uint8_t> bitstream;
  FrameState state;
};
TestFrame MakeTestFrame(uint8_t allowedJobFlags, uint32_t resourceFormat = kestrixResourceFormatRGBAU8,
                        uint32_t requestedScale = 0);
// The same for a given bitstream, whose header must validate.
TestFrame MakeTestFrameFrom(std::vector<uint8_t> bitstream, uint8_t allowedJobFlags,
                            uint32_t resourceFormat = kestrixResourceFormatRGBAU8, uint32_t requestedScale = 0);

// The set a frame hands to its job: a heap copy of the state, owned by the
// set, and the bitstream borrowed.
JobBufferSet FrameJobBuffers(const TestFrame& frame);

}  // namespace kestrix::test
