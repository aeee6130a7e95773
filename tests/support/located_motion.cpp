/*
 * Finds the metadata track that carries a motion kind's key and converts its stored samples to
 * floats, three per sample. A missing track or one that locates no samples gives an empty result;
 * a sample of an unexpected size throws.
 */
#include "support/located_motion.h"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "movie/qtmovie/movie_layout.h"
#include "support/located_samples.h"

namespace kestrix::test {
namespace {

constexpr uint64_t kHeaderBytes = 8;
constexpr uint64_t kFloats = 3;

float BigEndianFloat(const uint8_t* at) {
  const uint32_t bits = uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
  float value = 0;
  // Copying the bits avoids the aliasing rules a pointer cast would break.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

std::optional<size_t> MotionTrackOf(const MovieFile& file, uint32_t kind) {
  const std::string key = kind == 0 ? "mogy" : "moac";
  for (size_t track = 0; file.Find(TrackPath(track)); ++track) {
    if (file.Find(TrackPath(track) + "/mdia/minf/stbl/stsd/mebx/keys/" + key)) return track;
  }
  return std::nullopt;
}

LocatedMotion LocateMotion(const MovieFile& file, uint32_t kind) {
  LocatedMotion motion;
  const std::optional<size_t> track = MotionTrackOf(file, kind);
  if (!track) return motion;
  const LocatedSamples located = LocateTrackSamples(file, *track);
  if (located.count == 0) return motion;
  // 8 header bytes and three 4-byte floats make 20. The check follows the empty case, where the
  // size can still be 0.
  if (located.sampleBytes != kHeaderBytes + 4 * kFloats) throw std::runtime_error("a motion sample of another size");
  motion.samples = located.count;
  for (uint64_t sample = 0; sample < located.count; ++sample) {
    const uint8_t* stored = located.bytes.data() + sample * located.sampleBytes + kHeaderBytes;
    for (uint64_t axis = 0; axis < kFloats; ++axis) motion.values.push_back(BigEndianFloat(stored + 4 * axis));
  }
  return motion;
}

}  // namespace kestrix::test
