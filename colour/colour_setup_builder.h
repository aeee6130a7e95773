#pragma once
#include "api/frame_state.h"
#include "colour/colour_setup.h"

namespace kestrix {

// Fills `out` in place for `key`. False when the camera, its ISO data, the
// colour matrix or the curve cannot be resolved; the record is then partly
// written and must not be used.
bool BuildColourSetup(ColourSetup& out, const ColourSetupKey& key);

}  // namespace kestrix
