#pragma once
// The lane sets that kernel templates are instantiated with. Each set is a
// struct naming four 128-bit vector types (F32x4, I32x4, I16x8, I8x16) and
// two eight-lane types (F32x8, I32x8) with the same operations; kernels are
// written once against that interface, and those that work on eight samples
// at once use the eight-lane types, one register under AVX and AVX2, two under
// SSE 4.1, the same bits everywhere.
//
// - scalar::Lanes (isa/lane_scalar.h): plain C++ arrays with the exact
//   results of the SSE instructions; the reference every build must match.
// - sse41::Lanes (isa/lane_sse41.h): SSE 4.1 intrinsics, F32x8 and I32x8
//   as register pairs (isa/lane_pair_256.h); complete only in translation
//   units compiled for SSE 4.1 (files ending in _sse41.cpp).
// - avx::Lanes, avx2::Lanes (isa/lane_avx.h, isa/lane_avx2.h): the same
//   128-bit operations VEX-encoded, F32x8 and I32x8 in 256-bit registers,
//   in files ending in _avx.cpp / _avx2.cpp that only the
//   VektaneAVX / VektaneAVX2 libraries contain.
//
// Both sets offer exact division and no reciprocal estimate: where a result
// may come from either, kernels divide, so every build (the AVX and AVX2
// ones included) gives the same bits. Writing a kernel: make it a template
// over the lane set, put the template in a header included only by
// per-build files (name_scalar.cpp, name_sse41.cpp) that explicitly
// instantiate it, and wrap any helper that does not depend on the lane set
// in `inline namespace KX_BUILD_NAMESPACE` (isa/build_namespace.h). A
// name_sse41.cpp file names its lane set KX_LANES and its namespace
// KX_LANE_NAMESPACE (isa/build_lanes.h): the build compiles it for AVX and
// AVX2 too, as generated twins name_avx.cpp and name_avx2.cpp.
//
// Only forward declarations live here, so baseline code can name the
// instantiations that the per-instruction-set files provide.

namespace kestrix {
namespace scalar {
struct Lanes;
}
namespace sse41 {
struct Lanes;
}
namespace avx {
struct Lanes;
}
namespace avx2 {
struct Lanes;
}
}  // namespace kestrix

// Declares the same names in the namespace of every lane set (scalar, sse41,
// avx, avx2), for what each set's per-build files define; DECLARATIONS is an
// object-like macro. Use it inside namespace kestrix.
#define KX_DECLARE_FOR_EACH_LANE_SET(DECLARATIONS) \
  namespace scalar {                               \
  DECLARATIONS                                     \
  }                                                \
  namespace sse41 {                                \
  DECLARATIONS                                     \
  }                                                \
  namespace avx {                                  \
  DECLARATIONS                                     \
  }                                                \
  namespace avx2 {                                 \
  DECLARATIONS                                     \
  }
