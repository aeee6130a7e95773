/*
 * Each slot is a link in a singly linked list kept by index in next_, ordered from most to least
 * recently acquired. Acquire walks it from head_, takes a matching slot or refills one that nobody
 * has pinned, then moves that slot to the front. Release only drops a pin, so the record stays
 * available for a later match.
 */
#include "jobs/process_parameter_pool.h"

#include <cassert>
#include <cstring>

#include "kestrix_simd_services.h"
#include "isa/output/output_formats.h"
#include "jobs/frame_processing_constants_builder.h"

namespace kestrix {

ProcessParameterPool::ProcessParameterPool()
    : slots_(static_cast<ProcessParameterSlot*>(
          platform::AllocatePageAligned(sizeof(ProcessParameterSlot) * kSlots))) {
  std::memset(static_cast<void*>(slots_.get()), 0, sizeof(ProcessParameterSlot) * kSlots);
  for (int i = 0; i < kSlots; ++i) {
    slots_.get()[i].resourceFormat = kResourceFormatCodes[kColumnRGBAU8];
    // Chains 0 to 1 and so on up to 31, whose -1 ends the walk; head_ starts at 0.
    next_[i] = i + 1 < kSlots ? i + 1 : -1;
  }
}

bool ProcessParameterPool::Matches(int index, const ProcessParameterKey& key) const {
  const ProcessParameterSlot& slot = slots_.get()[index];
  // Serial 0 marks a slot never filled, so a key carrying 0 must not match the zeroed slots.
  return key.colourSetupSerial != 0 && slot.colourSetupSerial == key.colourSetupSerial &&
         slot.resourceFormat == key.resourceFormat && slot.lut3dSize == key.lut3dSize &&
         slot.geometryHash == key.geometry.hash && instructionSets_[index] == key.instructionSet &&
         std::memcmp(&geometries_[index], &key.geometry, sizeof(DecodeGeometry)) == 0;
}

void ProcessParameterPool::MoveToHead(int index, int predecessor) {
  // No predecessor means the slot is already the head. Otherwise, with order 0, 1, 2, moving 2
  // (predecessor 1) gives 2, 0, 1.
  if (predecessor < 0) return;
  next_[predecessor] = next_[index];
  next_[index] = head_;
  head_ = index;
}

void ProcessParameterPool::Fill(int index, const ProcessParameterKey& key, const ColourSetup& setup) {
  ProcessParameterSlot& slot = slots_.get()[index];
  slot.colourSetupSerial = key.colourSetupSerial;
  slot.resourceFormat = key.resourceFormat;
  slot.lut3dSize = key.lut3dSize;
  slot.geometryHash = key.geometry.hash;
  geometries_[index] = key.geometry;
  instructionSets_[index] = key.instructionSet;
  const bool wide = key.instructionSet == kInstructionSetAVX || key.instructionSet == kInstructionSetAVX2;
  BuildFrameProcessingConstants(&slot.constants, setup, key.geometry, key.resourceFormat, key.lut3dSize, wide);
  ++fills_;
}

ProcessParameterSlot* ProcessParameterPool::Acquire(const ProcessParameterKey& key, const ColourSetup& setup) {
  int victim = -1, victimPredecessor = -1;
  for (int index = head_, predecessor = -1; index >= 0; predecessor = index, index = next_[index]) {
    if (Matches(index, key)) {
      MoveToHead(index, predecessor);
      ++pins_[index];
      return &slots_.get()[index];
    }
    // Overwritten at each unpinned slot, so the walk ends with the one nearest the tail.
    if (pins_[index] == 0) {
      victim = index;
      victimPredecessor = predecessor;
    }
  }
  if (victim < 0) return nullptr;  // every slot pinned: more jobs than slots
  Fill(victim, key, setup);
  MoveToHead(victim, victimPredecessor);
  ++pins_[victim];
  return &slots_.get()[victim];
}

void ProcessParameterPool::Release(ProcessParameterSlot* slot) {
  const int index = IndexOf(slot);
  assert(pins_[index] > 0);
  --pins_[index];
}

}  // namespace kestrix
