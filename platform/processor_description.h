#pragma once
// The processor description that the configuration, the factory and the SIMD
// services registry read. Its layout is read by offset outside this library.
#include <cstddef>
#include <cstdint>

namespace kestrix::platform {

struct CacheDescriptor {
  uint32_t type;      // 1 data, 2 instruction, 3 unified
  uint32_t level;
  uint32_t lineSize;  // bytes
  uint32_t sizeBytes;
  uint32_t sharingThreads;
};

struct ProcessorDescription {
  uint32_t logicalProcessors;
  uint32_t secondLevelLineSize;
  CacheDescriptor caches[6];  // unused descriptors are zero
  uint8_t sse;
  uint8_t sse2;
  uint8_t sse3;
  uint8_t sse41;
  uint8_t sse42;
  uint8_t avx;
  uint8_t avx2;
  uint8_t reserved0;
  char brand[48];   // NUL-terminated, empty when the processor reports none
  char vendor[12];  // not terminated
  uint8_t reserved1;
  uint8_t padding[3];
};

static_assert(sizeof(CacheDescriptor) == 20);
static_assert(sizeof(ProcessorDescription) == 200);
static_assert(offsetof(ProcessorDescription, logicalProcessors) == 0);
static_assert(offsetof(ProcessorDescription, secondLevelLineSize) == 4);
static_assert(offsetof(ProcessorDescription, caches) == 8);
static_assert(offsetof(ProcessorDescription, sse) == 128);
static_assert(offsetof(ProcessorDescription, sse2) == 129);
static_assert(offsetof(ProcessorDescription, sse3) == 130);
static_assert(offsetof(ProcessorDescription, sse41) == 131);
static_assert(offsetof(ProcessorDescription, sse42) == 132);
static_assert(offsetof(ProcessorDescription, avx) == 133);
static_assert(offsetof(ProcessorDescription, avx2) == 134);
static_assert(offsetof(ProcessorDescription, reserved0) == 135);
static_assert(offsetof(ProcessorDescription, brand) == 136);
static_assert(offsetof(ProcessorDescription, vendor) == 184);
static_assert(offsetof(ProcessorDescription, reserved1) == 196);

// Never fails. The SSE 4.1, AVX and AVX2 bytes are those of CurrentCpuFeatures().
void DescribeProcessor(ProcessorDescription* out);

}  // namespace kestrix::platform
