#pragma once
// KX_OUTPUT_INLINE marks the building blocks of the output stage. It follows
// the kernels' rule: forced inline in the vector builds, so that a body
// compiles to straight-line code, and left to the compiler in the scalar
// reference and the sanitizer builds, where forcing only costs compile time.
#include "isa/build_namespace.h"

#define KX_OUTPUT_INLINE KX_KERNEL_INLINE
