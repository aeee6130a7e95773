// Test pipeline plug-ins, built in three forms (FAKE_PLUGIN_KIND): "ok" has
// services with two devices whose contexts are counted behind its own
// export; "null" exports GetServices returning null; "noentry" exports
// nothing of the kind.
#include <atomic>
#include <cstdint>

#include "jobs/plugins/pipeline_services.h"

#if FAKE_PLUGIN_KIND_OK
namespace {

std::atomic<int> g_created{0};
std::atomic<int> g_released{0};
int g_contexts[2];

class TwoDevices final : public kestrix::PipelineDeviceList {
 public:
  std::uint64_t GetDeviceCount() override { return 2; }
  std::uint64_t GetDefaultDeviceIndex() override { return 1; }
  const char* GetDeviceName(std::uint64_t index) override { return index == 0 ? "Fake 0" : index == 1 ? "Fake 1" : nullptr; }
  std::uint32_t GetDeviceInstructionSet(std::uint64_t) override { return 0x73653431; }
  bool CreateContextAndCommandQueue(std::uint32_t index, void** context, void** queue) override {
    if (index > 1) return false;
    ++g_created;
    *context = &g_contexts[index];
    *queue = &g_contexts[index];
    return true;
  }
  void ReleaseContextAndCommandQueue(void* context, void*) override {
    if (context == &g_contexts[0] || context == &g_contexts[1]) ++g_released;
  }
  void Reserved6() override {}
};

TwoDevices g_devices;

class FakeServices final : public kestrix::PipelineServices {
 public:
  void* AllocateBuffer(void*, void*, std::uint64_t, std::uint32_t) override { return nullptr; }
  void ReleaseBuffer(void*, void*, void*) override {}
  void Reserved3() override {}
  kestrix::PipelineDeviceList* GetDeviceList(std::uint32_t, std::uint32_t) override { return &g_devices; }
  void* Reserved5() override { return nullptr; }
  void* Reserved6() override { return nullptr; }
  void* Reserved7() override { return nullptr; }
  bool CopyBuffer(void*, void*, void*, std::uint64_t, void*, std::uint64_t, std::uint64_t, bool) override { return false; }
  bool CopyHostToBuffer(void*, void*, const void*, std::uint64_t, void*, std::uint64_t, bool) override { return false; }
  bool CopyBufferToHost(void*, void*, void*, std::uint64_t, void*, std::uint64_t, bool) override { return false; }
  void* Reserved11() override { return nullptr; }
  void Reserved12() override {}
  void* MapToHost(void*, void*, void*, std::uint64_t, std::uint64_t, std::uint32_t) override { return nullptr; }
  void UnmapFromHost(void*, void*, void*, void*, std::uint32_t) override {}
  void* GetHostPointer(void*) override { return nullptr; }
  void Reserved16() override {}
  std::uint32_t GetPreferredResourceFormat() override { return 0x72676261; }
  kestrix::api::TextureHelper* CreateGLTextureHelper(void*, void*, std::uint32_t, std::uint32_t, std::uint32_t) override {
    return nullptr;
  }
  kestrix::PipelineObject* CreatePipelineObject() override { return nullptr; }
  void Reserved20() override {}
  void Reserved21() override {}
  void Reserved22() override {}
  void Reserved23() override {}
  void Reserved24() override {}
  void Reserved25() override {}
  void Reserved26() override {}
  void Reserved27() override {}
  void Reserved28() override {}
};

FakeServices g_services;

}  // namespace

extern "C" __attribute__((visibility("default"))) kestrix::PipelineServices* GetServices() { return &g_services; }
extern "C" __attribute__((visibility("default"))) void FakeContextCounts(int* created, int* released) {
  *created = g_created.load();
  *released = g_released.load();
}
#elif FAKE_PLUGIN_KIND_NULL
extern "C" __attribute__((visibility("default"))) kestrix::PipelineServices* GetServices() { return nullptr; }
#else
extern "C" __attribute__((visibility("default"))) int NotTheEntry() { return 0; }
#endif
