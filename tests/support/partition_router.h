#pragma once
// Writes the partitions of a coding-mode-1-3 tile: every first-coefficient
// code, the first remaining code of each block and the side-information
// fields go to partition 0; every later code goes to the partition that the
// plane's map names for the scan position of the coefficient before it.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "isa/partitioned_scans.h"
#include "tests/support/bit_writer.h"

namespace kestrix::test {

class PartitionRouter {
 public:
  // `partitions` (1-4): codes bound for a partition at or beyond it are not
  // written, and the block ends there, as a decoder limited to that many
  // partitions ends it.
  explicit PartitionRouter(int partitions = 4);

  // One block from its levels by scan position (index 0 the first
  // coefficient; the size of `levels` is the block's number of scan
  // positions), against the plane's `predictor`, which takes the first level.
  void EncodeBlock(int32_t& predictor, std::span<const int32_t> levels, const PartitionMap* map);
  void PutSideInfo(uint32_t value, unsigned bits);

  int PartitionCount() const { return partitions_; }
  BitWriter& Partition(int k) { return writers_[k]; }
  const BitWriter& Partition(int k) const { return writers_[k]; }

 private:
  int partitions_;
  std::array<BitWriter, 4> writers_;
};

}  // namespace kestrix::test
