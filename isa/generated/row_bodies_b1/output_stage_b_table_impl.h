#pragma once
// Assembles a lane set's table from all build units of all groups.
#include <utility>

#include "isa/generated/row_bodies_b1/output_stage_b_members.h"
#include "isa/generated/row_bodies_b1/output_stage_b_units.h"

namespace kestrix {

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
    [&]<int... G>(std::integer_sequence<int, G...>) {
      (FillOutputStageBGroup<Lanes, G + 1>(t), ...);
    }(std::make_integer_sequence<int, kOutputStageBGroups>{});
    return t;
  }();
  return table;
}

}  // namespace kestrix
