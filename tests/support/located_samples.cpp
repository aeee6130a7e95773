#include "support/located_samples.h"

#include <algorithm>
#include <stdexcept>

#include "movie/qtmovie/movie_layout.h"
#include "support/chunk_extents.h"

namespace kestrix::test {
namespace {

using HVNQTMovie::FourCC;

uint64_t TimeToSampleTotal(const MovieFile& file, const std::string& stbl) {
  const AtomNode& stts = file.Get(stbl + "/stts");
  uint64_t total = 0;
  for (uint32_t entry = 0, entries = file.PayloadU32(stts, 4); entry < entries; ++entry) {
    total += file.PayloadU32(stts, 8 + 8 * uint64_t{entry});
  }
  return total;
}

}  // namespace

std::string TrackPath(size_t track) { return "moov/trak[" + std::to_string(track) + "]"; }

size_t TrackWithHandler(const MovieFile& file, const char (&handler)[5]) {
  for (size_t track = 0; file.Find(TrackPath(track)); ++track) {
    if (file.PayloadU32(file.Get(TrackPath(track) + "/mdia/hdlr"), 8) == FourCC(handler)) return track;
  }
  throw std::runtime_error(std::string("no track with the handler ") + handler);
}

uint32_t MediaTimeScale(const MovieFile& file, size_t track) {
  return file.PayloadU32(file.Get(TrackPath(track) + "/mdia/mdhd"), HVNQTMovie::mdhd::kTimeScale);
}

uint64_t CountedSamples(const MovieFile& file, size_t track) {
  const std::string stbl = TrackPath(track) + "/mdia/minf/stbl";
  return std::min(TimeToSampleTotal(file, stbl), uint64_t{file.PayloadU32(file.Get(stbl + "/stsz"), 8)});
}

LocatedSamples LocateTrackSamples(const MovieFile& file, size_t track, uint64_t limit) {
  limit = std::min(limit, CountedSamples(file, track));
  LocatedSamples located;
  const std::vector<uint8_t>& bytes = file.Bytes();
  for (const ChunkExtent& chunk : ChunkExtents(file)) {
    if (chunk.track != track || chunk.samples == 0) continue;
    // A track has one sample entry: a chunk said to use another is not the track's.
    if (chunk.descriptionId != 1) break;
    if (chunk.offset > bytes.size() || chunk.size > bytes.size() - chunk.offset) break;
    located.sampleBytes = chunk.size / chunk.samples;
    const uint64_t take = std::min(chunk.samples, limit - located.count);
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(chunk.offset);
    located.bytes.insert(located.bytes.end(), begin, begin + static_cast<std::ptrdiff_t>(take * located.sampleBytes));
    located.count += take;
    if (located.count == limit) break;
  }
  return located;
}

}  // namespace kestrix::test
