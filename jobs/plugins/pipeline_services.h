#pragma once
// The interfaces between the library and its pipeline plug-ins. A plug-in
// library exports "GetServices", which returns its PipelineServices object
// (or null); the CPU pipeline's services are built into the library.
//
// These classes are a binary contract that plug-ins build against: the
// declaration order of the virtual functions is the slot order, and nothing
// may be inserted, removed or reordered. A virtual destructor takes one
// declaration position (the compiler emits two table entries for it).
#include <cstdint>

namespace kestrix {

class Job;
class JobCompletionSink;
class PipelineContext;
struct ColourSetup;
struct DecodeJobDescriptor;
namespace api {
class TextureHelper;
}

// The devices a pipeline offers for an interop and an instruction set.
class PipelineDeviceList {
 public:
  virtual std::uint64_t GetDeviceCount() = 0;
  virtual std::uint64_t GetDefaultDeviceIndex() = 0;
  // UTF-8 text owned by the list; null for an index at or past the count.
  virtual const char* GetDeviceName(std::uint64_t index) = 0;
  // The index must be below the count.
  virtual std::uint32_t GetDeviceInstructionSet(std::uint64_t index) = 0;
  virtual bool CreateContextAndCommandQueue(std::uint32_t index, void** context, void** commandQueue) = 0;
  virtual void ReleaseContextAndCommandQueue(void* context, void* commandQueue) = 0;
  virtual void Reserved6() = 0;
  virtual ~PipelineDeviceList() = default;
};

// The per-codec processing object of a plug-in pipeline.
class PipelineObject {
 public:
  // The object reports each finished part through the sink, on any thread.
  virtual void SetCompletionSink(JobCompletionSink* sink) = 0;
  // True when the object will process.
  virtual bool Bind(PipelineContext* context) = 0;
  // On return every submitted part has been reported; none follows.
  virtual void Flush() = 0;
  // True: exactly one report for the job follows; false: refused.
  virtual bool Submit(std::uint8_t jobFlags, const ColourSetup* setup, DecodeJobDescriptor* descriptor, Job* job) = 0;
  virtual bool Prepare(void* context, void* commandQueue) = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  // The object deletes itself.
  virtual void Destroy() = 0;
};

// A pipeline's services: 29 slots, the destructor first.
class PipelineServices {
 public:
  virtual ~PipelineServices() = default;                                                            // 0
  virtual void* AllocateBuffer(void* context, void* commandQueue, std::uint64_t size, std::uint32_t usage) = 0;  // 1
  virtual void ReleaseBuffer(void* context, void* commandQueue, void* resource) = 0;                 // 2
  virtual void Reserved3() = 0;                                                                     // 3
  virtual PipelineDeviceList* GetDeviceList(std::uint32_t interop, std::uint32_t instructionSet) = 0;  // 4
  virtual void* Reserved5() = 0;                                                                    // 5
  virtual void* Reserved6() = 0;                                                                    // 6
  virtual void* Reserved7() = 0;                                                                    // 7
  virtual bool CopyBuffer(void* context, void* commandQueue, void* source, std::uint64_t sourceOffset,
                          void* destination, std::uint64_t destinationOffset, std::uint64_t size,
                          bool blocking) = 0;                                                       // 8
  virtual bool CopyHostToBuffer(void* context, void* commandQueue, const void* hostSource, std::uint64_t size,
                                void* destination, std::uint64_t destinationOffset, bool blocking) = 0;  // 9
  virtual bool CopyBufferToHost(void* context, void* commandQueue, void* source, std::uint64_t sourceOffset,
                                void* hostDestination, std::uint64_t size, bool blocking) = 0;      // 10
  virtual void* Reserved11() = 0;                                                                   // 11
  virtual void Reserved12() = 0;                                                                    // 12
  virtual void* MapToHost(void* context, void* commandQueue, void* resource, std::uint64_t size,
                          std::uint64_t offset, std::uint32_t access) = 0;                          // 13
  virtual void UnmapFromHost(void* context, void* commandQueue, void* resource, void* hostPointer,
                             std::uint32_t usage) = 0;                                              // 14
  virtual void* GetHostPointer(void* resource) = 0;                                                 // 15
  virtual void Reserved16() = 0;                                                                    // 16
  virtual std::uint32_t GetPreferredResourceFormat() = 0;                                           // 17
  virtual api::TextureHelper* CreateGLTextureHelper(void* context, void* commandQueue, std::uint32_t width,
                                                    std::uint32_t height, std::uint32_t format) = 0;  // 18
  virtual PipelineObject* CreatePipelineObject() = 0;                                               // 19
  virtual void Reserved20() = 0;
  virtual void Reserved21() = 0;
  virtual void Reserved22() = 0;
  virtual void Reserved23() = 0;
  virtual void Reserved24() = 0;
  virtual void Reserved25() = 0;
  virtual void Reserved26() = 0;
  virtual void Reserved27() = 0;
  virtual void Reserved28() = 0;
};

// The entry point every pipeline plug-in exports as "GetServices".
using GetServicesFunction = PipelineServices* (*)();

}  // namespace kestrix
