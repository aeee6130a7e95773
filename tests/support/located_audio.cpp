#include "support/located_audio.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "movie/qtmovie/movie_layout.h"
#include "support/chunk_extents.h"

namespace kestrix::test {
namespace {

using HVNQTMovie::FourCC;

std::string TrackPath(size_t track) { return "moov/trak[" + std::to_string(track) + "]"; }

size_t TrackWithHandler(const MovieFile& file, const char (&handler)[5]) {
  for (size_t track = 0; file.Find(TrackPath(track)); ++track) {
    if (file.PayloadU32(file.Get(TrackPath(track) + "/mdia/hdlr"), 8) == FourCC(handler)) return track;
  }
  throw std::runtime_error(std::string("no track with the handler ") + handler);
}

// "mvhd" and "mdhd" share their layout: version 1 widens the times and the
// duration to 64 bits.
bool WideHeader(const MovieFile& file, const AtomNode& header) { return file.PayloadU32(header, 0) >> 24 == 1; }

uint32_t HeaderTimeScale(const MovieFile& file, const AtomNode& header) {
  return file.PayloadU32(header, WideHeader(file, header) ? 20 : HVNQTMovie::mvhd::kTimeScale);
}

// The low 32 bits of the duration.
uint32_t HeaderDuration(const MovieFile& file, const AtomNode& header) {
  return file.PayloadU32(header, WideHeader(file, header) ? 28 : HVNQTMovie::mvhd::kDuration);
}

uint32_t MediaTimeScale(const MovieFile& file, size_t track) {
  return HeaderTimeScale(file, file.Get(TrackPath(track) + "/mdia/mdhd"));
}

uint64_t TimeToSampleTotal(const MovieFile& file, const std::string& stbl) {
  const AtomNode& stts = file.Get(stbl + "/stts");
  uint64_t total = 0;
  for (uint32_t entry = 0, entries = file.PayloadU32(stts, 4); entry < entries; ++entry) {
    total += file.PayloadU32(stts, 8 + 8 * uint64_t{entry});
  }
  return total;
}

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
  const std::string stbl = TrackPath(sound) + "/mdia/minf/stbl";
  const uint64_t counted = std::min(TimeToSampleTotal(file, stbl), uint64_t{file.PayloadU32(file.Get(stbl + "/stsz"), 8)});
  const uint64_t limit = std::min(counted, MovieDurationCap(file, MediaTimeScale(file, sound), MediaTimeScale(file, video)));
  const TrackChunks tables = ChunksOfTrack(file, sound);

  LocatedAudio audio;
  audio.frameBytes = tables.frameBytes;
  if (audio.frameBytes == 0) return audio;
  const std::vector<uint8_t>& bytes = file.Bytes();
  for (const ChunkExtent& chunk : tables.chunks) {
    if (audio.frames == limit) break;
    if (chunk.descriptionId != tables.dataReference) break;
    // Only the sample frames counted need to lie in the file.
    const uint64_t take = std::min(chunk.samples, limit - audio.frames);
    if (chunk.offset > bytes.size() || take > (bytes.size() - chunk.offset) / audio.frameBytes) break;
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(chunk.offset);
    audio.bytes.insert(audio.bytes.end(), begin, begin + static_cast<std::ptrdiff_t>(take * audio.frameBytes));
    audio.frames += take;
  }
  return audio;
}

}  // namespace kestrix::test
