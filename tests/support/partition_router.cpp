/*
 * Turns blocks of levels into zero-run and level codes spread over up to four bit writers. The
 * caller keeps the predictor from block to block.
 */
#include "tests/support/partition_router.h"

#include <stdexcept>

#include "tests/support/vlc_coder.h"

namespace kestrix::test {

PartitionRouter::PartitionRouter(int partitions) : partitions_(partitions) {
  if (partitions < 1 || partitions > 4) throw std::invalid_argument("PartitionRouter: 1 to 4 partitions");
}

void PartitionRouter::EncodeBlock(int32_t& predictor, std::span<const int32_t> levels, const PartitionMap* map) {
  if (levels.empty()) throw std::invalid_argument("PartitionRouter::EncodeBlock: no first coefficient");
  PutDcDifference(writers_[0], levels[0] - predictor);
  predictor = levels[0];
  // `position` is the decoder's scan position: the code that follows it goes
  // to map[position].
  size_t position = 0;
  for (size_t k = 1; k < levels.size(); ++k) {
    if (levels[k] == 0) continue;
    // Each ZRL covers 16 positions and moves `position`, so the next code may change partition: a
    // level at 20 after position 0 gives a ZRL through map[0], then a run of 3 through map[16].
    while (k - position - 1 > 15) {
      if (map[position] >= partitions_) return;
      PutZrl(writers_[map[position]]);
      position += 16;
    }
    if (map[position] >= partitions_) return;
    PutAc(writers_[map[position]], static_cast<int>(k - position - 1), levels[k]);
    position = k;
  }
  if (map[position] < partitions_) PutEob(writers_[map[position]]);
}

void PartitionRouter::PutSideInfo(uint32_t value, unsigned bits) { writers_[0].Put(value, bits); }

}  // namespace kestrix::test
