/*
 * Keeps the runs as a sorted front part and an unsorted tail, with sortedCount_ as the border.
 * While there is no tail, a merging Set searches and replaces in place; once there is one, it only
 * appends. Lookups first fold the tail in through PutInPlace, so even const calls may move runs.
 */
#include "sidecar/sidecar_timeline.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace kestrix {
namespace {

bool FrameLess(const MetadataEntry& run, std::uint64_t frame) { return run.frame < frame; }
bool FrameGreater(std::uint64_t frame, const MetadataEntry& run) { return frame < run.frame; }

}  // namespace

bool KtrxSidecarTimeline::Set(const MetadataEntry& entry, bool merge) {
  try {
    if (!merge) {
      MetadataEntry only = entry;
      only.frame = 0;
      // Reserving first means a failed allocation leaves the old runs untouched.
      runs_.reserve(1);
      runs_.assign(1, only);
      sortedCount_ = 1;
      return true;
    }
    if (sortedCount_ == runs_.size()) {
      const auto at = std::lower_bound(runs_.begin(), runs_.end(), entry.frame, FrameLess);
      if (at != runs_.end() && at->frame == entry.frame) {
        *at = entry;
        return true;
      }
      // Checked after the replacement, so a full list can still change an existing run.
      if (runs_.size() >= kMaxRuns) return false;
      const bool atEnd = at == runs_.end();
      runs_.push_back(entry);
      // Otherwise the border stays: adding 20 to sorted frames 10 and 30 gives 10, 30, 20 with
      // sortedCount_ still 2.
      if (atEnd) sortedCount_ = runs_.size();
      return true;
    }
    if (runs_.size() >= kMaxRuns) return false;
    runs_.push_back(entry);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

void KtrxSidecarTimeline::PutInPlace() const noexcept {
  if (sortedCount_ == runs_.size()) return;
  const auto byFrame = [](const MetadataEntry& a, const MetadataEntry& b) { return a.frame < b.frame; };
  const auto middle = runs_.begin() + static_cast<std::ptrdiff_t>(sortedCount_);
  // Both are stable: among runs on one frame the one set last comes last.
  std::stable_sort(middle, runs_.end(), byFrame);
  std::inplace_merge(runs_.begin(), middle, runs_.end(), byFrame);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    // Equal frames are neighbours by now, and the later one overwrites the one kept: 10, 20, 20,
    // 30 shrinks to three runs.
    if (kept > 0 && runs_[kept - 1].frame == runs_[i].frame) {
      runs_[kept - 1] = runs_[i];
    } else {
      runs_[kept++] = runs_[i];
    }
  }
  runs_.resize(kept);
  sortedCount_ = kept;
}

std::uint32_t KtrxSidecarTimeline::LowerBound(std::uint64_t frame) const noexcept {
  PutInPlace();
  return static_cast<std::uint32_t>(std::lower_bound(runs_.begin(), runs_.end(), frame, FrameLess) - runs_.begin());
}

std::uint32_t KtrxSidecarTimeline::UpperBound(std::uint64_t frame) const noexcept {
  PutInPlace();
  return static_cast<std::uint32_t>(std::upper_bound(runs_.begin(), runs_.end(), frame, FrameGreater) - runs_.begin());
}

const MetadataEntry* KtrxSidecarTimeline::InForceAt(std::uint64_t frame) const noexcept {
  const std::uint32_t position = UpperBound(frame);
  // With runs at 10, 20 and 30, frame 25 has upper bound 2 and gives the run at 20. The pointer
  // lasts only until the list next changes.
  return position == 0 ? nullptr : &runs_[position - 1];
}

}  // namespace kestrix
