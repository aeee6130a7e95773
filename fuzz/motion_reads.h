#pragma once
// The motion data a clip object delivers, held to what its file's tables say
// (fuzz/motion_tables.h): each motion interface announces the samples the
// tables locate inside the file; a range of them reads with the stored values
// when every sample in it is a motion sample and fails when one is not; a
// range past the announced samples is refused. Shared by the clip and trim
// targets.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "KestrixAPI.h"
#include "fuzz/motion_tables.h"
#include "fuzz/violation.h"

namespace kestrix::fuzz {

namespace motion_reads {

// Ranges are read in calls of up to this many samples; a track of more than
// kFullyCheckedSamples is read at its start, middle and end only.
inline constexpr std::uint64_t kWindow = 4096;
inline constexpr std::uint64_t kFullyCheckedSamples = 1u << 16;

template <typename Motion>
void CheckRange(Motion& motion, std::uint64_t first, std::uint32_t asked, std::uint64_t expectedCount,
                const StoredMotion& stored, const char* whose, std::uint32_t kind) {
  std::vector<float> values(std::uint64_t{expectedCount} * 3 + 3);
  std::uint32_t read = 0;
  const HRESULT result = motion.GetSampleRange(first, asked, values.data(), &read);
  const char* name = kMotionKindNames[kind];
  const std::optional<std::uint64_t> unreadable = stored.UnreadableIn(first, expectedCount);
  if (unreadable) {
    if (SUCCEEDED(result)) {
      Violation("%s %s GetSampleRange(%" PRIu64 ", %u) answered 0x%08x with %u samples, though sample %" PRIu64
                " of them is stored as no motion sample",
                whose, name, first, asked, static_cast<unsigned>(result), read, *unreadable);
    }
    return;
  }
  if (result != S_OK || read != expectedCount) {
    Violation("%s %s GetSampleRange(%" PRIu64 ", %u) answered 0x%08x with %u samples, not S_OK with the %" PRIu64
              " its tables locate there",
              whose, name, first, asked, static_cast<unsigned>(result), read, expectedCount);
    return;
  }
  const std::vector<std::uint32_t> got = FloatBits(values.data(), expectedCount * 3);
  if (!std::equal(got.begin(), got.end(), stored.bits.begin() + static_cast<std::ptrdiff_t>(first * 3))) {
    Violation("%s %s GetSampleRange(%" PRIu64 ", %u) gave other values than the file stores for them", whose, name,
              first, asked);
  }
}

}  // namespace motion_reads

// One motion interface (gyroscope or accelerometer) of a clip.
template <typename Motion>
void CheckMotionInterface(Motion& motion, std::uint32_t kind, const StoredMotion& stored, const char* whose) {
  using motion_reads::kWindow;
  std::uint32_t announced = 0;
  if (FAILED(motion.GetSampleCount(&announced))) {
    Violation("%s %s GetSampleCount failed", whose, kMotionKindNames[kind]);
    return;
  }
  if (announced != stored.samples) {
    Violation("%s %s announces %u samples; its tables locate %" PRIu64 " inside the file", whose,
              kMotionKindNames[kind], announced, stored.samples);
  }
  const std::uint64_t count = std::min<std::uint64_t>(announced, stored.samples);
  const auto readAt = [&](std::uint64_t first) {
    const auto asked = static_cast<std::uint32_t>(std::min(kWindow, count - first));
    motion_reads::CheckRange(motion, first, asked, asked, stored, whose, kind);
  };
  if (count <= motion_reads::kFullyCheckedSamples) {
    for (std::uint64_t first = 0; first < count; first += kWindow) readAt(first);
  } else {
    for (const std::uint64_t first : {std::uint64_t{0}, count / 2, count - kWindow}) readAt(first);
  }
  // A count of 0 asks for every announced sample.
  if (announced != 0 && announced == stored.samples && count <= motion_reads::kFullyCheckedSamples) {
    motion_reads::CheckRange(motion, 0, 0, count, stored, whose, kind);
  }
  std::vector<float> values(6);
  std::uint32_t read = 0;
  const std::uint64_t last = announced == 0 ? 0 : announced - 1;
  for (const auto& [first, asked] : {std::pair<std::uint64_t, std::uint32_t>{announced, 1}, {last, 2}}) {
    const HRESULT past = motion.GetSampleRange(first, asked, values.data(), &read);
    if (past != E_INVALIDARG) {
      Violation("%s %s GetSampleRange(%" PRIu64 ", %u) of %u announced samples answered 0x%08x, not E_INVALIDARG",
                whose, kMotionKindNames[kind], first, asked, announced, static_cast<unsigned>(past));
    }
  }
}

// Both motion interfaces of a clip, each against its kind's tables when they
// say plainly what it holds (`stored`).
inline void CheckClipMotion(IKestrixClip& clip, const std::optional<StoredMotion> (&stored)[kMotionKinds],
                            const char* whose) {
  if (stored[0]) {
    IKestrixClipGyroscopeMotion* gyroscope = nullptr;
    if (SUCCEEDED(clip.QueryInterface(IID_IKestrixClipGyroscopeMotion, reinterpret_cast<void**>(&gyroscope)))) {
      CheckMotionInterface(*gyroscope, 0, *stored[0], whose);
      gyroscope->Release();
    } else {
      Violation("%s gives no gyroscope interface", whose);
    }
  }
  if (stored[1]) {
    IKestrixClipAccelerometerMotion* accelerometer = nullptr;
    if (SUCCEEDED(clip.QueryInterface(IID_IKestrixClipAccelerometerMotion, reinterpret_cast<void**>(&accelerometer)))) {
      CheckMotionInterface(*accelerometer, 1, *stored[1], whose);
      accelerometer->Release();
    } else {
      Violation("%s gives no accelerometer interface", whose);
    }
  }
}

}  // namespace kestrix::fuzz
