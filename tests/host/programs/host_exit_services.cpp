// Forks made while a host thread calls the decoder services (the plug-in
// manager the factory hands out without a reference), or the CPU services and
// the instruction-set registry reached through them, after the host let go of
// its last factory: every child must end, and the library must count as in
// use while the calls go on.
#include <chrono>
#include <string>
#include <thread>

#include "exit_host.h"
#include "kestrix_decoder_services.h"
#include "jobs/plugins/pipeline_services.h"
#include "jobs/plugins/simd_services_registry.h"

namespace kestrix::host::exit_host {
namespace {

constexpr std::int32_t kCudaRow = 1;  // no plug-in for it is anywhere here
constexpr std::int32_t kCpuRow = 3;
constexpr int kForks = 10;

// What the factory's answer leads to.
struct Reached {
  DecoderServices* manager = nullptr;
  PipelineServices* cpu = nullptr;
  InstructionSetRegistry* registry = nullptr;
};

struct ServicesCall {
  const char* name;
  void (*call)(const Reached& reached);
};

const ServicesCall kCalls[] = {
    {"get-services", [](const Reached& reached) { reached.manager->GetServices(kCudaRow); }},
    {"set-folder", [](const Reached& reached) { reached.manager->SetFolderA("./"); }},
    {"unload-all", [](const Reached& reached) { reached.manager->UnloadAll(); }},
    {"cpu-services",
     [](const Reached& reached) {
       PipelineDeviceList* devices = reached.cpu->GetDeviceList(0, 0);
       devices->GetDeviceName(devices->GetDefaultDeviceIndex());
       reached.registry->FindKernelInterface(reached.registry->GetBestInstructionSet());
     }},
};

}  // namespace

int ForkInAServicesCall(const std::string& library, const std::string& callName, bool keepFactory) {
  const ServicesCall* call = nullptr;
  for (const ServicesCall& candidate : kCalls) {
    if (callName == candidate.name) call = &candidate;
  }
  if (!call) return Fail("no call " + callName);
  void* handle = OpenLibrary(library);
  if (!handle) return 1;
  const Entries entries = EntriesOf(handle);
  IKestrixFactory* factory = entries.createFactory();
  void* services = nullptr;
  if (!factory || factory->QueryInterface(IID_IKestrixDecoderServices, &services) != S_OK) {
    return Fail("no factory or decoder services");
  }
  Reached reached;
  reached.manager = static_cast<DecoderServices*>(services);
  reached.cpu = reached.manager->GetServices(kCpuRow);
  reached.registry = reached.manager->GetBuiltInServices();
  if (!reached.cpu || !reached.registry) return Fail("no CPU services");
  if (!keepFactory) factory->Release();

  std::atomic<bool> stop{false};
  std::atomic<long> calls{0};
  std::thread caller([&] {
    while (!stop.load()) {
      call->call(reached);
      calls.fetch_add(1);
    }
  });
  while (calls.load() == 0) std::this_thread::yield();
  const int stuck = ChildrenThatFailToExit(kForks);
  // Asked until the answer finds a call in progress, however seldom a loaded
  // machine runs the calling thread.
  bool refused = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!refused && std::chrono::steady_clock::now() < deadline) refused = entries.canUnloadNow() == S_FALSE;
  stop.store(true);
  caller.join();
  if (keepFactory) factory->Release();

  if (stuck != 0) {
    return Fail(std::to_string(stuck) + " of " + std::to_string(kForks) + " forked children did not end within 10 s");
  }
  if (!refused) return Fail("DllCanUnloadNow answered S_OK throughout the calls");
  if (program::WaitForUnloadable({handle, entries}) < 0) return Fail("the library stays in use after the calls");
  return 0;
}

}  // namespace kestrix::host::exit_host
