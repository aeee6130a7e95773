/*
 * Turns eight samples from each of three input planes into eight finished pixels, with every
 * choice of step made at compile time from Column and Key. OutputStageA loads and widens the
 * samples, and FrontEndA leaves three colour channels in c. Keys without the Curve and Lut3D bits
 * go straight to the table writer; the others rework c in place through LutPath before the
 * normalised store.
 */
#pragma once
// Body of OutputStageA<Lanes, Column, Key>; included only by the files that
// instantiate the members (output_stage_a_*_{scalar,sse41}.cpp).
#include <cstdint>

#include "isa/output/colour_stages_impl.h"
#include "isa/output/output_stage_a.h"
#include "isa/output/pixel_writers_impl.h"
#include "jobs/frame_processing_constants.h"

namespace kestrix {
namespace output_detail {

// The LUT path of one half: output table as floats, saturation step,
// post 3D LUT.
template <class L, int Column, int Key>
KX_OUTPUT_INLINE void LutPath(F32<L> (&c)[3], const OutputStageAContext& context) {
  const F32<L> scale = LoadSplat<L>(*context.outputScale);
  // The context holds the address of the frame's table pointer, so one dereference yields the
  // table itself.
  const float* table = *context.outputTableF32;
  KX_UNROLL for (int k = 0; k < 3; ++k) {
    if constexpr (IsFloatColumn(Column)) {
      c[k] = SampleLinear<L>(c[k], scale, table);
    } else {
      c[k] = SampleNearest<L>(c[k], scale, table);
    }
  }
  // This works on values already read from the output table and must finish before the lattice
  // lookup: key 10 runs both steps in that order, key 2 stops here and key 8 skips this one.
  if constexpr ((Key & kBodyKeyCurve) != 0) {
    ApplySaturationStep<L>(c, F32<L>::Splat(context.constants->desaturation));
  }
  if constexpr ((Key & kBodyKeyLut3D) != 0) {
    SampleTetrahedralLanes<L>(c, *context.lut3d, *context.lut3dSize, LoadSplat<L>(*context.lut3dMaxIndex));
  }
}

template <int Column, int Key>
struct LutPathStep {
  // Held by reference, which is enough because the step is a temporary used only within the
  // ByRegisterWidth call.
  const OutputStageAContext& context;
  template <class V>
  KX_OUTPUT_INLINE void operator()(F32<V> (&c)[3]) const {
    LutPath<V, Column, Key>(c, context);
  }
};

}  // namespace output_detail

template <class Lanes, int Column, int Key>
void OutputStageA(const OutputStageAContext* context, std::uint8_t* out, const std::uint16_t* plane0,
                  const std::int16_t* diffA, const std::int16_t* diffB) {
  static_assert(IsValidOutputColumn(Column));
  // Rejects stray bits at compile time: key 4 fails, since 4 lies outside the mask 27.
  static_assert((Key & ~kBodyKeyMask) == 0);
  using I16 = typename Lanes::I16x8;
  using W = output_detail::Eight<Lanes>;
  // The signed load only moves bits; zero extension then keeps a sample of 65535 as 65535, while
  // the differences below are sign-extended so that 0xFFFF stays -1.
  const I16 samples0 = I16::Load(reinterpret_cast<const std::int16_t*>(plane0));
  const I16 samplesA = I16::Load(diffA), samplesB = I16::Load(diffB);
  output_detail::F32<W> c[3];
  output_detail::FrontEndA<W, Key>(c, *context, ExtendToUint32(samples0), ExtendToInt32(samplesA),
                                   ExtendToInt32(samplesB));
  // True for keys 0, 1, 16 and 17 only.
  if constexpr ((Key & (kBodyKeyCurve | kBodyKeyLut3D)) == 0) {
    output_detail::WriteTable8<Lanes, Column>(out, *context->planeSize,
                                              output_detail::LoadSplat<W>(*context->outputScale),
                                              DirectOutputTable<Lanes, Column>(*context), c);
  } else {
    output_detail::ByRegisterWidth<Lanes>(c, output_detail::LutPathStep<Column, Key>{*context});
    output_detail::StoreNormalized8<Lanes, Column>(out, *context->planeSize, c);
  }
}

}  // namespace kestrix
