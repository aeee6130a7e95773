#pragma once
// KX_BUILD_NAMESPACE names the instruction set that the including translation
// unit is compiled for. Headers whose inline functions or templates do not
// depend on a lane set wrap them in `inline namespace KX_BUILD_NAMESPACE`, so
// copies compiled with different code-generation flags get different symbol
// names and the linker can never merge a wider body into a narrower path.
#include <type_traits>
#include <utility>

#if defined(__AVX2__)
#define KX_BUILD_NAMESPACE avx2_build
#elif defined(__AVX__)
#define KX_BUILD_NAMESPACE avx_build
#elif defined(__SSE4_1__)
#define KX_BUILD_NAMESPACE sse41_build
#else
#define KX_BUILD_NAMESPACE baseline_build
#endif

// Kernel building blocks are forced inline and their fixed-count loops fully
// unrolled, so each kernel compiles to straight-line code.
#define KX_KERNEL_INLINE [[gnu::always_inline]] inline
#define KX_UNROLL _Pragma("GCC unroll 16")

namespace kestrix {
inline namespace KX_BUILD_NAMESPACE {

// Calls f(std::integral_constant<int, I>{}) for I = 0 .. N-1, unrolled at
// compile time.
template <int N, class F>
KX_KERNEL_INLINE void StaticFor(F&& f) {
  [&]<int... I>(std::integer_sequence<int, I...>) { (f(std::integral_constant<int, I>{}), ...); }(
      std::make_integer_sequence<int, N>{});
}

}  // namespace KX_BUILD_NAMESPACE
}  // namespace kestrix
