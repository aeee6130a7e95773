#pragma once
// The AVX lane set: the 128-bit operations of isa/lane_sse41.h, VEX-encoded,
// plus the 256-bit types F32x8 and I32x8. Include it only from files ending
// in _avx.cpp, which the build compiles with -mavx (never -mavx2 or -mfma)
// into the VektaneAVX library alone.
#if !defined(__AVX__) || defined(__AVX2__) || defined(__FMA__)
#error "isa/lane_avx.h needs a translation unit compiled with -mavx and nothing wider (name it *_avx.cpp)"
#endif

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "isa/lane_sets.h"

namespace kestrix::avx {

#define KX_X86_LANE_NAMESPACE_OPEN
#include "isa/lane_x86_128.h"
#include "isa/lane_x86_256.h"
#undef KX_X86_LANE_NAMESPACE_OPEN

struct Lanes {
  using F32x4 = avx::F32x4;
  using I32x4 = avx::I32x4;
  using I16x8 = avx::I16x8;
  using I8x16 = avx::I8x16;
  using F32x8 = avx::F32x8;
  using I32x8 = avx::I32x8;
  using I16x16 = avx::I16x16;
  static constexpr const char* kName = "avx";
};

}  // namespace kestrix::avx
