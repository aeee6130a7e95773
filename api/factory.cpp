#include "api/factory.h"

#include <new>

#include "api/codec_creation.h"
#include "api/com_guard.h"
#include "api/pipeline_iterators.h"
#include "jobs/plugins/plugin_library_manager.h"
#include "platform/cpu_features.h"

namespace kestrix::api {
namespace {

struct FactoryState {
  std::mutex lock;
  Factory* instance = nullptr;  // guarded by lock
  // Whether a factory exists, is being made or is going (the services
  // libraries load or unload meanwhile). Set under the lock, read without
  // it: a forked child's exit asks, and may find the lock held for good by a
  // thread of the parent.
  std::atomic<bool> present{false};
};

FactoryState& State() {
  static FactoryState state;
  return state;
}

}  // namespace

void InitialiseFactoryState() noexcept { State(); }

bool FactoryExists() noexcept { return State().present.load(std::memory_order_acquire); }

IKestrixFactory* ObtainFactory() noexcept {
  FactoryState& state = State();
  try {
    std::lock_guard guard(state.lock);
    if (!platform::CurrentCpuFeatures().sse41) return nullptr;
    if (state.instance) {
      state.instance->AddRef();
      return state.instance;
    }
    state.present.store(true, std::memory_order_release);
    try {
      // The plug-ins are looked for beside this library; resolving the CPU
      // row loads the SIMD services libraries the processor qualifies for.
      PluginLibraryManager* manager = GetPluginManager();
      manager->SetFolderFromAddress(reinterpret_cast<const void*>(&ObtainFactory));
      manager->GetServices(kCpuPipelineRow);
      state.instance = new Factory();
    } catch (...) {
      state.present.store(false, std::memory_order_release);
    }
    return state.instance;
  } catch (...) {
    return nullptr;  // the lock itself failed
  }
}

HRESULT Factory::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IKestrixFactory) {
    AddRef();
    *object = static_cast<IKestrixFactory*>(this);
    return S_OK;
  }
  if (riid == IID_IKestrixDecoderServices) {
    // The manager is no COM object: handed out as it is, no reference.
    *object = static_cast<DecoderServices*>(GetPluginManager());
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG Factory::AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG Factory::Release() {
  // Above one the count can fall without the lock: the factory survives.
  // The last reference goes under the factory lock, so a concurrent
  // ObtainFactory either sees the instance alive or sees none.
  ULONG count = count_.load(std::memory_order_relaxed);
  while (count > 1)
    if (count_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) return count - 1;
  FactoryState& state = State();
  std::lock_guard guard(state.lock);
  const ULONG now = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (now == 0) {
    GetPluginManager()->UnloadAll();
    state.instance = nullptr;
    delete this;
    state.present.store(false, std::memory_order_release);
  }
  return now;
}

HRESULT Factory::CreateCodec(IKestrix** codec) {
  if (!codec) return E_POINTER;
  return Guarded([&] { return CreateCodecObject(this, codec); });
}

HRESULT Factory::CreatePipelineIterator(KestrixInterop interop, IKestrixPipelineIterator** iterator) {
  if (!iterator) return E_POINTER;
  return Guarded([&] {
    *iterator = MakePipelineIterator(this, interop);
    return S_OK;
  });
}

HRESULT Factory::CreatePipelineDeviceIterator(KestrixPipeline pipeline, KestrixInterop interop,
                                              IKestrixPipelineDeviceIterator** iterator) {
  if (!iterator) return E_POINTER;
  return Guarded([&] {
    *iterator = MakePipelineDeviceIterator(this, pipeline, interop);
    return S_OK;
  });
}

}  // namespace kestrix::api
