/*
 * Walks the macroblocks of a tile in order and codes each as y0, y1, a, b and then its side
 * information. Mode 0 writes everything into one bit stream, while modes 1 to 3 pass blocks
 * through a PartitionRouter that spreads them over up to four streams. Both keep one running value
 * for y0 and y1 together and one each for a and b, starting from zero in every tile.
 */
#include "tests/support/test_encoder.h"

#include <stdexcept>

#include "isa/partitioned_scans.h"
#include "tests/support/bit_writer.h"
#include "tests/support/partition_router.h"
#include "tests/support/vlc_coder.h"

namespace kestrix::test {

std::vector<uint8_t> EncodeMode0Tile(std::span<const Mode0MacroblockLevels> macroblocks, unsigned sideInfoBits) {
  BitWriter out;
  int32_t luma = 0;
  int32_t a = 0;
  int32_t b = 0;
  for (const Mode0MacroblockLevels& mb : macroblocks) {
    EncodeMode0Block(out, luma, mb.y0);
    EncodeMode0Block(out, luma, mb.y1);
    EncodeMode0Block(out, a, mb.a);
    EncodeMode0Block(out, b, mb.b);
    out.Put(mb.sideInfo, sideInfoBits);
  }
  out.AlignToByte();
  return out.Bytes();
}

std::array<int, 2> PartitionedBlockPositions(int codingMode) {
  if (codingMode < 1 || codingMode > 3) throw std::invalid_argument("coding mode 1 to 3");
  const PartitionedScaleParams params = PartitionedParams(codingMode, 0);
  return {params.plane0.positions, params.diff.positions};
}

std::array<std::vector<uint8_t>, 4> EncodePartitionedTile(int codingMode,
                                                          std::span<const PartitionedMacroblockLevels> macroblocks,
                                                          unsigned sideInfoBits, int partitions) {
  const std::array<int, 2> positions = PartitionedBlockPositions(codingMode);
  const PartitionedScaleParams params = PartitionedParams(codingMode, 0);
  PartitionRouter router(partitions);
  int32_t luma = 0;
  int32_t a = 0;
  int32_t b = 0;
  for (const PartitionedMacroblockLevels& mb : macroblocks) {
    // Sizes are checked before any block of this macroblock is coded; mode 1, for example, needs
    // 64 levels in y0 and y1 and 32 in a and b.
    for (const std::vector<int32_t>* block : {&mb.y0, &mb.y1, &mb.a, &mb.b}) {
      const bool plane0 = block == &mb.y0 || block == &mb.y1;
      if (block->size() != static_cast<size_t>(positions[plane0 ? 0 : 1])) {
        throw std::invalid_argument("EncodePartitionedTile: wrong number of levels");
      }
    }
    router.EncodeBlock(luma, mb.y0, params.plane0.map);
    router.EncodeBlock(luma, mb.y1, params.plane0.map);
    router.EncodeBlock(a, mb.a, params.diff.map);
    router.EncodeBlock(b, mb.b, params.diff.map);
    router.PutSideInfo(mb.sideInfo, sideInfoBits);
  }
  std::array<std::vector<uint8_t>, 4> bytes;
  // `partitions` must not exceed 4, the size of the result.
  for (int k = 0; k < partitions; ++k) {
    BitWriter part = router.Partition(k);
    part.AlignToByte();
    bytes[k] = part.Bytes();
  }
  // A decoder gives the non-empty ranges consecutive slots, so an empty
  // partition before a non-empty one would shift the later ones: keep it one
  // byte long (nothing ever reads that byte).
  for (int k = partitions - 2; k >= 0; --k) {
    // Running from the back lets a filler byte count as content for the partition before it: sizes
    // 0, 0, 0, 5 become 1, 1, 1, 5. Empty partitions at the end stay empty.
    if (bytes[k].empty() && !bytes[k + 1].empty()) bytes[k].push_back(0);
  }
  return bytes;
}

}  // namespace kestrix::test
