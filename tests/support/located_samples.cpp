/*
 * Reads sample counts, time scales and durations straight from a movie's atoms and copies out the
 * bytes its chunk tables point to. LocateTrackSamples first lowers the caller's limit to the
 * counted samples, then walks the chunks in table order until the limit, a foreign sample
 * description or the end of the file stops it.
 */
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
  // The entry count is at payload offset 4; entries of 8 bytes start at 8, each with its sample
  // count first.
  for (uint32_t entry = 0, entries = file.PayloadU32(stts, 4); entry < entries; ++entry) {
    total += file.PayloadU32(stts, 8 + 8 * uint64_t{entry});
  }
  return total;
}

// "mvhd" and "mdhd" share their layout: version 1 widens the times and the
// duration to 64 bits.
bool WideHeader(const MovieFile& file, const AtomNode& header) { return file.PayloadU32(header, 0) >> 24 == 1; }

}  // namespace

std::string TrackPath(size_t track) { return "moov/trak[" + std::to_string(track) + "]"; }

size_t TrackWithHandler(const MovieFile& file, const char (&handler)[5]) {
  for (size_t track = 0; file.Find(TrackPath(track)); ++track) {
    if (file.PayloadU32(file.Get(TrackPath(track) + "/mdia/hdlr"), 8) == FourCC(handler)) return track;
  }
  throw std::runtime_error(std::string("no track with the handler ") + handler);
}

uint32_t MediaTimeScale(const MovieFile& file, size_t track) {
  const AtomNode& mdhd = file.Get(TrackPath(track) + "/mdia/mdhd");
  return file.PayloadU32(mdhd, WideHeader(file, mdhd) ? 20 : HVNQTMovie::mdhd::kTimeScale);
}

uint32_t HeaderDuration(const MovieFile& file, const AtomNode& header) {
  // In version 1 the 64-bit duration starts at offset 24, so 28 is its low half.
  return file.PayloadU32(header, WideHeader(file, header) ? 28 : HVNQTMovie::mvhd::kDuration);
}

uint64_t CountedSamples(const MovieFile& file, size_t track) {
  const std::string stbl = TrackPath(track) + "/mdia/minf/stbl";
  return std::min(TimeToSampleTotal(file, stbl), uint64_t{file.PayloadU32(file.Get(stbl + "/stsz"), 8)});
}

LocatedSamples LocateTrackSamples(const MovieFile& file, size_t track, uint64_t limit) {
  limit = std::min(limit, CountedSamples(file, track));
  const TrackChunks tables = ChunksOfTrack(file, track);
  LocatedSamples located;
  const std::vector<uint8_t>& bytes = file.Bytes();
  for (const ChunkExtent& chunk : tables.chunks) {
    if (located.count == limit) break;
    // An empty chunk would divide by zero below.
    if (chunk.samples == 0) continue;
    located.sampleBytes = chunk.size / chunk.samples;
    if (chunk.descriptionId != tables.dataReference) break;
    // Only the samples counted need to lie in the file.
    const uint64_t take = std::min(chunk.samples, limit - located.count);
    // A chunk of 10 samples in 80 bytes with 4 still wanted gives 4 x 8 = 32 bytes.
    const uint64_t size = take == chunk.samples ? chunk.size : take * located.sampleBytes;
    // Testing the offset first keeps the subtraction from wrapping, and no sum of offset and size
    // is formed that could overflow.
    if (chunk.offset > bytes.size() || size > bytes.size() - chunk.offset) break;
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(chunk.offset);
    located.bytes.insert(located.bytes.end(), begin, begin + static_cast<std::ptrdiff_t>(size));
    located.count += take;
  }
  return located;
}

}  // namespace kestrix::test
