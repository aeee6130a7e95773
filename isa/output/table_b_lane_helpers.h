#pragma once
// Lane shuffles shared by the table-B input stages and bodies, written with
// the common lane-set operations so both builds give the same bits. Include
// only after the lane set of the translation unit.
#include <cstdint>

#include "isa/output/output_inline.h"

// Small glue of the vector builds is forced inline; the scalar reference and
// the sanitizer builds leave it to the compiler.
#define KX_TABLE_B_INLINE KX_OUTPUT_INLINE

namespace kestrix::table_b {

template <class Lanes>
struct Helpers {
  using F = typename Lanes::F32x4;
  using I32 = typename Lanes::I32x4;
  using I16 = typename Lanes::I16x8;
  using I8 = typename Lanes::I8x16;

  // Eight u16 samples at `p`, split into the even (0, 2, 4, 6) and odd
  // (1, 3, 5, 7) elements, each widened without sign and converted (exact).
  KX_TABLE_B_INLINE static void LoadSplitU16(const std::uint16_t* p, F& even, F& odd) {
    const I32 v = BitCast<I32>(I16::Load(reinterpret_cast<const std::int16_t*>(p)));
    even = ConvertToFloat(And(v, I32::Splat(0xFFFF)));
    odd = ConvertToFloat(ShiftRightLogical<16>(v));
  }

  // Eight i16 samples at `p`: elements 0..3 and 1..4, widened with sign.
  KX_TABLE_B_INLINE static void LoadPairI16(const std::int16_t* p, F& first, F& second) {
    const I16 v = I16::Load(p);
    first = ConvertToFloat(ExtendLowToInt32(v));
    second = ConvertToFloat(ExtendLowToInt32(ShiftBytesRight<2>(v)));
  }
};

}  // namespace kestrix::table_b
