#pragma once
// The runs of one per-frame key: sorted by starting frame, no two on the same
// frame. A run holds from its frame up to the next run's frame; an unset run
// means that the key has no override over that range.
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
  void Clear() noexcept { runs_.clear(); }

  std::uint32_t Count() const noexcept { return static_cast<std::uint32_t>(runs_.size()); }
  // The first run whose frame is at least `frame`.
  std::uint32_t LowerBound(std::uint64_t frame) const noexcept;
  // The first run whose frame is greater than `frame`.
  std::uint32_t UpperBound(std::uint64_t frame) const noexcept;

  const MetadataEntry& Run(std::uint32_t position) const noexcept { return runs_[position]; }
  // The run in force at `frame`, or null before the first run.
  const MetadataEntry* InForceAt(std::uint64_t frame) const noexcept;

 private:
  std::vector<MetadataEntry> runs_;
};

}  // namespace kestrix
