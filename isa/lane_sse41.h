#pragma once
// The SSE 4.1 lane set: the operations of isa/lane_scalar.h on __m128 and
// __m128i registers, the eight-lane F32x8 and I32x8 as pairs of them. Include it only from files ending in _sse41.cpp, which
// the build compiles with -msse4.1 and nothing more: kernel templates
// instantiated with sse41::Lanes must never be compiled with a wider
// instruction set, or the linker could hand a VEX-encoded body to the
// SSE 4.1 path.
#if !defined(__SSE4_1__)
#error "isa/lane_sse41.h needs a translation unit compiled with -msse4.1 (name it *_sse41.cpp)"
#endif
#if defined(__AVX__)
#error "isa/lane_sse41.h must not be compiled with AVX enabled"
#endif

#include <smmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "isa/lane_sets.h"

namespace kestrix::sse41 {

#define KX_X86_LANE_NAMESPACE_OPEN
#include "isa/lane_x86_128.h"
#include "isa/lane_pair_256.h"
#undef KX_X86_LANE_NAMESPACE_OPEN

struct Lanes {
  using F32x4 = sse41::F32x4;
  using I32x4 = sse41::I32x4;
  using I16x8 = sse41::I16x8;
  using I8x16 = sse41::I8x16;
  using F32x8 = sse41::F32x8;
  using I32x8 = sse41::I32x8;
  using I16x16 = sse41::I16x16;
  static constexpr const char* kName = "sse41";
};

}  // namespace kestrix::sse41
