#pragma once
// A host's session with the library, through its exports and public
// interfaces only: the factory (reached through DllGetClassObject), one codec
// with the host's callback, clips, and the jobs that read, decode and
// process, and trim frames, each submitted and waited for.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com_objects.h"
#include "host_callback.h"

namespace kestrix::host {

// The pixels of one processed frame, copied out of its processed image.
struct DecodedImage {
  std::uint32_t width = 0, height = 0;
  KestrixResourceFormat format = kestrixResourceFormatRGBAU8;
  std::vector<std::uint8_t> bytes;  // rows of width pixels (interleaved formats), or the planes as they are
  double milliseconds = 0;          // from Submit to ProcessComplete
};

// What to decode a frame into.
struct DecodeRequest {
  KestrixResolutionScale scale = kestrixResolutionScaleFull;
  KestrixResourceFormat format = kestrixResourceFormatRGBAU8;
  IKestrixClipProcessingAttributes* clipAttributes = nullptr;    // null: the clip's own
  IKestrixFrameProcessingAttributes* frameAttributes = nullptr;  // null: the frame's own
};

// Bytes of one pixel of an interleaved format; 0 for the planar ones.
std::uint32_t InterleavedBytesPerPixel(KestrixResourceFormat format);
// "RGBAU8", "RGBF32", ...; "half", "full", ...
const char* FormatName(KestrixResourceFormat format);
const char* ScaleName(KestrixResolutionScale scale);
// "SSE 4.1", "AVX", "AVX2", ...
std::string InstructionSetName(KestrixInstructionSet set);

// Host memory for the library's buffers, aligned to a page.
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  explicit AlignedBuffer(std::uint64_t bytes);  // zeroed; throws HostError without memory
  std::uint8_t* Data() const { return data_.get(); }
  std::uint64_t Size() const { return size_; }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t, Free> data_;
  std::uint64_t size_ = 0;
};

// A frame decoded by the manual flow into buffers the host owns: its
// bitstream, frame state and decoded planes, ready for a process job.
struct ManualFrame {
  AlignedBuffer bitstream;
  Ref<IKestrixFrame> frame;  // reads from `bitstream`: declared after it
  AlignedBuffer state, decoded;
};

class HostSession {
 public:
  // How long a job may take before the host gives up waiting for it.
  static constexpr std::chrono::seconds kJobTimeout{120};

  // Throws HostError when the library gives no factory or codec (for
  // example on a processor without SSE 4.1). Every job, frame, image and
  // clip of the session is to be let go before the session ends: its end
  // waits for the codec's jobs.
  HostSession();
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  IKestrixFactory* Factory() const { return factory_.Get(); }
  IKestrix* Codec() const { return codec_.Get(); }
  HostCallback& Callback() const { return *callback_.Get(); }

  // Throws HostError when the clip cannot be opened.
  Ref<IKestrixClip> OpenClip(const std::string& path) const;

  // The file the library was loaded from.
  static std::string LibraryPath();
  // The codec's instruction set, which decodes its frames, and the CPU
  // pipeline's devices (the SIMD services this processor can run), the
  // default one first.
  KestrixInstructionSet InstructionSet() const;
  struct CpuDevice {
    std::string name;
    KestrixInstructionSet instructionSet;
  };
  std::vector<CpuDevice> CpuDevices() const;

  // A read job for the frame; throws HostError with the job's result (E_UNEXPECTED
  // for a dropped frame) when it fails.
  Ref<IKestrixFrame> ReadFrame(IKestrixClip* clip, std::uint64_t index) const;
  // A decode-and-process job for the frame, its pixels copied out.
  DecodedImage Decode(IKestrixFrame* frame, const DecodeRequest& request) const;
  // A trim job writing `count` frames from `first` into a new clip at `path`;
  // `progress` gets each TrimProgress (0 to 1) on the trim thread. The new
  // file is complete when this returns.
  void Trim(IKestrixClip* clip, const std::string& path, std::uint64_t first, std::uint64_t count,
            std::function<void(float)> progress = {}) const;

  // The manual flow in CPU memory: the frame read into a buffer of the
  // host's, its frame state for the request, and a decode job into a
  // decoded buffer of the host's; then a process job over that buffer.
  ManualFrame ManualDecode(IKestrixClip* clip, std::uint64_t index, const DecodeRequest& request) const;
  DecodedImage ManualProcess(const ManualFrame& frame) const;

  // Submits the job (registered with the callback first) and waits for its
  // completion; throws HostError when Submit fails or the wait times out.
  JobOutcome SubmitAndWait(IKestrixJob* job, const char* what, std::function<void(float)> progress = {}) const;
  // The two halves, for a host that keeps several jobs in flight: every job
  // submitted is to be waited for.
  void Submit(IKestrixJob* job, const char* what, std::function<void(float)> progress = {}) const;
  JobOutcome Wait(IKestrixJob* job, const char* what) const;

 private:
  Ref<IKestrixFactory> factory_;
  Ref<IKestrix> codec_;
  Ref<HostCallback> callback_;
};

}  // namespace kestrix::host
