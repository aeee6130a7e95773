#pragma once
// The lane sets that kernel templates are instantiated with. Each set is a
// struct naming four 128-bit vector types (F32x4, I32x4, I16x8, I8x16) with
// the same operations; kernels are written once against that interface.
//
// - scalar::Lanes (isa/lane_scalar.h): plain C++ arrays with the exact
//   results of the SSE instructions; the reference every build must match.
// - sse41::Lanes (isa/lane_sse41.h): SSE 4.1 intrinsics; complete only in
//   translation units compiled for SSE 4.1 (files ending in _sse41.cpp).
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
}  // namespace kestrix
