#pragma once
// The vector lane set of the translation unit being compiled, chosen by its
// code-generation flags. Per-build kernel files (name_sse41.cpp) are written
// once against KX_LANES and KX_LANE_NAMESPACE; the build compiles each of
// them three times: as itself with -msse4.1 into the library, and as the
// generated twins name_avx.cpp (-mavx) and name_avx2.cpp (-mavx2) into the
// VektaneAVX and VektaneAVX2 libraries.
#if defined(__AVX2__)
#include "isa/lane_avx2.h"
#define KX_LANE_NAMESPACE avx2
#elif defined(__AVX__)
#include "isa/lane_avx.h"
#define KX_LANE_NAMESPACE avx
#else
#include "isa/lane_sse41.h"
#define KX_LANE_NAMESPACE sse41
#endif

// The lane set as a type, usable in any namespace.
#define KX_LANES ::kestrix::KX_LANE_NAMESPACE::Lanes
