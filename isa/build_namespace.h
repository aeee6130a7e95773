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

// KX_SANITIZED_BUILD is set when the translation unit is compiled with
// AddressSanitizer or ThreadSanitizer, under either compiler.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KX_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KX_SANITIZED_BUILD 1
#endif

// In the vector builds, kernel building blocks are forced inline and their
// fixed-count loops fully unrolled, so each kernel compiles to straight-line
// code. The scalar reference and the sanitizer builds leave both to the
// compiler: there forcing buys no speed worth having and multiplies compile
// time (a fully inlined scalar transform set took minutes under the
// sanitizers). Results are the same bits either way.
#if defined(__SSE4_1__) && !defined(KX_SANITIZED_BUILD)
#define KX_KERNEL_INLINE [[gnu::always_inline]] inline
#define KX_UNROLL _Pragma("GCC unroll 16")
#else
#define KX_KERNEL_INLINE inline
#define KX_UNROLL
#endif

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
