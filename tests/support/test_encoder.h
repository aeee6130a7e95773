#pragma once
// The test encoder's tile level: coefficient levels of whole macroblocks to
// the bytes of a tile (coding mode 0) or to its partitions (coding modes 1-3).
// Levels are given per block in coding order (scan position), index 0 being
// the first coefficient.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrix::test {

struct Mode0MacroblockLevels {
  std::array<int32_t, 64> y0{};
  std::array<int32_t, 64> y1{};
  std::array<int32_t, 32> a{};
  std::array<int32_t, 32> b{};
  uint32_t sideInfo = 0;
};

// The macroblocks of one tile in raster order, each followed by `sideInfoBits`
// of its side information; padded with zeros to a whole byte.
std::vector<uint8_t> EncodeMode0Tile(std::span<const Mode0MacroblockLevels> macroblocks, unsigned sideInfoBits);

// One macroblock of coding mode 1, 2 or 3 with as many levels per block as the
// mode has scan positions at full scale (64/32, 144/72, 72/72).
struct PartitionedMacroblockLevels {
  std::vector<int32_t> y0;
  std::vector<int32_t> y1;
  std::vector<int32_t> a;
  std::vector<int32_t> b;
  uint32_t sideInfo = 0;
};

// The partitions of one tile (entries at or beyond `partitions` stay empty),
// each padded to a whole byte; a partition without codes before one with
// codes gets one byte, so that the decoder's slots keep their partitions.
std::array<std::vector<uint8_t>, 4> EncodePartitionedTile(int codingMode,
                                                          std::span<const PartitionedMacroblockLevels> macroblocks,
                                                          unsigned sideInfoBits, int partitions = 4);

// Scan positions per block at full scale: {plane 0, difference planes}.
std::array<int, 2> PartitionedBlockPositions(int codingMode);

}  // namespace kestrix::test
