#pragma once
// Explicit instantiations of the table-A bodies: KX_OUTPUT_STAGE_A_KEY(L, K)
// instantiates the nine formats of key K for lane set L. Used by the
// instantiation files only.
#include "isa/output/output_stage_a_impl.h"

#define KX_OUTPUT_STAGE_A_MEMBER(L, C, K)                                                             \
  template void OutputStageA<L, C, K>(const OutputStageAContext*, std::uint8_t*, const std::uint16_t*, \
                                      const std::int16_t*, const std::int16_t*);
#define KX_OUTPUT_STAGE_A_KEY(L, K)      \
  KX_OUTPUT_STAGE_A_MEMBER(L, 0, K)      \
  KX_OUTPUT_STAGE_A_MEMBER(L, 1, K)      \
  KX_OUTPUT_STAGE_A_MEMBER(L, 2, K)      \
  KX_OUTPUT_STAGE_A_MEMBER(L, 3, K)      \
  KX_OUTPUT_STAGE_A_MEMBER(L, 4, K)      \
  KX_OUTPUT_STAGE_A_MEMBER(L, 5, K)      \
  KX_OUTPUT_STAGE_A_MEMBER(L, 6, K)      \
  KX_OUTPUT_STAGE_A_MEMBER(L, 7, K)      \
  KX_OUTPUT_STAGE_A_MEMBER(L, 8, K)
