/*
 * Lays out the addresses of all table-A bodies of a lane set as a braced initialiser, sixteen rows
 * of nine. A caller finds a row through OutputStageAKeyIndex, not by the raw key: key 18 gives 2 |
 * 8, row 10. Each entry named here needs an explicit instantiation in some unit, or the link
 * fails.
 */
#pragma once
// The [key index][column] table of table-A bodies for one lane set, built
// from declarations only: the members live in the instantiation files.
#include "isa/output/output_stage_a.h"

// Position is the column number, so entry 5 must be the RGBU16Planar body. All bodies share one
// signature, so a swapped pair would still compile.
#define KX_OUTPUT_STAGE_A_ROW(L, K)                                                                   \
  {                                                                                                   \
    &OutputStageA<L, 0, K>, &OutputStageA<L, 1, K>, &OutputStageA<L, 2, K>, &OutputStageA<L, 3, K>,   \
        &OutputStageA<L, 4, K>, &OutputStageA<L, 5, K>, &OutputStageA<L, 6, K>, &OutputStageA<L, 7, K>, \
        &OutputStageA<L, 8, K>                                                                        \
  }
// Rows in key-index order: key = OutputStageAKeyOfIndex(row).
#define KX_OUTPUT_STAGE_A_TABLE(L)                                                                       \
  {                                                                                                      \
    KX_OUTPUT_STAGE_A_ROW(L, 0), KX_OUTPUT_STAGE_A_ROW(L, 1), KX_OUTPUT_STAGE_A_ROW(L, 2),               \
        KX_OUTPUT_STAGE_A_ROW(L, 3), KX_OUTPUT_STAGE_A_ROW(L, 8), KX_OUTPUT_STAGE_A_ROW(L, 9),           \
        KX_OUTPUT_STAGE_A_ROW(L, 10), KX_OUTPUT_STAGE_A_ROW(L, 11), KX_OUTPUT_STAGE_A_ROW(L, 16),        \
        KX_OUTPUT_STAGE_A_ROW(L, 17), KX_OUTPUT_STAGE_A_ROW(L, 18), KX_OUTPUT_STAGE_A_ROW(L, 19),        \
        KX_OUTPUT_STAGE_A_ROW(L, 24), KX_OUTPUT_STAGE_A_ROW(L, 25), KX_OUTPUT_STAGE_A_ROW(L, 26),        \
        KX_OUTPUT_STAGE_A_ROW(L, 27)                                                                     \
  }
