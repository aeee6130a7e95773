#pragma once
// The buffers of one decode-and-process job and the job's description of its
// frame. The SIMD services libraries and pipeline plug-ins read these records
// by offset, so their layouts are fixed.
#include <cstddef>
#include <cstdint>

#include "movie/frame_header.h"

namespace kestrix {

// How a buffer is given back when the job lets go of its buffers.
enum class JobBufferOwnership : uint32_t {
  None = 0,
  Borrowed = 1,         // the caller or another object owns it
  HeapOwned = 2,        // C run-time heap; only the frameState entry
  AlignedOwned = 3,     // aligned allocation
  ManagedCpu = 4,       // resource manager, as a CPU buffer
  ManagedPipeline = 5,  // unmapped when hostPointer is set, then to the resource manager
};

struct JobBuffer {
  void* pointer;      // CPU address, or the pipeline resource; null means empty
  void* hostPointer;  // CPU mapping of a pipeline resource, or null
  uint32_t sizeBytes;
  JobBufferOwnership ownership;
  uint32_t reserved;  // always 0
  uint32_t padding;
};

struct JobBufferSet {
  JobBuffer frameState;          // the 4760-byte FrameState
  JobBuffer bitstream;           // never released by the job
  JobBuffer decodedCpu;          // decoded planes in CPU memory
  JobBuffer processedCpu;        // processed image in CPU memory
  JobBuffer post3DLutCpu;        // N^3 entries of three floats
  JobBuffer decodedPipeline;
  JobBuffer processedPipeline;
  JobBuffer post3DLutPipeline;
  void* context;                 // pipeline context
  void* commandQueue;            // pipeline command queue
  JobBuffer decodedStaging;      // pipeline resource the CPU decodes into, mapped
  JobBuffer processedHostCopy;   // filled only by a pipeline object
  JobBuffer pipelineReserved;    // filled only by a pipeline object
};

struct DecodeJobDescriptor {
  const FrameHeader* frameHeader;  // the copy inside the FrameState
  const uint32_t* cropRect;        // x, y, width, height, full-resolution pixels
  JobBufferSet buffers;
  uint32_t resourceFormat;         // FourCC
  uint32_t scaleIndex;             // 0 full .. 3 eighth
  uint32_t lut3dSize;              // N of the post 3D LUT, 0 for none
  uint8_t processOnPipeline;
  uint8_t flip;
  uint8_t framePassEnabled;
  uint8_t noiseFillEnabled;        // also known to the kernels as noiseEnabled
};

static_assert(sizeof(JobBufferOwnership) == 4);
static_assert(sizeof(JobBuffer) == 32);
static_assert(offsetof(JobBuffer, pointer) == 0);
static_assert(offsetof(JobBuffer, hostPointer) == 8);
static_assert(offsetof(JobBuffer, sizeBytes) == 16);
static_assert(offsetof(JobBuffer, ownership) == 20);
static_assert(offsetof(JobBuffer, reserved) == 24);
static_assert(offsetof(JobBuffer, padding) == 28);

static_assert(sizeof(JobBufferSet) == 368);
static_assert(offsetof(JobBufferSet, frameState) == 0);
static_assert(offsetof(JobBufferSet, bitstream) == 32);
static_assert(offsetof(JobBufferSet, decodedCpu) == 64);
static_assert(offsetof(JobBufferSet, processedCpu) == 96);
static_assert(offsetof(JobBufferSet, post3DLutCpu) == 128);
static_assert(offsetof(JobBufferSet, decodedPipeline) == 160);
static_assert(offsetof(JobBufferSet, processedPipeline) == 192);
static_assert(offsetof(JobBufferSet, post3DLutPipeline) == 224);
static_assert(offsetof(JobBufferSet, context) == 256);
static_assert(offsetof(JobBufferSet, commandQueue) == 264);
static_assert(offsetof(JobBufferSet, decodedStaging) == 272);
static_assert(offsetof(JobBufferSet, processedHostCopy) == 304);
static_assert(offsetof(JobBufferSet, pipelineReserved) == 336);

static_assert(sizeof(DecodeJobDescriptor) == 400);
static_assert(offsetof(DecodeJobDescriptor, frameHeader) == 0);
static_assert(offsetof(DecodeJobDescriptor, cropRect) == 8);
static_assert(offsetof(DecodeJobDescriptor, buffers) == 16);
static_assert(offsetof(DecodeJobDescriptor, resourceFormat) == 384);
static_assert(offsetof(DecodeJobDescriptor, scaleIndex) == 388);
static_assert(offsetof(DecodeJobDescriptor, lut3dSize) == 392);
static_assert(offsetof(DecodeJobDescriptor, processOnPipeline) == 396);
static_assert(offsetof(DecodeJobDescriptor, flip) == 397);
static_assert(offsetof(DecodeJobDescriptor, framePassEnabled) == 398);
static_assert(offsetof(DecodeJobDescriptor, noiseFillEnabled) == 399);

}  // namespace kestrix
