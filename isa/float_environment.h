#pragma once
// The kernels compute in the default floating-point environment: round to
// nearest-even, denormals neither flushed nor treated as zero, every
// exception masked (MXCSR 0x1F80). A host may run its threads in another
// mode, and thread pools carry it to the workers, so code that runs kernels
// on a thread it does not own wraps them in a ScopedKernelFloatEnvironment.
#include <xmmintrin.h>

#include <cstdint>

namespace kestrix {

inline constexpr std::uint32_t kKernelMxcsr = 0x1F80;

class ScopedKernelFloatEnvironment {
 public:
  // The saved state comes back whole, exception flags included, so the
  // kernels leave no trace in the caller's environment.
  ScopedKernelFloatEnvironment() : saved_(_mm_getcsr()) { _mm_setcsr(kKernelMxcsr); }
  ~ScopedKernelFloatEnvironment() { _mm_setcsr(saved_); }
  ScopedKernelFloatEnvironment(const ScopedKernelFloatEnvironment&) = delete;
  ScopedKernelFloatEnvironment& operator=(const ScopedKernelFloatEnvironment&) = delete;

 private:
  std::uint32_t saved_;
};

}  // namespace kestrix
