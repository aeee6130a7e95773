// Stands in for the OpenGL interop helper until it exists. The helper's own
// source defines CreateOpenGLInteropHelperObject and replaces this file.
#include "api/opengl_interop_creation.h"

namespace kestrix::api {

HRESULT CreateOpenGLInteropHelperObject(IKestrixPipelineDevice*, PipelineServices*,
                                        IKestrixOpenGLInteropHelper**) noexcept {
  return E_FAIL;
}

}  // namespace kestrix::api
