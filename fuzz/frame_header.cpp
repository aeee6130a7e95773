// Feeds arbitrary bitstreams to FrameHeader::Validate; an accepted header
// must give tile extents inside the bitstream and dequantisation tables for
// every scale without touching anything out of bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/seeds.h"
#include "movie/frame_header.h"
#include "tests/support/frame_header_builder.h"

using kestrix::FrameHeader;
using kestrix::test::FrameHeaderBuilder;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Seed files are written only on request; an ordinary fuzzing run goes straight on to the
  // inputs.
  if (!kestrix::fuzz::SeedsWanted()) return 0;
  kestrix::fuzz::WriteSeed("frame_header_mode0", FrameHeaderBuilder().CodingMode(0).TileGrid(2, 3)
                                                     .TilePayload(1, 2, 0, std::vector<uint8_t>(24, 7)).Build());
  kestrix::fuzz::WriteSeed("frame_header_mode1", FrameHeaderBuilder().CodingMode(1).TileGrid(4, 2).MatrixVariants(1, 0)
                                                     .TilePayload(3, 1, 3, std::vector<uint8_t>(8, 1)).Build());
  kestrix::fuzz::WriteSeed("frame_header_mode3", FrameHeaderBuilder().CodingMode(3).ResolutionReduction(2)
                                                     .DeblockLevel(3).Quantiser(200).Build());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(FrameHeader)) return 0;
  FrameHeader header;
  // The header is checked as a local copy, so data keeps the original bytes to compare with after
  // a rejection.
  std::memcpy(&header, data, sizeof header);
  if (!FrameHeader::Validate(header, size)) {
    if (std::memcmp(&header, data, sizeof header) != 0) std::abort();  // rejected must stay as read
    return 0;
  }
  for (uint32_t c = 0; c < header.tileColumns; ++c) {
    for (uint32_t r = 0; r < header.tileRows; ++r) {
      for (uint32_t s = 0; s < header.SubstreamSlots(); ++s) {
        uint32_t offset = 0, extent = 0;
        FrameHeader::GetTileExtent(header, &offset, &extent, s, c, r);
        // The sum is taken in 64 bits because a 32-bit one could wrap: offset 0xFFFFFFF0 plus
        // extent 0x20 would become 0x10 and pass. The limit is the whole input size, header
        // included, the same size that Validate was given.
        if (offset < kestrix::kFirstTileOffset || uint64_t{offset} + extent > size) std::abort();
      }
    }
  }
  if (header.TileRowHeight(header.tileRows - 1u) > header.frameHeight) std::abort();
  kestrix::DequantTable table;
  // The finished table is not inspected. The calls are there so that a sanitizer can catch a bad
  // access while each of the four scales is built.
  for (uint32_t scale = 0; scale < 4; ++scale) FrameHeader::BuildDequantTables(&table, scale, header);
  return 0;
}
