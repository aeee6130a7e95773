#pragma once
// The seam between a pipeline device and the OpenGL interop helper: the
// device's GetOpenGLInteropHelper checks its out pointer and calls this with
// itself and its pipeline's services (null for an unavailable pipeline).
#include "KestrixAPI.h"

namespace kestrix {
class PipelineServices;
}

namespace kestrix::api {

HRESULT CreateOpenGLInteropHelperObject(IKestrixPipelineDevice* device, PipelineServices* services,
                                        IKestrixOpenGLInteropHelper** helper) noexcept;

}  // namespace kestrix::api
