#pragma once
// What a factory query for IKestrixDecoderServices hands out: the plug-in
// library manager, as a plain C++ object in this slot order.
//
// WARNING: this is not a COM object. It carries no reference count and no
// IUnknown: never call QueryInterface, AddRef or Release through the
// pointer. It lives for the whole process.
#include <cstdint>
#include <string>

namespace kestrix {

class InstructionSetRegistry;
class PipelineServices;

class DecoderServices {
 public:
  // Pipeline rows: Metal 0, CUDA 1, OpenCL 2, CPU 3, Reference 4, Halide 5.
  // Both answer null for any other row.
  virtual const char* GetPipelineName(std::int32_t row) = 0;
  // Loads the row's plug-in on first use; null when it cannot be loaded.
  virtual PipelineServices* GetServices(std::int32_t row) = 0;
  virtual void UnloadAll() = 0;
  virtual bool SetFolderFromAddress(const void* address) = 0;
  virtual bool SetFolderA(const char* path) = 0;
  virtual float GetFloat(std::int32_t index) = 0;
  virtual void SetFloat(std::int32_t index, float value) = 0;
  virtual InstructionSetRegistry* GetBuiltInServices() = 0;
  virtual ~DecoderServices() = default;
  virtual bool SetFolder(const std::string& path) = 0;
};

}  // namespace kestrix
