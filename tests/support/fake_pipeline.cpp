/*
 * Backs pipeline buffers with page-aligned host memory, so a resource is a plain pointer, and
 * copies and mappings come down to byte offsets from it. An object from CreatePipelineObject takes
 * parts in Submit and either reports each one there or holds it for Finish or Flush. The
 * completion sink has to be set before a part is reported. Services and objects each guard their
 * state with their own lock, and the sink is called with neither held.
 */
#include "fake_pipeline.h"

#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

namespace kestrix::test {

// Frees what was never released, so leaks have to be read from LiveBuffers before this runs.
FakePipelineServices::~FakePipelineServices() {
  for (void* buffer : buffers_) platform::FreePageAligned(buffer);
}

void* FakePipelineServices::AllocateBuffer(void*, void*, uint64_t size, uint32_t) {
  void* buffer = platform::AllocatePageAligned(size);
  std::lock_guard guard(lock_);
  buffers_.insert(buffer);
  return buffer;
}

void FakePipelineServices::ReleaseBuffer(void*, void*, void* resource) {
  {
    std::lock_guard guard(lock_);
    if (!buffers_.erase(resource)) std::abort();  // not ours, or released twice
  }
  // Freed only after the erase: the other way round, another thread could be given the same
  // address and insert it while the old entry still stood, and the erase would then drop the new
  // buffer's entry.
  platform::FreePageAligned(resource);
}

bool FakePipelineServices::CopyBuffer(void*, void*, void* source, uint64_t sourceOffset, void* destination,
                                      uint64_t destinationOffset, uint64_t size, bool) {
  // Offsets count bytes; memmove allows both ranges to lie in one buffer and overlap.
  std::memmove(static_cast<char*>(destination) + destinationOffset, static_cast<char*>(source) + sourceOffset, size);
  return true;
}

bool FakePipelineServices::CopyHostToBuffer(void*, void*, const void* source, uint64_t size, void* destination,
                                            uint64_t destinationOffset, bool) {
  std::memmove(static_cast<char*>(destination) + destinationOffset, source, size);
  return true;
}

bool FakePipelineServices::CopyBufferToHost(void*, void*, void* source, uint64_t sourceOffset, void* destination,
                                            uint64_t size, bool) {
  std::memmove(destination, static_cast<char*>(source) + sourceOffset, size);
  return true;
}

void* FakePipelineServices::MapToHost(void*, void*, void* resource, uint64_t, uint64_t offset, uint32_t) {
  std::lock_guard guard(lock_);
  // The mapping is the buffer's own memory, so writes show at once; only the number of mappings is
  // kept.
  ++mappings_;
  return static_cast<char*>(resource) + offset;
}

void FakePipelineServices::UnmapFromHost(void*, void*, void*, void*, uint32_t) {
  std::lock_guard guard(lock_);
  --mappings_;
}

void* FakePipelineServices::GetHostPointer(void* resource) { return resource; }

PipelineObject* FakePipelineServices::CreatePipelineObject() {
  // Both settings are read now, so changing them later affects only objects made afterwards.
  auto* object = new FakePipelineObject(this, objectsProcess, reportInline);
  std::lock_guard guard(lock_);
  last_ = object;
  return object;
}

size_t FakePipelineServices::LiveBuffers() {
  std::lock_guard guard(lock_);
  return buffers_.size();
}

size_t FakePipelineServices::LiveMappings() {
  std::lock_guard guard(lock_);
  return mappings_;
}

FakePipelineObject* FakePipelineServices::LastObject() {
  std::lock_guard guard(lock_);
  return last_;
}

void FakePipelineObject::SetCompletionSink(JobCompletionSink* sink) {
  std::lock_guard guard(lock_);
  sink_ = sink;
}

bool FakePipelineObject::Bind(PipelineContext*) { return processes_; }

bool FakePipelineObject::Submit(uint8_t jobFlags, const ColourSetup*, DecodeJobDescriptor*, Job* job) {
  JobCompletionSink* sink = nullptr;
  {
    std::lock_guard guard(lock_);
    // A refused part leaves no flags, no count and no report.
    if (refuse) return false;
    flags_.push_back(jobFlags);
    ++services_->objectSubmissions;
    if (!reportInline_) {
      held_.push_back(job);
      return true;
    }
    sink = sink_;
  }
  // Called after the lock is released, so that PartDone may call back into this object without
  // deadlocking on its mutex.
  sink->PartDone(true, job);
  return true;
}

void FakePipelineObject::Finish(size_t index, bool ok) {
  Job* job = nullptr;
  JobCompletionSink* sink = nullptr;
  {
    std::lock_guard guard(lock_);
    // Throws std::out_of_range for an index not held. Later parts move down: with three held,
    // after Finish(0) the former index 1 is index 0.
    job = held_.at(index);
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(index));
    sink = sink_;
  }
  sink->PartDone(ok, job);
}

// Every part taken is reported before Flush returns: those still held fail.
void FakePipelineObject::Flush() {
  while (HeldCount() > 0) Finish(0, false);
}

bool FakePipelineObject::Prepare(void*, void*) { return prepareResult; }

void FakePipelineObject::Destroy() {
  {
    std::lock_guard guard(services_->lock_);
    // Keeps LastObject from returning a deleted object. After making A and then B, destroying B
    // leaves null, not A; destroying A leaves B.
    if (services_->last_ == this) services_->last_ = nullptr;
  }
  delete this;
}

size_t FakePipelineObject::HeldCount() {
  std::lock_guard guard(lock_);
  return held_.size();
}

size_t FakePipelineObject::SubmittedCount() {
  std::lock_guard guard(lock_);
  // Finished parts stay counted, since flags_ never shrinks.
  return flags_.size();
}

std::vector<uint8_t> FakePipelineObject::SubmittedFlags() {
  std::lock_guard guard(lock_);
  return flags_;
}

}  // namespace kestrix::test
