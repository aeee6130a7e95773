/*
 * Records the callbacks a codec makes, builds a codec on a fake scheduler and derives frame states
 * from test bitstreams. Each callback stores an Event under one lock and wakes WaitForEvents, so a
 * test can wait for work that completes on another thread. FakeCodec holds its own reference to
 * the callback, apart from the codec's use of it. A TestFrame takes its state from its header, and
 * FrameJobBuffers then packs both for a job.
 */
#include "codec_test_support.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "api/codec.h"
#include "colour/colour_setup_test_keys.h"
#include "frame_header_builder.h"
#include "jobs/decode_geometry.h"

namespace kestrix::test {

HRESULT RecordingCallback::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IKestrixCallback) {
    *object = static_cast<IKestrixCallback*>(this);
    // The pointer handed out carries its own reference, which the caller must release.
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG RecordingCallback::AddRef() { return ++refs_; }

// The last reference also gives back the images no one took. The count is kept in a local because
// no member may be read after the delete.
ULONG RecordingCallback::Release() {
  const ULONG left = --refs_;
  if (left == 0) {
    for (IKestrixProcessedImage* image : images_) image->Release();
    delete this;
  }
  return left;
}

ULONG RecordingCallback::References() { return refs_.load(); }

void RecordingCallback::Record(const Event& event) {
  std::lock_guard guard(lock_);
  events_.push_back(event);
  arrived_.notify_all();
}

void RecordingCallback::OnJobDone(std::function<void(IKestrixJob*, HRESULT, IKestrixProcessedImage*)> hook) {
  std::lock_guard guard(lock_);
  jobHook_ = std::move(hook);
}

void RecordingCallback::OnPrepared(std::function<void(void*, HRESULT)> hook) {
  std::lock_guard guard(lock_);
  preparedHook_ = std::move(hook);
}

void RecordingCallback::ReadComplete(IKestrixJob* job, HRESULT result, IKestrixFrame*) {
  Record({Kind::Read, job, result, false, nullptr});
}

void RecordingCallback::DecodeComplete(IKestrixJob* job, HRESULT result) {
  std::function<void(IKestrixJob*, HRESULT, IKestrixProcessedImage*)> hook;
  {
    std::lock_guard guard(lock_);
    // The hook is copied under the lock but run outside it: the mutex is not recursive, and a hook
    // may itself call Events or TakeImages. The event is recorded after the hook returns, so a
    // test woken by it can rely on the hook's effects.
    hook = jobHook_;
  }
  if (hook) hook(job, result, nullptr);
  Record({Kind::Decode, job, result, false, nullptr});
}

void RecordingCallback::ProcessComplete(IKestrixJob* job, HRESULT result, IKestrixProcessedImage* image) {
  std::function<void(IKestrixJob*, HRESULT, IKestrixProcessedImage*)> hook;
  {
    std::lock_guard guard(lock_);
    hook = jobHook_;
    if (image) {
      // Keeps the image alive past this call. It is stored before the hook runs, so a hook that
      // calls TakeImages gets this image too.
      image->AddRef();
      images_.push_back(image);
    }
  }
  if (hook) hook(job, result, image);
  Record({Kind::Process, job, result, image != nullptr, nullptr});
}

void RecordingCallback::TrimProgress(IKestrixJob* job, float) { Record({Kind::TrimProgress, job, S_OK, false, nullptr}); }

void RecordingCallback::TrimComplete(IKestrixJob* job, HRESULT result) {
  Record({Kind::TrimComplete, job, result, false, nullptr});
}

void RecordingCallback::SidecarMetadataParseWarning(IKestrixClip*, BSTR, ULONG, BSTR) {
  Record({Kind::Warning, nullptr, S_OK, false, nullptr});
}

void RecordingCallback::SidecarMetadataParseError(IKestrixClip*, BSTR, ULONG, BSTR) {
  Record({Kind::Error, nullptr, S_OK, false, nullptr});
}

void RecordingCallback::PreparePipelineComplete(void* userData, HRESULT result) {
  std::function<void(void*, HRESULT)> hook;
  {
    std::lock_guard guard(lock_);
    hook = preparedHook_;
  }
  if (hook) hook(userData, result);
  Record({Kind::Prepared, nullptr, result, false, userData});
}

std::vector<IKestrixProcessedImage*> RecordingCallback::TakeImages() {
  std::lock_guard guard(lock_);
  // The references move to the caller, who must release each image; the emptied list keeps Release
  // from dropping them again.
  return std::exchange(images_, {});
}

std::vector<RecordingCallback::Event> RecordingCallback::Events() {
  std::lock_guard guard(lock_);
  return events_;
}

bool RecordingCallback::WaitForEvents(size_t count, int milliseconds) {
  std::unique_lock guard(lock_);
  // Events are never removed, so the count is a total since construction: after two events,
  // waiting for 3 waits for one more.
  return arrived_.wait_for(guard, std::chrono::milliseconds(milliseconds),
                           [&] { return events_.size() >= count; });
}

FakeCodec::FakeCodec(FakeDecodeScheduler::Completion completion, bool withCallback,
                     std::function<PipelineServices*(int row)> servicesLookup,
                     std::shared_ptr<ReadJobAllocator> readAllocator) {
  CodecOptions options;
  options.servicesLookup = std::move(servicesLookup);
  options.readAllocator = std::move(readAllocator);
  // Captures this, so the FakeCodec must stay alive while the codec can still call it. Ownership
  // leaves with the returned pointer, and only a raw view is kept.
  options.makeScheduler = [this, completion] {
    auto fake = std::make_unique<FakeDecodeScheduler>(completion);
    scheduler = fake.get();
    return fake;
  };
  if (FAILED(CreateCodecWithOptions(nullptr, options, &codec))) throw std::runtime_error("codec not created");
  // Starts with one reference, which belongs to this object even when the codec is never given the
  // callback.
  callback = new RecordingCallback;
  if (withCallback) codec->SetCallback(callback);
}

FakeCodec::~FakeCodec() {
  ReleaseCodec();
  callback->Release();
}

void FakeCodec::ReleaseCodec() {
  // The member is null before Release runs, so a second call does nothing. The scheduler pointer
  // is not cleared and must not be used once the codec is gone.
  if (codec) std::exchange(codec, nullptr)->Release();
}

Codec& FakeCodec::Impl() { return *static_cast<Codec*>(codec); }

TestFrame MakeTestFrame(uint8_t allowedJobFlags, uint32_t resourceFormat, uint32_t requestedScale) {
  return MakeTestFrameFrom(FrameHeaderBuilder().CodingMode(0).Frame(256, 128).TileGrid(2, 2).Build(), allowedJobFlags,
                           resourceFormat, requestedScale);
}

TestFrame MakeTestFrameFrom(std::vector<uint8_t> bitstream, uint8_t allowedJobFlags, uint32_t resourceFormat,
                            uint32_t requestedScale) {
  TestFrame frame;
  frame.bitstream = std::move(bitstream);
  std::memset(&frame.state, 0, sizeof frame.state);
  FrameState& state = frame.state;
  state.tag = FrameStateTag;
  std::memcpy(&state.header, frame.bitstream.data(), sizeof state.header);
  if (!FrameHeader::Validate(state.header, frame.bitstream.size())) throw std::invalid_argument("header does not validate");
  state.bitstreamSizeBytes = static_cast<uint32_t>(frame.bitstream.size());
  state.colourSetupKey = colour_test::TypicalKey();
  state.resourceFormat = resourceFormat;
  state.allowedJobFlags = allowedJobFlags;
  const CropRect whole{0, 0, state.header.frameWidth, state.header.frameHeight};
  const ScaledCrop crop = GetScaledCropRect(state.header, whole, static_cast<int32_t>(requestedScale));
  // Stores the index GetScaledCropRect returned, not requestedScale. The buffer sizes below use
  // the same index and rect, so the crop must be worked out first.
  state.scaleIndex = static_cast<uint32_t>(crop.scaleIndex);
  state.cropRect[0] = crop.rect.x;
  state.cropRect[1] = crop.rect.y;
  state.cropRect[2] = crop.rect.width;
  state.cropRect[3] = crop.rect.height;
  const FrameBufferSizes sizes = GetFrameBufferSizes(state.header, allowedJobFlags, crop.scaleIndex, resourceFormat, crop.rect);
  state.decodedSizeBytes = static_cast<uint32_t>(sizes.decodedBytes);
  state.processedSizeBytes = static_cast<uint32_t>(sizes.processedBytes);
  state.processedWidth = sizes.processedWidth;
  state.processedHeight = sizes.processedHeight;
  return frame;
}

JobBufferSet FrameJobBuffers(const TestFrame& frame) {
  JobBufferSet set{};
  // The job gets its own copy, so later changes to the frame's state do not reach it.
  void* state = std::malloc(sizeof(FrameState));
  if (!state) throw std::bad_alloc();
  std::memcpy(state, &frame.state, sizeof(FrameState));
  set.frameState = JobBuffer{state, nullptr, sizeof(FrameState), JobBufferOwnership::HeapOwned, 0, 0};
  // Points into the frame's vector: the frame must outlive the set, and its bitstream must not be
  // resized meanwhile.
  set.bitstream = JobBuffer{const_cast<uint8_t*>(frame.bitstream.data()), nullptr,
                            static_cast<uint32_t>(frame.bitstream.size()), JobBufferOwnership::Borrowed, 0, 0};
  return set;
}

}  // namespace kestrix::test
