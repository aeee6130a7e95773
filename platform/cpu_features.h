#pragma once
// Processor features through cpuid (and xgetbv for the AVX state, only when
// the OS has enabled XSAVE). Tests can replace what the processor reports.
#include <optional>

namespace kestrix::platform {

struct CpuFeatures {
  bool sse41 = false;
  bool avx = false;
  bool avx2 = false;
  bool operator==(const CpuFeatures&) const = default;
};

// What the processor and OS actually support.
CpuFeatures DetectCpuFeatures();
// What the library acts on: the detected features unless overridden.
CpuFeatures CurrentCpuFeatures();
void SetCpuFeaturesOverride(std::optional<CpuFeatures> features);

// Logical processors online (at least 1).
unsigned LogicalProcessorCount();
// Logical processors this process may run on (its affinity mask, at least
// 1, at most the online count): a worker pool larger than this only
// time-slices its workers on the same processors.
unsigned UsableProcessorCount();

}  // namespace kestrix::platform
