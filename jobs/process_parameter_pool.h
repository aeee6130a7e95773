#pragma once
// The 32 most recently built kernel parameter records of one scheduler, so
// consecutive frames with the same settings and geometry reuse their record.
// A slot is pinned from Acquire until its job completes and is never
// refilled while pinned. Not thread-safe: the scheduler's lock guards it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "colour/colour_setup.h"
#include "jobs/decode_geometry.h"
#include "jobs/frame_processing_constants.h"
#include "platform/memory.h"

namespace kestrix {

// A slot as the job state points to it: the key, then the record.
struct alignas(32) ProcessParameterSlot {
  uint64_t colourSetupSerial;  // 0: never filled
  uint32_t resourceFormat;
  uint32_t lut3dSize;
  uint32_t geometryHash;
  uint8_t zero20[12];
  FrameProcessingConstants constants;
  uint8_t padding[16];
};
static_assert(sizeof(ProcessParameterSlot) == 131552);
static_assert(offsetof(ProcessParameterSlot, colourSetupSerial) == 0);
static_assert(offsetof(ProcessParameterSlot, resourceFormat) == 8);
static_assert(offsetof(ProcessParameterSlot, lut3dSize) == 12);
static_assert(offsetof(ProcessParameterSlot, geometryHash) == 16);
static_assert(offsetof(ProcessParameterSlot, zero20) == 20);
static_assert(offsetof(ProcessParameterSlot, constants) == 32);

struct ProcessParameterKey {
  uint64_t colourSetupSerial;
  uint32_t resourceFormat;
  uint32_t lut3dSize;
  uint32_t instructionSet;  // sets the table's element width
  DecodeGeometry geometry;
};

class ProcessParameterPool {
 public:
  static constexpr int kSlots = 32;

  // Throws std::bad_alloc.
  ProcessParameterPool();

  // The slot for the key, refilled from the set-up when none matches (the
  // least recently used unpinned slot is the victim), pinned once more.
  // Null when all 32 are pinned (never while fewer jobs are in flight).
  ProcessParameterSlot* Acquire(const ProcessParameterKey& key, const ColourSetup& setup);
  void Release(ProcessParameterSlot* slot);

  int PinCount(const ProcessParameterSlot* slot) const { return pins_[IndexOf(slot)]; }
  // Builds so far, for tests and benchmarks.
  uint64_t FillCount() const { return fills_; }

 private:
  int IndexOf(const ProcessParameterSlot* slot) const { return static_cast<int>(slot - slots_.get()); }
  bool Matches(int index, const ProcessParameterKey& key) const;
  void Fill(int index, const ProcessParameterKey& key, const ColourSetup& setup);
  void MoveToHead(int index, int predecessor);

  platform::PageAlignedPtr<ProcessParameterSlot> slots_;
  std::array<int, kSlots> next_;
  int head_ = 0;
  std::array<int, kSlots> pins_{};
  // Compared beside the slot's 32-bit hash, so colliding geometries never
  // share a record.
  std::array<DecodeGeometry, kSlots> geometries_{};
  std::array<uint32_t, kSlots> instructionSets_{};
  uint64_t fills_ = 0;
};

}  // namespace kestrix
