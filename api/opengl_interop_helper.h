#pragma once
// The OpenGL interop helper a pipeline device hands out: it puts each
// processed image into a texture through a texture helper made by the
// device's pipeline services, and tells the host which texture to draw.
// Calls need the host's OpenGL context current; the helper's last Release
// belongs on that thread too (it deletes the textures).
#include <atomic>
#include <cstdint>
#include <functional>

#include "KestrixAPI.h"
#include "api/gl_texture_helper.h"
#include "platform/counted_object.h"

namespace kestrix::api {

// What the helper uses of the device's pipeline services.
struct InteropServices {
  std::function<std::uint32_t()> preferredResourceFormat;
  std::function<TextureHelper*(void* context, void* commandQueue, std::uint32_t width, std::uint32_t height,
                               std::uint32_t format)>
      createTextureHelper;
};

class OpenGLInteropHelper final : CountedObject, public IKestrixOpenGLInteropHelper {
 public:
  // Holds a reference on the device (and through it on what keeps the
  // services' code loaded).
  OpenGLInteropHelper(IKestrixPipelineDevice* device, InteropServices services);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetPreferredResourceFormat(KestrixResourceFormat* format) override;
  HRESULT SetImage(IKestrixProcessedImage* processedImage, std::uint32_t* openGLTextureName,
                   std::uint32_t* openGLTextureTarget) override;

 private:
  ~OpenGLInteropHelper();

  std::atomic<std::uint32_t> refs_{1};
  IKestrixPipelineDevice* device_;
  InteropServices services_;
  TextureHelper* textureHelper_ = nullptr;
};

// IKestrixPipelineDevice::GetOpenGLInteropHelper's answer.
HRESULT CreateOpenGLInteropHelper(IKestrixPipelineDevice* device, InteropServices services,
                                  IKestrixOpenGLInteropHelper** helper);

}  // namespace kestrix::api
