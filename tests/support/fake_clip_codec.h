#pragma once
// A codec stand-in for clip tests: records sidecar reports and job requests,
// and fakes a pipeline for post 3D LUT copies.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "KestrixAPI.h"
#include "api/clip_codec.h"
#include "api/frame_state.h"
#include "jobs/job_buffers.h"

namespace kestrix::api::test {

class FakeCodecInterface final : public IKestrix {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IKestrix) {
      AddRef();
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    const ULONG left = --refs;
    if (onRelease) onRelease();
    return left;
  }
  HRESULT OpenClip(BSTR, IKestrixClip**) override { return E_NOTIMPL; }
  HRESULT SetCallback(IKestrixCallback*) override { return E_NOTIMPL; }
  HRESULT PreparePipeline(KestrixPipeline, void*, void*, void*) override { return E_NOTIMPL; }
  HRESULT PreparePipelineForDevice(IKestrixPipelineDevice*, void*) override { return E_NOTIMPL; }
  HRESULT FlushJobs() override { return E_NOTIMPL; }
  std::atomic<ULONG> refs{1};
  // Called after every Release, with the count already lowered.
  std::function<void()> onRelease;
};

struct RecordedReport {
  bool error;
  std::string file;
  std::uint32_t line;
  std::string text;
  bool operator==(const RecordedReport&) const = default;
  friend void PrintTo(const RecordedReport& report, std::ostream* out) {
    *out << (report.error ? "error " : "warning ") << report.file << ":" << report.line << " \"" << report.text << "\"";
  }
};

class FakeClipCodec final : public ClipCodec, public LutPipelineAccess {
 public:
  IKestrix* CodecInterface() override { return &codec; }
  void ReportSidecarWarning(IKestrixClip* clip, const char* file, std::uint32_t line, const char* text) override {
    Report(clip, false, file, line, text);
  }
  void ReportSidecarError(IKestrixClip* clip, const char* file, std::uint32_t line, const char* text) override {
    Report(clip, true, file, line, text);
  }
  std::uint8_t SupportedJobFlags() override { return jobFlags; }
  HRESULT CreateReadJob(IKestrixJob**, std::uint64_t, Clip*, void*, std::uint64_t) override { return E_NOTIMPL; }
  HRESULT CreateDecodeJob(IKestrixJob** job, IUnknown*, std::uint8_t flags, std::uint32_t mode,
                          IKestrixPost3DLUT* lut, const JobBufferSet& buffers) override {
    std::lock_guard lock(mutex);
    ++decodeJobs;
    lastFlags = flags;
    lastMode = mode;
    lastLut = lut;
    std::memcpy(&lastState, buffers.frameState.pointer, sizeof lastState);
    lastBitstream = buffers.bitstream;
    std::free(buffers.frameState.pointer);
    if (job != nullptr) *job = nullptr;
    return decodeResult;
  }
  HRESULT CreateTrimJob(IKestrixJob**, Clip*, const char*, std::uint64_t, std::uint64_t,
                        IKestrixClipProcessingAttributes*, IKestrixFrameProcessingAttributes*) override {
    return E_NOTIMPL;
  }
  LutPipelineAccess& LutPipeline() override { return *this; }

  // ---- a pipeline for LUT copies ----
  bool IsCpuPipeline() override { return cpuPipeline; }
  std::uint32_t BufferType() override { return kestrixResourceTypeBufferOpenCL; }
  void* AllocateBuffer(void*, void*, std::uint64_t sizeBytes, std::uint32_t) override {
    std::lock_guard lock(mutex);
    if (allocationsLeft == 0) return nullptr;
    --allocationsLeft;
    void* buffer = std::malloc(sizeBytes);
    live[buffer] = sizeBytes;
    ++allocations;
    return buffer;
  }
  void ReleaseBuffer(void*, void*, void* resource) override {
    std::lock_guard lock(mutex);
    live.erase(resource);
    std::free(resource);
  }
  bool CopyHostToBuffer(void*, void*, const void* source, std::uint64_t sizeBytes, void* destination) override {
    std::memcpy(destination, source, sizeBytes);
    return copiesSucceed;
  }
  bool CopyBuffer(void*, void*, void* source, void* destination, std::uint64_t sizeBytes) override {
    std::memcpy(destination, source, sizeBytes);
    return copiesSucceed;
  }

  FakeCodecInterface codec;
  std::mutex mutex;
  std::vector<RecordedReport> reports;
  std::function<void(IKestrixClip*)> onReport;
  std::uint8_t jobFlags = 0x0F;
  HRESULT decodeResult = S_OK;
  int decodeJobs = 0;
  std::uint8_t lastFlags = 0;
  std::uint32_t lastMode = 0;
  IKestrixPost3DLUT* lastLut = nullptr;
  FrameState lastState{};
  JobBuffer lastBitstream{};
  bool cpuPipeline = false;
  bool copiesSucceed = true;
  int allocationsLeft = 1 << 30;
  int allocations = 0;
  std::map<void*, std::uint64_t> live;

 private:
  void Report(IKestrixClip* clip, bool error, const char* file, std::uint32_t line, const char* text) {
    {
      std::lock_guard lock(mutex);
      reports.push_back({error, file, line, text});
    }
    if (onReport) onReport(clip);
  }
};

}  // namespace kestrix::api::test
