#pragma once
// The runs of one per-frame key: sorted by starting frame, no two on the same
// frame. A run holds from its frame up to the next run's frame; an unset run
// means that the key has no override over that range.
//
// Runs that do not go at the end are gathered behind the sorted ones and put
// in place, the later of two on one frame winning, when the timeline is next
// read: a file listing its entries in any order costs a sort, not a shift of
// every later run per entry.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "movie/metadata_entry.h"

namespace kestrix {

class KtrxSidecarTimeline {
 public:
  // Positions are 32-bit; the end position equals Count().
  static constexpr std::uint32_t kMaxRuns = 0xFFFFFFFEu;

  virtual ~KtrxSidecarTimeline() = default;

  // Merge off: the entry becomes the only run, from frame 0. Merge on: the
  // entry replaces the run starting at its frame or is inserted in order.
  // False only when the run list cannot grow (nothing changes then).
  bool Set(const MetadataEntry& entry, bool merge);
  void Clear() noexcept {
    runs_.clear();
    sortedCount_ = 0;
  }

  std::uint32_t Count() const noexcept {
    PutInPlace();
    return static_cast<std::uint32_t>(runs_.size());
  }
  // The first run whose frame is at least `frame`.
  std::uint32_t LowerBound(std::uint64_t frame) const noexcept;
  // The first run whose frame is greater than `frame`.
  std::uint32_t UpperBound(std::uint64_t frame) const noexcept;

  const MetadataEntry& Run(std::uint32_t position) const noexcept {
    PutInPlace();
    return runs_[position];
  }
  // The run in force at `frame`, or null before the first run.
  const MetadataEntry* InForceAt(std::uint64_t frame) const noexcept;

  // Puts gathered runs in place now, so that later reads change nothing (and
  // may run side by side).
  void Settle() noexcept { PutInPlace(); }

 private:
  void PutInPlace() const noexcept;

  // runs_[0, sortedCount_) is sorted and has no two runs on one frame.
  mutable std::vector<MetadataEntry> runs_;
  mutable std::size_t sortedCount_ = 0;
};

}  // namespace kestrix
