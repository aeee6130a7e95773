// The entry of the VektaneAVX and VektaneAVX2 libraries: the services object
// of the lane set this unit is compiled for (-mavx or -mavx2), over the
// kernels of that build. Each library compiles this file once.
#include "isa/build_lanes.h"
#include "isa/lane_set_services.h"

#if defined(__AVX2__)
#define KX_VEKTANE_INSTRUCTION_SET kInstructionSetAVX2
#define KX_VEKTANE_NAME "AVX2"
#elif defined(__AVX__)
#define KX_VEKTANE_INSTRUCTION_SET kInstructionSetAVX
#define KX_VEKTANE_NAME "AVX"
#else
#error "the Vektane libraries are built with -mavx or -mavx2"
#endif

namespace kestrix {
KX_SIMD_BUILD(VektaneBuild, KX_LANE_NAMESPACE, KX_VEKTANE_INSTRUCTION_SET, KX_VEKTANE_NAME)
}

// The library's only export (see vektane.map): the process-lifetime object.
extern "C" [[gnu::visibility("default")]] kestrix::SimdServices* GetVektane() {
  return &kestrix::LaneSetServices<kestrix::VektaneBuild>::Instance();
}
