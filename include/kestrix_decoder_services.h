#pragma once
// The decoder services: what the factory answers for IKestrixDecoderServices
// (the plug-in library manager). A host casts that answer to
// kestrix::DecoderServices* and calls it, e.g. SetFolderA to say where
// pipeline plug-ins and missing SIMD services libraries are looked for.
//
// WARNING: this is not a COM object. It carries no reference count and no
// IUnknown: never call QueryInterface, AddRef or Release through the
// pointer. It lives for the whole process.
//
// The declaration order of the virtual functions is their slot order, an
// ABI shared with the library: nothing may be inserted, removed or reordered.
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
  // Unloads every plug-in loaded so far.
  virtual void UnloadAll() = 0;
  // The folder of the module that holds `address`, as SetFolder takes it.
  virtual bool SetFolderFromAddress(const void* address) = 0;
  // SetFolder with the text (null counts as empty).
  virtual bool SetFolderA(const char* path) = 0;
  // General settings 0 to 11; 0.0 for another index, which SetFloat ignores.
  virtual float GetFloat(std::int32_t index) = 0;
  virtual void SetFloat(std::int32_t index, float value) = 0;
  virtual InstructionSetRegistry* GetBuiltInServices() = 0;
  virtual ~DecoderServices() = default;
  // False for an empty path; otherwise unloads every plug-in and keeps the
  // folder (a '/' appended when missing) for the next searches.
  virtual bool SetFolder(const std::string& path) = 0;
};

}  // namespace kestrix
