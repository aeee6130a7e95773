#pragma once
// The registry of SIMD services objects: the built-in SSE 4.1 object, then
// those of the sibling AVX and AVX2 libraries; the last registered is the
// best. It is the CPU pipeline's device list and, through its second
// interface, the lookup from instruction set to services object.
//
// Writers (start-up, and LoadLibraries under the plug-in manager's lock) are
// serialised by the caller; readers take no lock: an entry is complete
// before the count that covers it is published.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "jobs/plugins/pipeline_services.h"
#include "jobs/plugins/shared_library.h"
#include "kestrix_simd_services.h"
#include "platform/cpu_features.h"

namespace kestrix {

// The lookup interface (an SDK interface: slot order is declaration order).
class InstructionSetRegistry {
 public:
  virtual ~InstructionSetRegistry() = default;
  // At least one object must be registered.
  virtual std::uint32_t GetBestInstructionSet() = 0;
  virtual bool HasInstructionSet(std::uint32_t instructionSet) = 0;
  // The first registered object of that instruction set; null when none.
  virtual SimdServices* FindByInstructionSet(std::uint32_t instructionSet) = 0;
  virtual SimdPlaneKernels* FindKernelInterface(std::uint32_t instructionSet) = 0;
};

class SimdServicesRegistry final : public PipelineDeviceList, public InstructionSetRegistry {
 public:
  static constexpr std::uint64_t kCapacity = 3;
  static constexpr const char* kAvxLibrary = "VektaneAVX";
  static constexpr const char* kAvx2Library = "VektaneAVX2";
  static constexpr const char* kEntryName = "GetVektane";

  struct Environment {
    std::function<platform::CpuFeatures()> cpuFeatures = platform::CurrentCpuFeatures;
    LibraryFunctions libraries;
  };

  // Registers `builtin` when the processor has SSE 4.1.
  SimdServicesRegistry(SimdServices* builtin, Environment environment);
  ~SimdServicesRegistry() override;

  // Loads the AVX and AVX2 libraries the processor qualifies for and that
  // are not registered yet, from `folder` (ending in '/'). False when one of
  // them is missing or lacks a usable entry; that ends the attempt.
  bool LoadLibraries(const std::string& folder);

  // Device list.
  std::uint64_t GetDeviceCount() override;
  std::uint64_t GetDefaultDeviceIndex() override;
  const char* GetDeviceName(std::uint64_t index) override;
  std::uint32_t GetDeviceInstructionSet(std::uint64_t index) override;
  bool CreateContextAndCommandQueue(std::uint32_t index, void** context, void** commandQueue) override;
  void ReleaseContextAndCommandQueue(void* context, void* commandQueue) override;
  void Reserved6() override;

  // Lookup.
  std::uint32_t GetBestInstructionSet() override;
  bool HasInstructionSet(std::uint32_t instructionSet) override;
  SimdServices* FindByInstructionSet(std::uint32_t instructionSet) override;
  SimdPlaneKernels* FindKernelInterface(std::uint32_t instructionSet) override;

  InstructionSetRegistry* Lookup() { return this; }
  PipelineDeviceList* DeviceList() { return this; }
  SimdServices* At(std::uint64_t index);

 private:
  void Append(SimdServices* services);
  void PublishBest();
  // One library: false when it is missing or gives no object.
  bool LoadOne(const std::string& folder, const char* baseName, bool& registered);

  Environment environment_;
  SimdServices* items_[kCapacity] = {};
  std::atomic<std::uint64_t> count_{0};
  std::atomic<std::uint64_t> best_{0};
  bool avxRegistered_ = false;
  bool avx2Registered_ = false;
};

}  // namespace kestrix
