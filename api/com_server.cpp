// The library's six exports, and its start-up.
#include <dlfcn.h>

#include <new>

#include "api/class_factory.h"
#include "api/com_server_registration.h"
#include "api/factory.h"
#include "jobs/engine_thread.h"
#include "jobs/plugins/plugin_library_manager.h"
#include "platform/calls_in_progress.h"
#include "platform/counted_object.h"
#include "platform/process_object.h"

#define KX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr DWORD kProcessAttach = 1;

std::atomic<void*> g_module_handle{nullptr};

// Whether no object, no call and no thread of the library is left, besides
// the asking thread's `ownCalls`. Only the thread table's lock is taken,
// which every fork leaves free in the child. A thread that has ended is
// joined on the way when `joinEndedThreads`.
bool NothingInUse(bool joinEndedThreads, int ownCalls) {
  // A live factory counts too: its codecs and plug-ins run code of this library.
  if (kestrix::api::ClassFactory::LiveCount() != 0 || kestrix::api::FactoryExists()) return false;
  // So does a call of an export, or into what a host may keep and call
  // without a factory (the decoder services and what they lead to): it runs
  // this library's code, and may hold the plug-in manager's lock, which the
  // manager's destruction takes.
  if (kestrix::CallsInProgress(ownCalls)) return false;
  // So does every object handed out that is still alive, or still being
  // destroyed (a codec on one of the library's own threads, say): its code
  // is this library's until its last member goes.
  if (kestrix::CountedObjectsAlive()) return false;
  return !(joinEndedThreads ? kestrix::LibraryThreadsRunning() : kestrix::LibraryThreadsLeft());
}

// Ends when the library is unloaded, and when the process exits. No thread is
// waited for or joined: the process-wide objects go only when nothing of the
// library is left, since a host may exit while a codec it let go still ends
// its jobs, or while a thread of the library is inside host code or is the
// one exiting.
struct ModuleLifetime {
  ~ModuleLifetime() {
    kestrix::EndDestructions();
    if (NothingInUse(/*joinEndedThreads=*/false, /*ownCalls=*/0)) kestrix::DestroyProcessObjects();
  }
};

// Runs at load, as the platform's loader would call the entry point for
// process attach.
__attribute__((constructor)) void AttachModule() {
  Dl_info info{};
  void* base = ::dladdr(reinterpret_cast<const void*>(&AttachModule), &info) ? info.dli_fbase : nullptr;
  DllMain(base, kProcessAttach, nullptr);
  static ModuleLifetime lifetime;
}

}  // namespace

// Each export counts as a call in progress from its first line to its last:
// what it makes counts only once made, and a host may have nothing else
// that counts while it is inside (a registration waiting for the registry
// file's lock, say).

KX_EXPORT IKestrixFactory* CreateKestrixFactoryInstance() {
  const kestrix::CallInProgress call;
  return kestrix::api::ObtainFactory();
}

// Another thread's call of this export counts; the asking thread's own does not.
KX_EXPORT HRESULT DllCanUnloadNow() {
  const kestrix::CallInProgress call;
  return NothingInUse(/*joinEndedThreads=*/true, /*ownCalls=*/1) ? S_OK : S_FALSE;
}

KX_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  const kestrix::CallInProgress call;
  if (!(clsid == CLSID_CKestrixFactory)) return CLASS_E_CLASSNOTAVAILABLE;
  if (!object) return E_POINTER;
  auto* classFactory = new (std::nothrow) kestrix::api::ClassFactory(clsid);
  if (!classFactory) return E_OUTOFMEMORY;
  void* result = nullptr;
  const HRESULT hr = classFactory->QueryInterface(iid, &result);
  classFactory->Release();
  if (SUCCEEDED(hr)) *object = result;
  return hr;
}

KX_EXPORT BOOL DllMain(void* module, DWORD reason, void*) {
  const kestrix::CallInProgress call;
  if (reason == kProcessAttach) {
    g_module_handle.store(module, std::memory_order_release);
    // The process-wide objects exist from load on; nothing is loaded and no
    // thread is started.
    kestrix::api::InitialiseFactoryState();
    kestrix::InitialiseLibraryThreads();
    kestrix::GetPluginManager();
  }
  return TRUE;
}

KX_EXPORT HRESULT DllRegisterServer() {
  const kestrix::CallInProgress call;
  return kestrix::api::RegisterServer();
}

KX_EXPORT HRESULT DllUnregisterServer() {
  const kestrix::CallInProgress call;
  return kestrix::api::UnregisterServer();
}
