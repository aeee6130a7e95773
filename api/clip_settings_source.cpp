/*
 * Keeps one process-wide, mutex-guarded table of live source addresses, filled on construction and
 * emptied by Withdraw, against which RetainSettingsSource checks a pointer before using it.
 */
#include "api/clip_settings_source.h"

#include <mutex>
#include <unordered_set>
#include <utility>

#include "platform/process_object.h"

namespace kestrix::api {
namespace {

struct LiveSources {
  std::mutex lock;
  std::unordered_set<const void*> sources;
};

LiveSources& Live() {
  static ProcessObject<LiveSources> live;
  return *live;
}

}  // namespace

ClipSettingsSource::ClipSettingsSource() {
  LiveSources& live = Live();
  std::lock_guard lock(live.lock);
  live.sources.insert(this);
}

ClipSettingsSource::~ClipSettingsSource() { Withdraw(); }

void ClipSettingsSource::Withdraw() noexcept {
  // The base destructor calls this again after a holder's own call; the flag makes the second a
  // no-op.
  if (!std::exchange(listed_, false)) return;
  LiveSources& live = Live();
  std::lock_guard lock(live.lock);
  live.sources.erase(this);
}

bool ClipSettingsSource::TryRetainSource() noexcept {
  std::uint32_t count = refs_.load(std::memory_order_relaxed);
  while (count != 0) {
    // A failed exchange reloads count, so the loop tests for 0 again before retrying.
    if (refs_.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

RetainedSettingsSource RetainSettingsSource(void* answer) noexcept {
  LiveSources& live = Live();
  // Held until the reference is taken: a dying source needs this lock to leave the table, so its
  // count stays readable.
  std::lock_guard lock(live.lock);
  if (answer == nullptr || live.sources.count(answer) == 0) return nullptr;
  auto* source = static_cast<ClipSettingsSource*>(answer);
  if (!source->TryRetainSource()) return nullptr;
  return RetainedSettingsSource(source);
}

bool IsLiveSettingsSource(const ClipSettingsSource* source) noexcept {
  LiveSources& live = Live();
  std::lock_guard lock(live.lock);
  return live.sources.count(source) != 0;
}

}  // namespace kestrix::api
