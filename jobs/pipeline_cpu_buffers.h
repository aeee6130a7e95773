#pragma once
// The codec's CPU buffers as a CpuBufferSource: taken from and given back to
// the pipeline context's resource manager. Each buffer given back runs
// `returned` (the codec wakes its engines that wait for buffers).
#include <functional>
#include <utility>

#include "jobs/cpu_buffer_source.h"
#include "jobs/pipeline_context.h"

namespace kestrix {

class PipelineCpuBuffers final : public CpuBufferSource {
 public:
  PipelineCpuBuffers(PipelineContext& context, std::function<void()> returned)
      : context_(context), returned_(std::move(returned)) {}

  void* AllocateCpuBuffer(uint32_t sizeBytes) override { return context_.AllocateCpuBuffer(sizeBytes); }
  void ReleaseCpuBuffer(void* buffer) override {
    if (buffer == nullptr) return;
    context_.ReleaseCpuBuffer(buffer);
    if (returned_) returned_();
  }

 private:
  PipelineContext& context_;
  std::function<void()> returned_;
};

}  // namespace kestrix
