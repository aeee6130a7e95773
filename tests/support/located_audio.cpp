#include "support/located_audio.h"

#include <cstdint>
#include <utility>

#include "movie/qtmovie/movie_layout.h"
#include "support/located_samples.h"

namespace kestrix::test {
namespace {

// The sample frames the movie's duration covers, as a 32-bit count: the
// duration is a signed 32-bit field, widened.
uint64_t MovieDurationCap(const MovieFile& file, uint32_t audioScale, uint32_t videoScale) {
  if (videoScale == 0) return 0;
  const auto duration = static_cast<int32_t>(HeaderDuration(file, file.Get("moov/mvhd")));
  const auto widened = static_cast<uint64_t>(int64_t{duration});
  return static_cast<uint32_t>(uint64_t{audioScale} * widened / videoScale);
}

}  // namespace

LocatedAudio LocateAudio(const MovieFile& file) {
  const size_t sound = TrackWithHandler(file, "soun");
  const size_t video = TrackWithHandler(file, "vide");
  LocatedSamples samples =
      LocateTrackSamples(file, sound, MovieDurationCap(file, MediaTimeScale(file, sound), MediaTimeScale(file, video)));
  return {samples.count, samples.sampleBytes, std::move(samples.bytes)};
}

}  // namespace kestrix::test
