#pragma once
// The motion samples a clip's tables locate inside its file, worked out from
// the file's atoms alone (support/located_samples.h), without the library's
// reader: the expectation of the tests of what a clip announces of its motion
// data and what its reads deliver. Motion tracks have no cap by the movie's
// duration.
#include <cstdint>
#include <optional>
#include <vector>

#include "support/atom_walker.h"

namespace kestrix::test {

struct LocatedMotion {
  uint64_t samples = 0;
  std::vector<float> values;  // 3 per sample, the stored big-endian floats after each sample's 8-byte header
};

// The index of the motion kind's track: the one whose timed-metadata entry
// has the kind's key ("mogy" or "moac"); none without one.
std::optional<size_t> MotionTrackOf(const MovieFile& file, uint32_t kind);

// Kind 0 gyroscope, 1 accelerometer; a clip without the kind's track locates
// none. Throws std::runtime_error when a table is missing or a stored
// sample is not of the motion sample's size.
LocatedMotion LocateMotion(const MovieFile& file, uint32_t kind);

}  // namespace kestrix::test
