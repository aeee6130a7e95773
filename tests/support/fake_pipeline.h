/*
 * Lets a test work both ends of the plug-in interface: it sets the public flags on the services,
 * has an object made, then reaches that object through LastObject to steer and inspect it. The
 * object points back at its services to add to their submission count and to withdraw from
 * LastObject when destroyed, so the services have to outlive it. The plain public flags are
 * written without a lock, so set them while no other thread is using the object or the services.
 */
#pragma once
// An in-process plug-in pipeline: services that hand out host memory as
// pipeline buffers (counted), and a pipeline object that takes parts and
// reports them when the test says so, keeping the plug-in contract.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "jobs/decode_scheduler.h"
#include "jobs/plugins/pipeline_services.h"

namespace kestrix::test {

class FakePipelineObject;

// Context and command queue arguments are ignored, so null will do for them. Copies are complete
// on return whatever `blocking` says.
class FakePipelineServices final : public PipelineServices {
 public:
  ~FakePipelineServices() override;

  void* AllocateBuffer(void* context, void* commandQueue, uint64_t size, uint32_t usage) override;
  void ReleaseBuffer(void* context, void* commandQueue, void* resource) override;
  void Reserved3() override {}
  PipelineDeviceList* GetDeviceList(uint32_t, uint32_t) override { return nullptr; }
  void* Reserved5() override { return nullptr; }
  void* Reserved6() override { return nullptr; }
  void* Reserved7() override { return nullptr; }
  bool CopyBuffer(void* context, void* commandQueue, void* source, uint64_t sourceOffset, void* destination,
                  uint64_t destinationOffset, uint64_t size, bool blocking) override;
  bool CopyHostToBuffer(void* context, void* commandQueue, const void* source, uint64_t size, void* destination,
                        uint64_t destinationOffset, bool blocking) override;
  bool CopyBufferToHost(void* context, void* commandQueue, void* source, uint64_t sourceOffset, void* destination,
                        uint64_t size, bool blocking) override;
  void* Reserved11() override { return nullptr; }
  void Reserved12() override {}
  void* MapToHost(void* context, void* commandQueue, void* resource, uint64_t size, uint64_t offset,
                  uint32_t access) override;
  void UnmapFromHost(void* context, void* commandQueue, void* resource, void* hostPointer, uint32_t usage) override;
  // Returns the same address as a mapping at offset 0, but does not count as a mapping.
  void* GetHostPointer(void* resource) override;
  void Reserved16() override {}
  uint32_t GetPreferredResourceFormat() override { return 0x72676261; }  // 'rgba'
  api::TextureHelper* CreateGLTextureHelper(void*, void*, uint32_t, uint32_t, uint32_t) override { return nullptr; }
  PipelineObject* CreatePipelineObject() override;
  void Reserved20() override {}
  void Reserved21() override {}
  void Reserved22() override {}
  void Reserved23() override {}
  void Reserved24() override {}
  void Reserved25() override {}
  void Reserved26() override {}
  void Reserved27() override {}
  void Reserved28() override {}

  // Whether the objects made from here accept processing when bound.
  bool objectsProcess = true;
  // Whether the objects report a part inside Submit, or keep it for Finish.
  bool reportInline = false;
  // Parts taken by any object made from here, also after it was destroyed.
  std::atomic<size_t> objectSubmissions{0};
  // Buffers allocated and not yet released.
  size_t LiveBuffers();
  // Maps less unmaps; zero once they balance.
  size_t LiveMappings();
  // The newest object, or null before the first is made and once the newest is destroyed.
  FakePipelineObject* LastObject();

 private:
  // Destroy takes this class's lock to clear last_.
  friend class FakePipelineObject;
  std::mutex lock_;
  std::set<void*> buffers_;
  size_t mappings_ = 0;
  // Not owned: an object deletes itself in Destroy.
  FakePipelineObject* last_ = nullptr;
};

// Has to be created with new, because Destroy ends in `delete this`; no pointer to it may be used
// after that.
class FakePipelineObject final : public PipelineObject {
 public:
  FakePipelineObject(FakePipelineServices* services, bool processes, bool reportInline)
      : services_(services), processes_(processes), reportInline_(reportInline) {}

  void SetCompletionSink(JobCompletionSink* sink) override;
  bool Bind(PipelineContext* context) override;
  void Flush() override;
  bool Submit(uint8_t jobFlags, const ColourSetup* setup, DecodeJobDescriptor* descriptor, Job* job) override;
  bool Prepare(void* context, void* commandQueue) override;
  void Reserved5() override {}
  void Reserved6() override {}
  void Destroy() override;

  // The index counts only the parts still held, oldest first. The job leaves the list before it is
  // reported, so it cannot be finished twice.
  void Finish(size_t index, bool ok = true);
  size_t HeldCount();
  size_t SubmittedCount();
  std::vector<uint8_t> SubmittedFlags();
  // While true, Submit returns false and records nothing.
  bool refuse = false;
  bool prepareResult = true;

 private:
  FakePipelineServices* services_;
  bool processes_;
  bool reportInline_;
  std::mutex lock_;
  JobCompletionSink* sink_ = nullptr;
  // Stays empty when parts are reported inline.
  std::vector<Job*> held_;
  // One entry per accepted part, in order of arrival.
  std::vector<uint8_t> flags_;
};

}  // namespace kestrix::test
