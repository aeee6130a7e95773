#pragma once
// Where the chunks of every track of a movie file lie, worked out from the
// sample tables and sample entries alone, without the library's reader, so
// that checks of written files do not share the reader's faults.
//
// A sound track whose "stsz" gives one size for all samples counts sample
// frames there, not bytes: its samples are sized by the sound entry instead
// (channels × bits / 8 for versions 0 and 2, bytes per frame for version 1).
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

// Every chunk of every track, in table order. Throws std::runtime_error or
// std::out_of_range when a table is missing or cut short.
std::vector<ChunkExtent> ChunkExtents(const MovieFile& file);

// The first two chunks that overlap, or the first chunk that ends past the
// file, described; none when every chunk lies apart from the others inside
// the file. Throws as ChunkExtents does.
std::optional<std::string> ChunkLayoutFault(const MovieFile& file);

}  // namespace kestrix::test
