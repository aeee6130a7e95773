#pragma once
// KX_BUILD_NAMESPACE names the instruction set that the including translation
// unit is compiled for. Headers whose inline functions or templates do not
// depend on a lane set wrap them in `inline namespace KX_BUILD_NAMESPACE`, so
// copies compiled with different code-generation flags get different symbol
// names and the linker can never merge a wider body into a narrower path.
#if defined(__AVX2__)
#define KX_BUILD_NAMESPACE avx2_build
#elif defined(__AVX__)
#define KX_BUILD_NAMESPACE avx_build
#elif defined(__SSE4_1__)
#define KX_BUILD_NAMESPACE sse41_build
#else
#define KX_BUILD_NAMESPACE baseline_build
#endif
