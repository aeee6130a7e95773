#include "jobs/read_job.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

#include "api/clip.h"
#include "api/codec.h"
#include "api/frame.h"
#include "movie/per_frame_record.h"
#include "movie/frame_header.h"
#include "platform/memory.h"

namespace kestrix {
namespace {

// The reader's bitstream reads may run up to this far past the bitstream.
constexpr uint64_t kBitstreamSlack = 15;

}  // namespace

void* ReadJobAllocator::AllocateBitstream(uint64_t sizeBytes) noexcept {
  try {
    return platform::AllocatePageAligned(static_cast<std::size_t>(sizeBytes));
  } catch (...) {
    return nullptr;
  }
}

api::ComRef<api::Frame> ReadJobAllocator::CreateFrame(api::Clip& clip) { return api::Frame::Create(clip); }

ReadJobAllocator& DefaultReadJobAllocator() {
  static ReadJobAllocator allocator;
  return allocator;
}

HRESULT ReadJob::Create(IKestrixJob** out, Codec& codec, ReadWorker& worker, ReadJobAllocator& allocator,
                        api::Clip& clip, IKestrixCallback* callback, const Request& request) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (callback == nullptr) return E_INVALIDARG;
  if (request.bitstream != nullptr &&
      (request.bitstreamSizeBytes == 0 || reinterpret_cast<std::uintptr_t>(request.bitstream) % 8 != 0)) {
    return E_INVALIDARG;
  }
  try {
    *out = new ReadJob(codec, worker, allocator, clip, callback, request);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

ReadJob::ReadJob(Codec& codec, ReadWorker& worker, ReadJobAllocator& allocator, api::Clip& clip,
                 IKestrixCallback* callback, const Request& request)
    : Job(&codec.Jobs()),
      codec_(&codec),
      worker_(worker),
      allocator_(allocator),
      clip_(&clip),
      callback_(callback),
      request_(request) {
  codec_->AddRef();
  clip_->AddRef();
  callback_->AddRef();
}

// The codec goes last: its destruction waits for this job to unregister.
ReadJob::~ReadJob() {
  callback_->Release();
  clip_->Release();
  Unregister();
  codec_->Release();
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
      callback_->ReadComplete(this, S_OK, frame.Get());
      break;
    case Outcome::Failed:
      callback_->ReadComplete(this, dropped_ ? E_UNEXPECTED : E_FAIL, nullptr);
      break;
  }
  return RunResult::Done;
}

void ReadJob::Fail() { callback_->ReadComplete(this, E_FAIL, nullptr); }

ReadJob::Outcome ReadJob::ReadFrame(api::ComRef<api::Frame>& frame) {
  void* buffer = request_.bitstream;
  uint64_t capacity = request_.bitstreamSizeBytes;
  const bool owned = buffer == nullptr;
  if (owned) {
    uint64_t largest = 0;
    if (FAILED(static_cast<IKestrixClipEx*>(clip_)->GetMaxBitStreamSizeBytes(&largest))) return Outcome::Failed;
    // A frame holds at most a 32-bit bitstream size; a larger claim is a
    // corrupt sample table, not a reason to allocate.
    if (largest > std::numeric_limits<uint32_t>::max()) return Outcome::Failed;
    capacity = platform::RoundUpToPage(static_cast<std::size_t>(largest));
    buffer = allocator_.AllocateBitstream(capacity);
    if (buffer == nullptr) return Outcome::Retry;
  }
  try {
    frame = allocator_.CreateFrame(*clip_);
  } catch (...) {
    frame.Reset();
  }
  Outcome outcome = frame ? ReadInto(*frame.Get(), buffer, capacity, owned) : Outcome::Retry;
  if (outcome != Outcome::Read) {
    frame.Reset();
    if (owned) std::free(buffer);
  }
  return outcome;
}

// On success the frame holds the buffer (and owns it when `owned`).
ReadJob::Outcome ReadJob::ReadInto(api::Frame& frame, void* buffer, uint64_t capacity, bool owned) {
  PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
  uint64_t size = 0;
  uint64_t indexRead = request_.frameIndex;
  try {
    api::Clip::ReaderAccess access = clip_->GetMovieReader();
    access.reader.ReadFrame(request_.frameIndex, &record, buffer, capacity, &size, &indexRead, nullptr,
                            kReadFrameValidateHeader);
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
  frame.Assign(indexRead, record, buffer, static_cast<uint32_t>(size), owned, true);
  return Outcome::Read;
}

}  // namespace kestrix
