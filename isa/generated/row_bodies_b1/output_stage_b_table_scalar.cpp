/*
 * Instantiates the table accessor for the scalar lanes without compiling any body.
 */
#include "isa/generated/row_bodies_b1/output_stage_b_table_impl.h"
#include "isa/lane_scalar.h"

namespace kestrix {
template const OutputStageBTable& OutputStageBBodies<scalar::Lanes>();
}
