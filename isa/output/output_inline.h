#pragma once
// KX_OUTPUT_INLINE marks the building blocks of the output stage. The
// vector builds force them inline so that a body compiles to straight-line
// code; the scalar reference and the sanitizer builds leave the choice to
// the compiler, where forcing only costs compile time.
#include "isa/build_namespace.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KX_OUTPUT_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KX_OUTPUT_SANITIZED 1
#endif

#if defined(__SSE4_1__) && !defined(KX_OUTPUT_SANITIZED)
#define KX_OUTPUT_INLINE KX_KERNEL_INLINE
#else
#define KX_OUTPUT_INLINE inline
#endif
