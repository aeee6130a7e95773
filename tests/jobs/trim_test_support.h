#pragma once
// What the trim tests share: a host callback that records trim progress and
// completion per job, a host resource manager that counts its buffers and
// refuses on demand, and a codec with a synthetic clip opened on it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KestrixAPI.h"
#include "api/bstr_conversion.h"
#include "api/clip_test_support.h"
#include "api/codec.h"
#include "api/com_ref.h"
#include "jobs/counting_buffer_source.h"
#include "movie/ktrx_movie_reader.h"
#include "support/codec_test_support.h"
#include "support/synthetic_clip.h"
#include "support/trim_recorder.h"
#include "support/temp_directory.h"

namespace kestrix::test {

using api::test::Bstr;

// A host resource manager over a CountingBufferSource.
class CountingResourceManager final : public IKestrixResourceManager {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IKestrixResourceManager) {
      *object = static_cast<IKestrixResourceManager*>(this);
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
  HRESULT CreateResource(void*, void*, uint64_t sizeBytes, KestrixResourceType, KestrixResourceUsage,
                         void** resource) override {
    if (!resource || sizeBytes > UINT32_MAX) return E_INVALIDARG;
    *resource = buffers.AllocateCpuBuffer(static_cast<uint32_t>(sizeBytes));
    return *resource ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT ReleaseResource(void*, void*, void* resource, KestrixResourceType) override {
    buffers.ReleaseCpuBuffer(resource);
    return S_OK;
  }
  HRESULT CopyResource(void*, void*, void*, KestrixResourceType, void*, KestrixResourceType, uint64_t,
                       uint32_t) override {
    return E_NOTIMPL;
  }
  HRESULT GetResourceHostPointer(void*, void*, void* resource, KestrixResourceType, void** hostPointer) override {
    if (!hostPointer) return E_POINTER;
    *hostPointer = resource;
    return S_OK;
  }

  CountingBufferSource buffers;

 private:
  std::atomic<ULONG> refs_{1};
};


// A codec (fake decode engine) with a TrimRecorder as its callback and,
// optionally, a counting host resource manager.
struct TrimHost {
  explicit TrimHost(bool countingManager = false)
      : codec(FakeDecodeScheduler::Completion::Inline, false), recorder(new TrimRecorder) {
    codec.codec->SetCallback(recorder);
    if (countingManager) {
      manager = new CountingResourceManager;
      codec.Impl().Config().SetResourceManager(manager);
    }
  }
  ~TrimHost() {
    codec.ReleaseCodec();
    recorder->Release();
    if (manager) manager->Release();
  }
  TrimHost(const TrimHost&) = delete;
  TrimHost& operator=(const TrimHost&) = delete;

  // Writes the synthetic clip under `name` in the folder and opens it.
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
  HRESULT CreateTrim(IKestrixClip* clip, const std::string& output, uint64_t first, uint64_t count,
                     IKestrixJob** job, IKestrixClipProcessingAttributes* clipAttributes = nullptr,
                     IKestrixFrameProcessingAttributes* frameAttributes = nullptr) {
    Bstr name(output);
    return clip->CreateJobTrim(name.text, first, count, clipAttributes, frameAttributes, job);
  }
  // Creates and submits a trim; null (and a test failure) when either fails.
  api::ComRef<IKestrixJob> StartTrim(IKestrixClip* clip, const std::string& output, uint64_t first, uint64_t count,
                                     IKestrixClipProcessingAttributes* clipAttributes = nullptr,
                                     IKestrixFrameProcessingAttributes* frameAttributes = nullptr) {
    IKestrixJob* job = nullptr;
    EXPECT_EQ(CreateTrim(clip, output, first, count, &job, clipAttributes, frameAttributes), S_OK);
    if (!job) return {};
    EXPECT_EQ(job->Submit(), S_OK);
    return api::ComRef<IKestrixJob>::Adopt(job);
  }
  // Trims, waits for TrimComplete and releases the job (finishing the file).
  TrimRecorder::Trace Trim(IKestrixClip* clip, const std::string& output, uint64_t first, uint64_t count,
                           IKestrixClipProcessingAttributes* clipAttributes = nullptr,
                           IKestrixFrameProcessingAttributes* frameAttributes = nullptr) {
    api::ComRef<IKestrixJob> job = StartTrim(clip, output, first, count, clipAttributes, frameAttributes);
    if (!job) return {};
    EXPECT_TRUE(recorder->WaitComplete(job.Get()));
    TrimRecorder::Trace trace = recorder->TraceOf(job.Get());
    // A later job may come at the same address.
    recorder->Forget(job.Get());
    return trace;
  }

  TempDirectory dir;
  FakeCodec codec;
  TrimRecorder* recorder;
  CountingResourceManager* manager = nullptr;
};

inline std::unique_ptr<KtrxMovieReader> OpenOutput(const std::string& path) {
  auto reader = std::make_unique<KtrxMovieReader>(nullptr);
  reader->Open(path);
  return reader;
}

}  // namespace kestrix::test
