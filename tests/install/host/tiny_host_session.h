#pragma once
// What the tiny host does with the library, written against the public
// headers only: a callback that hands each job's completion to the thread
// that waits for it, a frame read and decoded into RGBAU8, and the names of
// the CPU devices. The install test's clip writer uses it too, with the
// library built into it, to write the picture the installed library must
// give.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "KestrixAPI.h"

namespace tiny {

class Callback final : public IKestrixCallback {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IKestrixCallback) {
      *object = static_cast<IKestrixCallback*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override {
    std::lock_guard<std::mutex> guard(lock_);
    return ++references_;
  }
  ULONG Release() override {
    std::lock_guard<std::mutex> guard(lock_);
    return --references_;
  }
  void ReadComplete(IKestrixJob* job, HRESULT result, IKestrixFrame* frame) override {
    if (frame) frame->AddRef();
    Done(job, result, frame);
  }
  void DecodeComplete(IKestrixJob* job, HRESULT result) override { Done(job, result, nullptr); }
  void ProcessComplete(IKestrixJob* job, HRESULT result, IKestrixProcessedImage* image) override {
    if (image) image->AddRef();
    Done(job, result, image);
  }
  void TrimProgress(IKestrixJob*, float) override {}
  void TrimComplete(IKestrixJob* job, HRESULT result) override { Done(job, result, nullptr); }
  void SidecarMetadataParseWarning(IKestrixClip*, BSTR, uint32_t, BSTR) override {}
  void SidecarMetadataParseError(IKestrixClip*, BSTR, uint32_t, BSTR) override {}
  void PreparePipelineComplete(void*, HRESULT) override {}

  ULONG References() {
    std::lock_guard<std::mutex> guard(lock_);
    return references_;
  }
  // Completions of jobs nobody waited for, or second ones.
  int Unexpected() {
    std::lock_guard<std::mutex> guard(lock_);
    return unexpected_;
  }

  // Submits the job and waits for its completion: its result and the object
  // it delivered (a frame or an image, with a reference for the caller).
  HRESULT Run(IKestrixJob* job, IUnknown** delivered) {
    std::unique_lock<std::mutex> guard(lock_);
    waiting_ = job;
    done_ = false;
    guard.unlock();
    const HRESULT submitted = job->Submit();
    if (FAILED(submitted)) return submitted;
    guard.lock();
    if (!arrived_.wait_for(guard, std::chrono::seconds(60), [this] { return done_; })) return E_ABORT;
    *delivered = object_;
    object_ = nullptr;
    return result_;
  }

 private:
  void Done(IKestrixJob* job, HRESULT result, IUnknown* object) {
    std::lock_guard<std::mutex> guard(lock_);
    if (job != waiting_ || done_) {
      ++unexpected_;
      if (object) object->Release();
      return;
    }
    result_ = result;
    object_ = object;
    done_ = true;
    arrived_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable arrived_;
  ULONG references_ = 1;
  IKestrixJob* waiting_ = nullptr;
  bool done_ = false;
  HRESULT result_ = S_OK;
  IUnknown* object_ = nullptr;
  int unexpected_ = 0;
};

inline BSTR ToBstr(const std::string& text) {
  std::u16string wide(text.begin(), text.end());  // the paths used here are ASCII
  return SysAllocString(wide.c_str());
}

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// Runs the job and lets go of it; gives what it delivered, or null when it
// failed or delivered nothing.
template <typename Delivered>
Delivered* RunJob(Callback& callback, IKestrixJob* job) {
  IUnknown* delivered = nullptr;
  const HRESULT result = callback.Run(job, &delivered);
  job->Release();
  if (SUCCEEDED(result) && delivered) return static_cast<Delivered*>(delivered);
  if (delivered) delivered->Release();
  return nullptr;
}

// Reads frame `index` with a read job and decodes and processes it into
// RGBAU8 at full resolution; false with the failing step in `error`.
inline bool DecodeFrame(IKestrixClip* clip, Callback& callback, uint64_t index, Picture& picture, std::string& error) {
  IKestrixJob* read = nullptr;
  if (FAILED(clip->CreateJobReadFrame(index, &read))) {
    error = "CreateJobReadFrame failed";
    return false;
  }
  IKestrixFrame* frame = RunJob<IKestrixFrame>(callback, read);
  if (!frame) {
    error = "the read job failed";
    return false;
  }
  IKestrixJob* decode = nullptr;
  HRESULT hr = frame->SetResourceFormat(kestrixResourceFormatRGBAU8);
  if (SUCCEEDED(hr)) hr = frame->SetResolutionScale(kestrixResolutionScaleFull);
  if (SUCCEEDED(hr)) hr = frame->CreateJobDecodeAndProcessFrame(nullptr, nullptr, &decode);
  frame->Release();
  if (FAILED(hr)) {
    error = "CreateJobDecodeAndProcessFrame failed";
    return false;
  }
  IKestrixProcessedImage* image = RunJob<IKestrixProcessedImage>(callback, decode);
  if (!image) {
    error = "the decode-and-process job failed";
    return false;
  }
  void* pixels = nullptr;
  uint64_t bytes = 0;
  image->GetWidth(&picture.width);
  image->GetHeight(&picture.height);
  image->GetResource(&pixels);
  image->GetResourceSizeBytes(&bytes);
  const uint64_t needed = uint64_t{picture.width} * picture.height * 4;
  if (!pixels || bytes < needed) {
    image->Release();
    error = "the processed image is smaller than its picture";
    return false;
  }
  picture.rgba.assign(static_cast<const uint8_t*>(pixels), static_cast<const uint8_t*>(pixels) + needed);
  image->Release();
  return true;
}

// The names of the CPU pipeline's devices, best first.
inline std::vector<std::string> DeviceNames(IKestrixFactory* factory) {
  std::vector<std::string> names;
  IKestrixPipelineDeviceIterator* devices = nullptr;
  if (FAILED(factory->CreatePipelineDeviceIterator(kestrixPipelineCPU, kestrixInteropNone, &devices))) return names;
  do {
    IKestrixPipelineDevice* device = nullptr;
    if (FAILED(devices->CreateDevice(&device))) break;
    BSTR name = nullptr;
    if (SUCCEEDED(device->GetName(&name)) && name) {
      std::string text;
      for (UINT i = 0; i < SysStringLen(name); ++i) text += static_cast<char>(name[i]);
      names.push_back(text);
      SysFreeString(name);
    }
    device->Release();
  } while (devices->Next() == S_OK);
  devices->Release();
  return names;
}

}  // namespace tiny
