#pragma once
// Where the chunks of every track of a movie file lie, worked out from the
// sample tables and sample entries alone, without the library's reader, so
// that checks of written files do not share the reader's faults.
//
// Sound samples are sized as the reader sizes them: one sample frame each, of
// channels × bits / 8 bytes, whatever "stsz" says, and only when the sound
// entry's own frame size (version 1) or packet fields (version 2, one frame a
// packet) agree; an entry that disagrees gives no size.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/atom_walker.h"

namespace kestrix::test {

struct ChunkExtent {
  size_t track = 0;
  uint64_t offset = 0;
  uint64_t size = 0;  // saturated at 2^64 - 1
  uint64_t samples = 0;
  uint32_t descriptionId = 0;  // the sample entry "stsc" gives the chunk
};

// The bytes of one sample frame as the reader takes them from the sound entry
// of "stsd"; 0 when the entry's fields disagree or give no whole bytes.
uint64_t SoundFrameBytes(const MovieFile& file, const AtomNode& stsd);

// The tables of one track as far as they place its samples.
struct TrackChunks {
  size_t track = 0;
  bool sound = false;
  uint64_t frameBytes = 0;    // sound tracks only
  // The sample entry's data reference index, which "stsc" must give a chunk
  // as its sample description for the reader to read it.
  uint16_t dataReference = 0;
  uint64_t sizeCount = 0;     // the samples "stsz" counts
  uint64_t chunkEntries = 0;  // "stsc" entries
  std::vector<ChunkExtent> chunks;
  uint64_t SamplesInChunks() const;
};

// Track `track` ("moov/trak[track]"). Throws std::runtime_error or
// std::out_of_range when a table is missing or cut short.
TrackChunks ChunksOfTrack(const MovieFile& file, size_t track);

// Every chunk of every track, in table order. Throws as ChunksOfTrack does.
std::vector<ChunkExtent> ChunkExtents(const MovieFile& file);

// The first fault of the layout, described; none when every track has
// samples, its chunks hold every sample its size table counts, a sound
// track's entry gives one frame size, and every chunk lies apart from the
// others inside the file. Throws as ChunksOfTrack does.
std::optional<std::string> ChunkLayoutFault(const MovieFile& file);

}  // namespace kestrix::test
