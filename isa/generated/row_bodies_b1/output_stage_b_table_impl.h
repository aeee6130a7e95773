/*
 * The first call of the accessor for a lane set walks groups, then units within each group, and
 * every unit writes its own function pointers into one shared table. Only declarations of the unit
 * fillers are visible here, so a unit without an explicit instantiation elsewhere shows up as a
 * link error.
 */
#pragma once
// Assembles a lane set's table from all build units of all groups.
#include <utility>

#include "isa/generated/row_bodies_b1/output_stage_b_members.h"
#include "isa/generated/row_bodies_b1/output_stage_b_units.h"
#include "isa/kernel_selection.h"

namespace kestrix {

static_assert(output_stage_b_flags::kHighlightRecovery == kRowKernelHighlightRecovery &&
              output_stage_b_flags::kSaturation == kRowKernelSaturation && output_stage_b_flags::kFlip == kRowKernelFlip &&
              output_stage_b_flags::kLut3D == kRowKernelLut3D && output_stage_b_flags::kSatComp == kRowKernelSatComp &&
              output_stage_b_flags::kChromaBlend == kRowKernelChromaBlend &&
              output_stage_b_flags::kScaled == kRowKernelScaled,
              "the bodies' flag bits are the row kernels'");
static_assert(kOutputStageBColumns == static_cast<int>(kResourceFormatColumns));

template <class Lanes, int kGroup>
void FillOutputStageBGroup(OutputStageBTable& table) {
  [&]<int... U>(std::integer_sequence<int, U...>) {
    (FillOutputStageBUnit<Lanes, kGroup, U>(table), ...);
  }(std::make_integer_sequence<int, OutputStageBUnitsOfGroup(kGroup)>{});
}

template <class Lanes>
const OutputStageBTable& OutputStageBBodies() {
  static const OutputStageBTable table = [] {
    OutputStageBTable t{};
    // Groups count from 1, units from 0: G = 2 fills group 3, whose third unit is <Lanes, 3, 2>.
    [&]<int... G>(std::integer_sequence<int, G...>) {
      (FillOutputStageBGroup<Lanes, G + 1>(t), ...);
    }(std::make_integer_sequence<int, kOutputStageBGroups>{});
    return t;
  }();
  // Built once, even under concurrent first calls; the reference stays valid until static
  // destruction.
  return table;
}

}  // namespace kestrix
