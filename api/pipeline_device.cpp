/*
 * Exposes one entry of a pipeline's device list as a COM object. The constructor has the list make
 * a context and command queue, which GetPipeline then lends to callers and the destructor returns
 * to the same list. Names are looked up on request, while index, interop and pipeline stay as they
 * were given. The object uses the list and services through plain pointers, so its factory
 * reference has to outlast every use of them.
 */
#include "api/pipeline_device.h"

#include <stdexcept>

#include "api/bstr_conversion.h"
#include "api/com_guard.h"
#include "api/opengl_interop_creation.h"
#include "jobs/plugins/plugin_library_manager.h"

namespace kestrix::api {

PipelineDevice::PipelineDevice(IKestrixFactory* factory, KestrixPipeline pipeline, KestrixInterop interop,
                               PipelineServices* services, PipelineDeviceList* list, std::uint32_t index)
    : factory_(factory), pipeline_(pipeline), interop_(interop), index_(index), services_(services), list_(list) {
  // A throw here means the destructor never runs. The factory reference is therefore taken last,
  // so a failed construction leaves no reference behind.
  if (!list_->CreateContextAndCommandQueue(index_, &context_, &commandQueue_))
    throw std::runtime_error("Failed to createContextAndCommandQueue");
  instructionSet_ = static_cast<KestrixInstructionSet>(list_->GetDeviceInstructionSet(index_));
  factory_->AddRef();
}

PipelineDevice::~PipelineDevice() {
  list_->ReleaseContextAndCommandQueue(context_, commandQueue_);
  factory_->Release();  // last: it may unload the plug-in that made the list
}

HRESULT PipelineDevice::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IKestrixPipelineDevice) {
    AddRef();
    *object = static_cast<IKestrixPipelineDevice*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG PipelineDevice::AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG PipelineDevice::Release() {
  // The acquire-release order makes what other threads did under their references visible to the
  // thread that deletes the object.
  const ULONG now = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (now == 0) delete this;
  return now;
}

HRESULT PipelineDevice::SetBestInstructionSet() {
  // The best set comes from the built-in services, not from this device's list, so it can differ
  // from the one the constructor read.
  instructionSet_ = static_cast<KestrixInstructionSet>(GetPluginManager()->GetBuiltInServices()->GetBestInstructionSet());
  return S_OK;
}

HRESULT PipelineDevice::SetInstructionSet(KestrixInstructionSet instructionSet) {
  // A set that the built-in services do not report is refused, and the earlier choice stays in
  // force.
  if (!GetPluginManager()->GetBuiltInServices()->HasInstructionSet(instructionSet)) return E_FAIL;
  instructionSet_ = instructionSet;
  return S_OK;
}

HRESULT PipelineDevice::GetInstructionSet(KestrixInstructionSet* instructionSet) {
  if (!instructionSet) return E_POINTER;
  *instructionSet = instructionSet_;
  return S_OK;
}

HRESULT PipelineDevice::GetIndex(uint32_t* index) {
  if (!index) return E_POINTER;
  *index = index_;
  return S_OK;
}

HRESULT PipelineDevice::GetName(BSTR* name) {
  if (!name) return E_POINTER;
  return Guarded([&] {
    const char* text = list_->GetDeviceName(index_);
    if (!text) return E_FAIL;
    BSTR result = MakeBstr(text);
    // The caller's pointer is written only once the string exists, so a failure leaves it
    // unchanged. The caller then owns the string.
    if (!result) return E_FAIL;
    *name = result;
    return S_OK;
  });
}

HRESULT PipelineDevice::GetInterop(KestrixInterop* interop) {
  if (!interop) return E_POINTER;
  *interop = interop_;
  return S_OK;
}

// The context and queue are lent, not given: they stay valid only while this device lives, and
// callers must not release them.
HRESULT PipelineDevice::GetPipeline(KestrixPipeline* pipeline, void** context, void** commandQueue) {
  if (!pipeline || !context || !commandQueue) return E_POINTER;
  *pipeline = pipeline_;
  *context = context_;
  *commandQueue = commandQueue_;
  return S_OK;
}

HRESULT PipelineDevice::GetPipelineName(BSTR* name) {
  if (!name) return E_POINTER;
  return Guarded([&] {
    // The pipeline value is not itself a plug-in index; it is first mapped to its row in the
    // plug-in table.
    const char* text = GetPluginManager()->GetPipelineName(PluginRowOfPipeline(pipeline_));
    if (!text) return E_FAIL;
    BSTR result = MakeBstr(text);
    if (!result) return E_FAIL;
    *name = result;
    return S_OK;
  });
}

HRESULT PipelineDevice::GetOpenGLInteropHelper(IKestrixOpenGLInteropHelper** helper) {
  if (!helper) return E_POINTER;
  // Passing this lets the helper take its own reference, so the device outlives a host's last
  // direct reference while the helper is in use. services_ may be null, which gives E_FAIL.
  return Guarded([&] { return CreateOpenGLInteropHelperObject(this, services_, helper); });
}

}  // namespace kestrix::api
