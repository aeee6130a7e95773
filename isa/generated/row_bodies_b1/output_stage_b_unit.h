#pragma once
// One build unit of table-B bodies: the members kOutputStageBBodiesPerUnit
// x Unit .. + kOutputStageBBodiesPerUnit - 1 of a group, instantiated for the
// lane set of the including file and entered into the table.
#include <utility>

#include "isa/generated/row_bodies_b1/output_stage_b_impl.h"
#include "isa/generated/row_bodies_b1/output_stage_b_members.h"
#include "isa/generated/row_bodies_b1/output_stage_b_units.h"

namespace kestrix {

template <class Lanes, int kGroup, int kUnit>
void FillOutputStageBUnit(OutputStageBTable& table) {
  constexpr int kFirst = kUnit * kOutputStageBBodiesPerUnit;
  constexpr int kRemaining = OutputStageBGroupSize(kGroup) - kFirst;
  constexpr int kCount = kRemaining < kOutputStageBBodiesPerUnit ? kRemaining : kOutputStageBBodiesPerUnit;
  static_assert(kCount > 0, "no such unit in this group");
  [&]<int... I>(std::integer_sequence<int, I...>) {
    ((table[OutputStageBKeyIndex(kOutputStageBMembers[OutputStageBMemberOfGroup(kGroup, kFirst + I)].key)]
           [kOutputStageBMembers[OutputStageBMemberOfGroup(kGroup, kFirst + I)].column] =
               &OutputStageB<Lanes, kOutputStageBMembers[OutputStageBMemberOfGroup(kGroup, kFirst + I)].key,
                             kOutputStageBMembers[OutputStageBMemberOfGroup(kGroup, kFirst + I)].column>),
     ...);
  }(std::make_integer_sequence<int, kCount>{});
}

}  // namespace kestrix

#define KX_OUTPUT_STAGE_B_UNIT(Lanes, group, unit) \
  template void FillOutputStageBUnit<Lanes, group, unit>(OutputStageBTable&);
