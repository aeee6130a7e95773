#pragma once
// The build units of the table-B bodies: each fills its part of a lane
// set's table. Defined by isa/generated/row_bodies_b<group>/ files.
#include "isa/generated/row_bodies_b1/output_stage_b.h"

namespace kestrix {

template <class Lanes, int kGroup, int kUnit>
void FillOutputStageBUnit(OutputStageBTable& table);

}  // namespace kestrix
