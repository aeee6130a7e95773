// The manual decoder flows: the host captures a frame's state in its own
// buffer, allocates the buffers that state asks for, and runs decode and
// process jobs over them. Every buffer stays the host's (Borrowed).
#include <cstring>

#include "api/codec.h"
#include "api/codec_tear_offs.h"
#include "api/com_guard.h"
#include "api/frame_state.h"
#include "api/frame_state_population.h"
#include "platform/memory.h"

namespace kestrix {
namespace {

constexpr ULONG kFrameStateSize = sizeof(FrameState);
// Each mask is the union of the flags its flow later passes to CreateDecodeJob: 0x07 | 0x08 = 0x0F
// for flow 1 and 0x01 | 0x70 = 0x71 for flow 2. Change a job's flags and its mask together, since
// the state is populated under the mask.
constexpr uint8_t kFlow1AllowedJobFlags = 0x0F;
constexpr uint8_t kFlow2AllowedJobFlags = 0x71;

// The fields the flows read, copied out so that an unaligned host buffer is
// never read through a misaligned record.
struct StateSizes {
  uint32_t bitstream;
  uint32_t decoded;
  uint32_t processed;
  uint32_t lutBytes;
  uint32_t lutSize;
};

// Reads a whole FrameState, so the buffer must hold at least that many bytes. The getters and job
// calls receive no length to check this against.
StateSizes ReadSizes(const void* frameState) {
  FrameState state;
  std::memcpy(&state, frameState, sizeof state);
  return {state.bitstreamSizeBytes, state.decodedSizeBytes, state.processedSizeBytes, state.post3DLutSizeBytes,
          state.post3DLutSize};
}

// A null pointer yields an empty JobBuffer without the size, so an absent buffer never carries a
// length. The null second member and the Borrowed mark go with memory that remains the host's.
JobBuffer Borrowed(void* pointer, uint32_t sizeBytes) {
  return pointer ? JobBuffer{pointer, nullptr, sizeBytes, JobBufferOwnership::Borrowed, 0, 0} : JobBuffer{};
}

// A larger buffer than needed is accepted, and only the first sizeof(FrameState) bytes are
// written. With several bad arguments the order of the checks decides the answer: a missing frame
// comes before a missing buffer.
HRESULT Populate(IKestrixFrame* frame, IKestrixClipProcessingAttributes* clipAttributes,
                 IKestrixFrameProcessingAttributes* frameAttributes, void* frameState, ULONG frameStateSizeBytes,
                 uint8_t allowedJobFlags) {
  if (!frame) return E_INVALIDARG;
  if (!frameState) return E_POINTER;
  if (frameStateSizeBytes < kFrameStateSize) return E_INVALIDARG;
  return api::Guarded([&] {
    // Filled in a record of our own, so that an unaligned host buffer is
    // only ever copied into.
    FrameState state;
    // Clears padding as well as fields, because the whole record is copied to the host byte for
    // byte.
    std::memset(&state, 0, sizeof state);
    // Every failure code is reduced to E_FAIL, and the host's buffer is left untouched because the
    // copy comes after this check.
    if (FAILED(api::PopulateFrameStateOfFrame(frame, &state, allowedJobFlags, clipAttributes, frameAttributes)))
      return E_FAIL;
    std::memcpy(frameState, &state, sizeof state);
    return S_OK;
  });
}

// The member pointer picks which size to return, so one body serves the size getters of both
// flows. `nullState` is a parameter because the answer for a missing state differs: flow 2 uses
// E_POINTER for the decoded and processed sizes but E_INVALIDARG for the LUT. The state is checked
// before the output pointer.
template <uint32_t StateSizes::*Field>
HRESULT ReadSize(void* frameState, ULONG* sizeBytes, HRESULT nullState) {
  if (!frameState) return nullState;
  if (!sizeBytes) return E_POINTER;
  *sizeBytes = ReadSizes(frameState).*Field;
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------- flow 1

HRESULT ManualDecoderFlow1TearOff::PopulateFrameStateBuffer(IKestrixFrame* frame,
                                                            IKestrixClipProcessingAttributes* clipAttributes,
                                                            IKestrixFrameProcessingAttributes* frameAttributes,
                                                            void* frameState, ULONG frameStateSizeBytes) {
  return Populate(frame, clipAttributes, frameAttributes, frameState, frameStateSizeBytes, kFlow1AllowedJobFlags);
}

// The size is a constant and needs no frame, so a host can allocate the state buffer before it
// populates it.
HRESULT ManualDecoderFlow1TearOff::GetFrameStateSizeBytes(ULONG* sizeBytes) {
  if (!sizeBytes) return E_POINTER;
  *sizeBytes = kFrameStateSize;
  return S_OK;
}

HRESULT ManualDecoderFlow1TearOff::GetDecodedSizeBytes(void* frameState, ULONG* sizeBytes) {
  return ReadSize<&StateSizes::decoded>(frameState, sizeBytes, E_INVALIDARG);
}

HRESULT ManualDecoderFlow1TearOff::GetProcessedSizeBytes(void* frameState, ULONG* sizeBytes) {
  return ReadSize<&StateSizes::processed>(frameState, sizeBytes, E_INVALIDARG);
}

HRESULT ManualDecoderFlow1TearOff::GetPost3DLUTSizeBytes(void* frameState, ULONG* sizeBytes) {
  return ReadSize<&StateSizes::lutBytes>(frameState, sizeBytes, E_INVALIDARG);
}

HRESULT ManualDecoderFlow1TearOff::CreateJobDecode(void* frameState, void* bitStreamBufferCPU,
                                                   void* decodedBufferCPU, IKestrixJob** job) {
  if (!frameState || !bitStreamBufferCPU || !decodedBufferCPU) return E_INVALIDARG;
  if (!job) return E_POINTER;
  // The buffer lengths come from the frame state and not from the host, so each buffer must be at
  // least as large as the matching size getter reports.
  const StateSizes sizes = ReadSizes(frameState);
  JobBufferSet set{};
  set.frameState = Borrowed(frameState, kFrameStateSize);
  set.bitstream = Borrowed(bitStreamBufferCPU, sizes.bitstream);
  set.decodedCpu = Borrowed(decodedBufferCPU, sizes.decoded);
  return codec_->CreateDecodeJob(job, nullptr, 0x07, 1, nullptr, &set);
}

HRESULT ManualDecoderFlow1TearOff::CreateJobProcess(void* frameState, void* decodedBufferCPU,
                                                    void* processedBufferCPU, void* post3DLUTBufferCPU,
                                                    IKestrixJob** job) {
  if (!job) return E_POINTER;
  if (!frameState || !decodedBufferCPU || !processedBufferCPU) return E_INVALIDARG;
  const StateSizes sizes = ReadSizes(frameState);
  // The LUT buffer must be given exactly when the state names a LUT size. A lutSize of 17 with a
  // null buffer is refused, and so is a buffer with a lutSize of 0.
  if ((post3DLUTBufferCPU != nullptr) != (sizes.lutSize != 0)) return E_INVALIDARG;
  // The processed size must be whole pages. With 4096 byte pages 8192 passes and 8000 does not; 0
  // passes too.
  if (sizes.processed % platform::PageSize() != 0) return E_INVALIDARG;
  JobBufferSet set{};
  set.frameState = Borrowed(frameState, kFrameStateSize);
  set.decodedCpu = Borrowed(decodedBufferCPU, sizes.decoded);
  set.processedCpu = Borrowed(processedBufferCPU, sizes.processed);
  // A state with a LUT size but no LUT bytes gets past the check above, and its job then runs
  // without a LUT buffer in the set.
  if (post3DLUTBufferCPU && sizes.lutBytes != 0) set.post3DLutCpu = Borrowed(post3DLUTBufferCPU, sizes.lutBytes);
  return codec_->CreateDecodeJob(job, nullptr, 0x08, 1, nullptr, &set);
}

// ---------------------------------------------------------------- flow 2

HRESULT ManualDecoderFlow2TearOff::PopulateFrameStateBuffer(IKestrixFrame* frame,
                                                            IKestrixClipProcessingAttributes* clipAttributes,
                                                            IKestrixFrameProcessingAttributes* frameAttributes,
                                                            void* frameState, ULONG frameStateSizeBytes) {
  return Populate(frame, clipAttributes, frameAttributes, frameState, frameStateSizeBytes, kFlow2AllowedJobFlags);
}

HRESULT ManualDecoderFlow2TearOff::GetFrameStateSizeBytes(ULONG* sizeBytes) {
  if (!sizeBytes) return E_POINTER;
  *sizeBytes = kFrameStateSize;
  return S_OK;
}

HRESULT ManualDecoderFlow2TearOff::GetDecodedSizeBytes(void* frameState, ULONG* sizeBytes) {
  return ReadSize<&StateSizes::decoded>(frameState, sizeBytes, E_POINTER);
}

// Flow 2 uses no working buffer: the size is 0 for any state, and CreateJobProcess ignores the
// pointer in that position.
HRESULT ManualDecoderFlow2TearOff::GetWorkingSizeBytes(void* frameState, ULONG* sizeBytes) {
  if (!frameState || !sizeBytes) return E_POINTER;
  *sizeBytes = 0;
  return S_OK;
}

HRESULT ManualDecoderFlow2TearOff::GetProcessedSizeBytes(void* frameState, ULONG* sizeBytes) {
  return ReadSize<&StateSizes::processed>(frameState, sizeBytes, E_POINTER);
}

HRESULT ManualDecoderFlow2TearOff::GetPost3DLUTSizeBytes(void* frameState, ULONG* sizeBytes) {
  return ReadSize<&StateSizes::lutBytes>(frameState, sizeBytes, E_INVALIDARG);
}

HRESULT ManualDecoderFlow2TearOff::CreateJobDecode(void* frameState, void* bitStreamBufferCPU,
                                                   void* decodedBufferCPU, IKestrixJob** job) {
  // Only the state is checked here, as it is read at once. The job pointer goes on to
  // CreateDecodeJob as given, and null buffers go on as empty entries.
  if (!frameState) return E_INVALIDARG;
  const StateSizes sizes = ReadSizes(frameState);
  JobBufferSet set{};
  set.frameState = Borrowed(frameState, kFrameStateSize);
  set.bitstream = Borrowed(bitStreamBufferCPU, sizes.bitstream);
  set.decodedCpu = Borrowed(decodedBufferCPU, sizes.decoded);
  return codec_->CreateDecodeJob(job, nullptr, 0x01, 1, nullptr, &set);
}

HRESULT ManualDecoderFlow2TearOff::CreateJobProcess(void* context, void* commandQueue, void* frameState,
                                                    void* decodedBufferGPU, void*, void* processedBufferGPU,
                                                    void* post3DLUTBufferGPU, IKestrixJob** job) {
  if (!frameState) return E_INVALIDARG;
  // The state is read on the CPU even for this GPU job, so it must be in host memory, unlike the
  // decoded, processed and LUT buffers.
  const StateSizes sizes = ReadSizes(frameState);
  JobBufferSet set{};
  set.frameState = Borrowed(frameState, kFrameStateSize);
  // These buffers go into the pipeline entries of the set, where flow 1 fills the Cpu ones, and
  // they are meaningful only together with the context and queue set below.
  set.decodedPipeline = Borrowed(decodedBufferGPU, sizes.decoded);
  set.processedPipeline = Borrowed(processedBufferGPU, sizes.processed);
  set.post3DLutPipeline = Borrowed(post3DLUTBufferGPU, sizes.lutBytes);
  set.context = context;
  set.commandQueue = commandQueue;
  return codec_->CreateDecodeJob(job, nullptr, 0x70, 2, nullptr, &set);
}

}  // namespace kestrix
