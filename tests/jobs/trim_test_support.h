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
#include "jobs/codec_host.h"
#include "jobs/counting_buffer_source.h"
#include "movie/ktrx_movie_reader.h"
#include "movie/per_frame_record.h"
#include "support/codec_test_support.h"
#include "support/synthetic_clip.h"
#include "support/trim_recorder.h"
#include "support/temp_directory.h"
#include "support/test_callback.h"

namespace kestrix::test {

using api::test::Bstr;

// A host resource manager over a CountingBufferSource.
class CountingResourceManager final : public TestComObject<IKestrixResourceManager> {
 public:
  CountingResourceManager() : TestComObject(IID_IKestrixResourceManager) {}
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
};


// A codec (fake decode engine) with a TrimRecorder as its callback and,
// optionally, a counting host resource manager.
struct TrimHost : CodecHost<TrimRecorder> {
  explicit TrimHost(bool countingManager = false) {
    if (countingManager) {
      manager = new CountingResourceManager;
      codec.Impl().Config().SetResourceManager(manager);
    }
  }
  ~TrimHost() {
    ReleaseCodec();
    if (manager) manager->Release();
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

  CountingResourceManager* manager = nullptr;
};

inline std::unique_ptr<KtrxMovieReader> OpenOutput(const std::string& path) {
  auto reader = std::make_unique<KtrxMovieReader>(nullptr);
  reader->Open(path);
  return reader;
}

// Whether the reader shows a picture for any frame of the range: a sample of
// the frame's own or an earlier one.
inline bool ShowsAnySample(KtrxMovieReader& reader, uint64_t first, uint64_t count) {
  std::vector<uint8_t> buffer(reader.GetMaxFrameSize() + 64);
  for (uint64_t frame = first; frame < first + count; ++frame) {
    PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
    uint64_t size = 0;
    reader.ReadFrame(frame, &record, buffer.data(), buffer.size(), &size, nullptr, nullptr, kReadFrameAcceptDropped);
    if (size != 0) return true;
  }
  return false;
}

}  // namespace kestrix::test
