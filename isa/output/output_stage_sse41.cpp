// The vector builds of the colour output stage's shared pieces: samplers,
// highlight recovery, the saturation step, the table-A front end, the
// writers and the chroma interpolation.
#include "isa/build_lanes.h"
#include "isa/output/chroma_interp_impl.h"
#include "isa/output/pixel_writers_impl.h"

namespace kestrix {

// Explicit instantiation emits the members of these templates here, so units that see only their
// declarations can link against them. The lane set is whatever KX_LANES names, which ties the
// emitted symbols to the build being compiled.
template struct HighlightRecovery<KX_LANES>;
template struct Lut1D<KX_LANES>;
template struct Lut3D<KX_LANES>;
template struct SaturationStep<KX_LANES>;
template struct ChromaInterp<KX_LANES>;
// The list macro receives the member macro as an argument and applies it for this lane set, so the
// set of instantiated stages is kept in the list, not here. The front ends that follow cover just
// the keys without the Curve and Lut3D bits.
KX_LUT_STAGES_8(KX_LUT_STAGES_8_MEMBER, KX_LANES)

#define KX_FRONT_END(K)                                                                                \
  template void ColourFrontEndA<KX_LANES, K>(Rgb4*, const OutputStageAContext*, const std::uint16_t*, \
                                               const std::int16_t*, const std::int16_t*);
KX_FRONT_END(0)
KX_FRONT_END(1)
KX_FRONT_END(16)
KX_FRONT_END(17)
#undef KX_FRONT_END

#define KX_WRITERS(C)                                                                                     \
  template void WritePixels8<KX_LANES, C>(std::uint8_t*, std::uint32_t, const Float4*,                   \
                                            const OutputTableElement<KX_LANES, C>*, const Rgb4*, const Rgb4*);            \
  template void WriteNormalized8<KX_LANES, C>(std::uint8_t*, std::uint32_t, const Rgb4*, const Rgb4*);
KX_WRITERS(kColumnRGBAU8)
KX_WRITERS(kColumnBGRAU8)
KX_WRITERS(kColumnRGBU16)
KX_WRITERS(kColumnRGBAU16)
KX_WRITERS(kColumnBGRAU16)
KX_WRITERS(kColumnRGBU16Planar)
KX_WRITERS(kColumnRGBF32)
KX_WRITERS(kColumnRGBF32Planar)
KX_WRITERS(kColumnBGRAF32)
#undef KX_WRITERS

}  // namespace kestrix
