#pragma once
// The AVX2 lane set: the 128-bit operations of isa/lane_sse41.h, VEX-encoded,
// plus the 256-bit types F32x8 and I32x8. Include it only from files ending
// in _avx2.cpp, which the build compiles with -mavx2 (never -mfma)
// into the VektaneAVX2 library alone.
#if !defined(__AVX2__) || defined(__FMA__)
#error "isa/lane_avx2.h needs a translation unit compiled with -mavx2 and without -mfma (name it *_avx2.cpp)"
#endif

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "isa/lane_sets.h"

namespace kestrix::avx2 {

#define KX_X86_LANE_NAMESPACE_OPEN
#include "isa/lane_x86_128.h"
#include "isa/lane_x86_256.h"
#undef KX_X86_LANE_NAMESPACE_OPEN

struct Lanes {
  using F32x4 = avx2::F32x4;
  using I32x4 = avx2::I32x4;
  using I16x8 = avx2::I16x8;
  using I8x16 = avx2::I8x16;
  using F32x8 = avx2::F32x8;
  using I32x8 = avx2::I32x8;
  using I16x16 = avx2::I16x16;
  static constexpr const char* kName = "avx2";
};

}  // namespace kestrix::avx2
