#include "jobs/plugins/simd_services_registry.h"

#include "platform/calls_in_progress.h"
#include "platform/dynamic_library.h"

namespace kestrix {

SimdServicesRegistry::SimdServicesRegistry(SimdServices* builtin, Environment environment)
    : environment_(std::move(environment)) {
  if (builtin && environment_.cpuFeatures().sse41) Append(builtin);
  PublishBest();
}

SimdServicesRegistry::~SimdServicesRegistry() { count_.store(0, std::memory_order_release); }

void SimdServicesRegistry::Append(SimdServices* services) {
  const std::uint64_t count = count_.load(std::memory_order_relaxed);
  if (count >= kCapacity) return;
  items_[count] = services;
  count_.store(count + 1, std::memory_order_release);
}

void SimdServicesRegistry::PublishBest() {
  best_.store(count_.load(std::memory_order_relaxed) - 1, std::memory_order_release);
}

bool SimdServicesRegistry::LoadOne(const std::string& folder, const char* baseName, bool& registered) {
  if (folder.empty()) return false;
  const LibraryFunctions& lib = environment_.libraries;
  SharedLibrary library = lib.load(folder + platform::SharedLibraryFileName(baseName));
  if (!library) return false;
  auto entry = reinterpret_cast<GetVektaneFunction>(lib.symbol(library, kEntryName));
  SimdServices* services = entry ? entry() : nullptr;
  if (!services) {
    lib.free(library);
    return false;
  }
  // The library stays loaded for the rest of the process: its object is registered.
  Append(services);
  registered = true;
  return true;
}

bool SimdServicesRegistry::LoadLibraries(const std::string& folder) {
  const platform::CpuFeatures cpu = environment_.cpuFeatures();
  if (cpu.avx && !avxRegistered_ && !LoadOne(folder, kAvxLibrary, avxRegistered_)) return false;
  if (cpu.avx2 && !avx2Registered_ && !LoadOne(folder, kAvx2Library, avx2Registered_)) return false;
  PublishBest();
  return true;
}

SimdServices* SimdServicesRegistry::At(std::uint64_t index) {
  return index < count_.load(std::memory_order_acquire) ? items_[index] : nullptr;
}

// A host may keep and call both interfaces with no factory left: every call
// counts as a call in progress.
std::uint64_t SimdServicesRegistry::GetDeviceCount() {
  const CallInProgress call;
  return count_.load(std::memory_order_acquire);
}

std::uint64_t SimdServicesRegistry::GetDefaultDeviceIndex() {
  const CallInProgress call;
  return best_.load(std::memory_order_acquire);
}

const char* SimdServicesRegistry::GetDeviceName(std::uint64_t index) {
  const CallInProgress call;
  SimdServices* services = At(index);
  return services ? services->GetName() : nullptr;
}

std::uint32_t SimdServicesRegistry::GetDeviceInstructionSet(std::uint64_t index) {
  const CallInProgress call;
  SimdServices* services = At(index);
  return services ? services->GetInstructionSet() : 0;
}

bool SimdServicesRegistry::CreateContextAndCommandQueue(std::uint32_t, void** context, void** commandQueue) {
  const CallInProgress call;
  if (context) *context = nullptr;
  if (commandQueue) *commandQueue = nullptr;
  return true;
}

void SimdServicesRegistry::ReleaseContextAndCommandQueue(void*, void*) { const CallInProgress call; }

void SimdServicesRegistry::Reserved6() { const CallInProgress call; }

std::uint32_t SimdServicesRegistry::GetBestInstructionSet() {
  const CallInProgress call;
  SimdServices* best = At(best_.load(std::memory_order_acquire));
  return best ? best->GetInstructionSet() : 0;
}

bool SimdServicesRegistry::HasInstructionSet(std::uint32_t instructionSet) {
  const CallInProgress call;
  return FindByInstructionSet(instructionSet) != nullptr;
}

SimdServices* SimdServicesRegistry::FindByInstructionSet(std::uint32_t instructionSet) {
  const CallInProgress call;
  const std::uint64_t count = count_.load(std::memory_order_acquire);
  for (std::uint64_t i = 0; i < count; ++i)
    if (items_[i]->GetInstructionSet() == instructionSet) return items_[i];
  return nullptr;
}

SimdPlaneKernels* SimdServicesRegistry::FindKernelInterface(std::uint32_t instructionSet) {
  const CallInProgress call;
  SimdServices* services = FindByInstructionSet(instructionSet);
  return services ? services->GetKernelInterface() : nullptr;
}

}  // namespace kestrix
