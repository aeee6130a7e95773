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
      runs_.reserve(1);
      runs_.assign(1, only);
      return true;
    }
    const auto at = std::lower_bound(runs_.begin(), runs_.end(), entry.frame, FrameLess);
    if (at != runs_.end() && at->frame == entry.frame) {
      *at = entry;
      return true;
    }
    if (runs_.size() >= kMaxRuns) return false;
    runs_.insert(at, entry);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

std::uint32_t KtrxSidecarTimeline::LowerBound(std::uint64_t frame) const noexcept {
  return static_cast<std::uint32_t>(std::lower_bound(runs_.begin(), runs_.end(), frame, FrameLess) -
                                    runs_.begin());
}

std::uint32_t KtrxSidecarTimeline::UpperBound(std::uint64_t frame) const noexcept {
  return static_cast<std::uint32_t>(std::upper_bound(runs_.begin(), runs_.end(), frame, FrameGreater) -
                                    runs_.begin());
}

const MetadataEntry* KtrxSidecarTimeline::InForceAt(std::uint64_t frame) const noexcept {
  const std::uint32_t position = UpperBound(frame);
  return position == 0 ? nullptr : &runs_[position - 1];
}

}  // namespace kestrix
