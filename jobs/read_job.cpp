#include "jobs/read_job.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "api/clip.h"
#include "api/codec.h"
#include "api/frame.h"
#include "jobs/frame_video_geometry.h"
#include "jobs/host_call.h"
#include "movie/per_frame_record.h"
#include "movie/frame_header.h"
#include "platform/process_object.h"

namespace kestrix {
namespace {

// The reader's bitstream reads may run up to this far past the bitstream.
constexpr uint64_t kBitstreamSlack = 15;

}  // namespace

void* ReadJobAllocator::AllocateBitstream(CpuBufferSource& buffers, uint32_t sizeBytes) {
  return buffers.AllocateCpuBuffer(sizeBytes);
}

api::ComRef<api::Frame> ReadJobAllocator::CreateFrame(api::Clip& clip) { return api::Frame::Create(clip); }

ReadJobAllocator& DefaultReadJobAllocator() {
  static ProcessObject<ReadJobAllocator> allocator;
  return *allocator;
}

HRESULT ReadJob::Create(IKestrixJob** out, const Engine& engine, api::Clip& clip, IKestrixCallback* callback,
                        const Request& request) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (callback == nullptr) return E_INVALIDARG;
  if (request.bitstream != nullptr &&
      (request.bitstreamSizeBytes == 0 || reinterpret_cast<std::uintptr_t>(request.bitstream) % 8 != 0)) {
    return E_INVALIDARG;
  }
  try {
    *out = new ReadJob(engine, clip, callback, request);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

ReadJob::ReadJob(const Engine& engine, api::Clip& clip, IKestrixCallback* callback, const Request& request)
    : Job(&engine.codec.Jobs()),
      codec_(&engine.codec),
      worker_(engine.worker),
      buffers_(engine.buffers),
      allocator_(engine.allocator),
      clip_(&clip),
      callback_(callback),
      request_(request) {
  codec_->AddRef();
  clip_->AddRef();
  AddRefQuietly(callback_);
}

// The codec goes last, as the job leaves the live-job count.
ReadJob::~ReadJob() {
  ReleaseQuietly(callback_);
  clip_->Release();
  codec_->ReleaseFromJob([this] { Unregister(); });
}

HRESULT ReadJob::Submit() { return worker_.Enqueue(this); }

HRESULT ReadJob::Abort() { return worker_.Abort(this); }

ReadWorkItem::RunResult ReadJob::Run() {
  api::ComRef<api::Frame> frame;
  switch (ReadFrame(frame)) {
    case Outcome::Retry:
      return RunResult::Retry;
    case Outcome::Read:
      // The host AddRefs the frame to keep it; ours goes when the callback returns.
      CallBack(S_OK, frame.Get());
      break;
    case Outcome::Failed:
      CallBack(dropped_ ? E_UNEXPECTED : E_FAIL, nullptr);
      break;
  }
  return RunResult::Done;
}

void ReadJob::Fail() { CallBack(E_FAIL, nullptr); }

void ReadJob::CallBack(HRESULT result, IKestrixFrame* frame) noexcept {
  CallHostQuietly([&] { callback_->ReadComplete(this, result, frame); });
}

// The frame comes first: a buffer taken and given back for a retry would
// wake the read thread from its own pause.
ReadJob::Outcome ReadJob::ReadFrame(api::ComRef<api::Frame>& frame) {
  try {
    frame = allocator_.CreateFrame(*clip_);
  } catch (...) {
    frame.Reset();
  }
  if (!frame) return Outcome::Retry;
  if (request_.bitstream != nullptr) {
    return ReadInto(*frame.Get(), request_.bitstream, request_.bitstreamSizeBytes, false);
  }
  uint64_t largest = 0;
  if (FAILED(static_cast<IKestrixClipEx*>(clip_)->GetMaxBitStreamSizeBytes(&largest))) return Outcome::Failed;
  // Buffers and frames hold 32-bit sizes; a larger claim is a corrupt sample
  // table, not a reason to allocate.
  if (largest > std::numeric_limits<uint32_t>::max()) return Outcome::Failed;
  void* buffer = nullptr;
  try {
    buffer = allocator_.AllocateBitstream(buffers_, static_cast<uint32_t>(largest));
  } catch (...) {
    buffer = nullptr;
  }
  if (buffer == nullptr) return Outcome::Retry;
  const Outcome outcome = ReadInto(*frame.Get(), buffer, largest, true);
  if (outcome != Outcome::Read) buffers_.ReleaseCpuBuffer(buffer);
  return outcome;
}

// On success the frame holds the buffer (and gives it back when `owned`).
ReadJob::Outcome ReadJob::ReadInto(api::Frame& frame, void* buffer, uint64_t capacity, bool owned) {
  PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
  uint64_t size = 0;
  uint64_t indexRead = request_.frameIndex;
  uint32_t videoWidth = 0, videoHeight = 0;
  try {
    api::Clip::ReaderAccess access = clip_->GetMovieReader();
    access.reader.ReadFrame(request_.frameIndex, &record, buffer, capacity, &size, &indexRead, nullptr,
                            kReadFrameValidateHeader);
    videoWidth = access.reader.VideoFormat().width;
    videoHeight = access.reader.VideoFormat().height;
  } catch (const std::out_of_range&) {
    dropped_ = true;
    return Outcome::Failed;
  } catch (...) {
    return Outcome::Failed;
  }
  // A sample without a bitstream, or one too close to the buffer's end for
  // the decoder's reads past it.
  if (size < kFrameHeaderSize || size > capacity || capacity - size < kBitstreamSlack ||
      size > std::numeric_limits<uint32_t>::max()) {
    return Outcome::Failed;
  }
  // The header sizes every buffer of the frame's decode: a damaged size is
  // refused here rather than allocated.
  FrameHeader header;
  static_assert(sizeof(FrameHeader) <= kFrameHeaderSize);
  std::memcpy(&header, buffer, sizeof header);
  if (!FrameHeaderFitsVideo(header, videoWidth, videoHeight)) return Outcome::Failed;
  if (owned) {
    frame.Assign(indexRead, record, buffer, static_cast<uint32_t>(size), buffers_, true);
  } else {
    frame.Assign(indexRead, record, buffer, static_cast<uint32_t>(size), false, true);
  }
  return Outcome::Read;
}

}  // namespace kestrix
