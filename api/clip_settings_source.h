#pragma once
// The answer of our attribute holders (the clip and the detached clip
// processing attributes) to the internal settings query. Only pointers
// registered here are taken as settings: a host object answering the query
// with anything else is refused, and nothing is read through it.
#include <atomic>
#include <cstdint>
#include <memory>

#include "api/clip_processing_settings.h"

namespace kestrix::api {

// The holder's reference count lives here, so that a lookup racing with the
// holder's last Release sees 0 and refuses it (the entry goes only with this
// base, after the holder's own members).
class ClipSettingsSource {
 public:
  // A complete copy of the settings (built first when stale), holding its
  // own references on the LUT objects. Throws when they cannot be built.
  virtual ClipProcessingSettings SnapshotSettings() = 0;
  // The holder's Release.
  virtual void ReleaseSource() noexcept = 0;

  // Adds a reference unless the count already reached 0.
  bool TryRetainSource() noexcept;

 protected:
  ClipSettingsSource();
  ~ClipSettingsSource();
  // Leaves the table of live sources. A holder does so first in its
  // destructor, while its codec reference still keeps the library in use.
  void Withdraw() noexcept;

  std::uint32_t AddSourceReference() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The count left; the caller destroys the holder at 0.
  std::uint32_t DropSourceReference() noexcept { return refs_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

 private:
  std::atomic<std::uint32_t> refs_{1};
  bool listed_ = true;
};

struct SourceReleaser {
  void operator()(ClipSettingsSource* source) const noexcept { source->ReleaseSource(); }
};
using RetainedSettingsSource = std::unique_ptr<ClipSettingsSource, SourceReleaser>;

// The source behind an internal-query answer, with a reference held; null
// when the pointer is not a live source of ours.
RetainedSettingsSource RetainSettingsSource(void* answer) noexcept;
// Whether the holder is still listed among the live sources (for tests).
bool IsLiveSettingsSource(const ClipSettingsSource* source) noexcept;

}  // namespace kestrix::api
