#include "platform/cpu_features.h"

#include <cpuid.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace kestrix::platform {
namespace {

uint64_t ReadXcr0() {
  uint32_t eax = 0, edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (uint64_t{edx} << 32) | eax;
}

std::mutex g_override_lock;
std::optional<CpuFeatures> g_override;

}  // namespace

CpuFeatures DetectCpuFeatures() {
  CpuFeatures features;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return features;
  features.sse41 = (ecx & bit_SSE4_1) != 0;
  const bool osxsave = (ecx & bit_OSXSAVE) != 0;
  const bool avx_cpu = (ecx & bit_AVX) != 0 && (ecx & bit_XSAVE) != 0;
  // The OS must save the XMM and YMM registers (XCR0 bits 1 and 2); xgetbv
  // itself faults unless OSXSAVE is set, so it is only asked then.
  const bool ymm_saved = osxsave && (ReadXcr0() & 0x6) == 0x6;
  features.avx = avx_cpu && ymm_saved;
  if (features.avx && __get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    features.avx2 = (ebx & bit_AVX2) != 0;
  }
  return features;
}

CpuFeatures CurrentCpuFeatures() {
  {
    std::lock_guard guard(g_override_lock);
    if (g_override) return *g_override;
  }
  static const CpuFeatures detected = DetectCpuFeatures();
  return detected;
}

void SetCpuFeaturesOverride(std::optional<CpuFeatures> features) {
  std::lock_guard guard(g_override_lock);
  g_override = features;
}

unsigned LogicalProcessorCount() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<unsigned>(count) : 1u;
}

unsigned UsableProcessorCount() {
  const unsigned online = LogicalProcessorCount();
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof(mask), &mask) != 0) return online;
  const int usable = CPU_COUNT(&mask);
  return usable > 0 ? std::min(online, static_cast<unsigned>(usable)) : online;
}

}  // namespace kestrix::platform
