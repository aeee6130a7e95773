// The device's OpenGL interop helper over its pipeline's services.
#include "api/opengl_interop_creation.h"

#include "api/com_guard.h"
#include "api/opengl_interop_helper.h"
#include "jobs/plugins/pipeline_services.h"

namespace kestrix::api {

// Bridges the services object to the two callables in InteropServices, so the helper never depends
// on PipelineServices itself. The function is noexcept, so the work that may throw runs inside
// Guarded.
HRESULT CreateOpenGLInteropHelperObject(IKestrixPipelineDevice* device, PipelineServices* services,
                                        IKestrixOpenGLInteropHelper** helper) noexcept {
  if (helper == nullptr) return E_POINTER;
  *helper = nullptr;
  if (services == nullptr) return E_FAIL;
  return Guarded([&] {
    // Both closures capture the bare services pointer and own nothing, so they are usable only
    // while the plug-in behind it stays loaded.
    InteropServices interop{
        [services] { return services->GetPreferredResourceFormat(); },
        [services](void* context, void* commandQueue, std::uint32_t width, std::uint32_t height, std::uint32_t format) {
          return services->CreateGLTextureHelper(context, commandQueue, width, height, format);
        }};
    return CreateOpenGLInteropHelper(device, std::move(interop), helper);
  });
}

}  // namespace kestrix::api
