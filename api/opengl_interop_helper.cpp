/*
 * Implements the COM object that turns processed images into OpenGL textures. The creation
 * function hands out an object with one reference, and the object in turn keeps its device alive.
 * For each image, SetImage reads the image's properties, asks the device for its context and
 * queue, then uploads through a texture helper that is kept between calls. That texture helper is
 * made on first use and replaced when it reports that it no longer fits.
 */
#include "api/opengl_interop_helper.h"

#include <new>
#include <utility>

#include "api/com_guard.h"

namespace kestrix::api {

OpenGLInteropHelper::OpenGLInteropHelper(IKestrixPipelineDevice* device, InteropServices services)
    : device_(device), services_(std::move(services)) {
  device_->AddRef();
}

// The texture helper goes first, because dropping the device may release the last hold on the code
// that implements it.
OpenGLInteropHelper::~OpenGLInteropHelper() {
  if (textureHelper_ != nullptr) textureHelper_->Destroy();
  device_->Release();
}

HRESULT CreateOpenGLInteropHelper(IKestrixPipelineDevice* device, InteropServices services,
                                  IKestrixOpenGLInteropHelper** helper) {
  if (helper == nullptr) return E_POINTER;
  *helper = nullptr;
  // The constructor calls AddRef on the device without a check, so null has to be turned away
  // here.
  if (device == nullptr) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    *helper = new OpenGLInteropHelper(device, std::move(services));
    return S_OK;
  });
}

HRESULT OpenGLInteropHelper::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IKestrixOpenGLInteropHelper) {
    AddRef();
    *object = static_cast<IKestrixOpenGLInteropHelper*>(this);
    return S_OK;
  }
  // This pointer belongs to the device, so the reference is added there and not on the helper.
  if (riid == IID_IKestrixPipelineDevice) {
    device_->AddRef();
    *object = device_;
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG OpenGLInteropHelper::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG OpenGLInteropHelper::Release() {
  const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // After the delete no member may be touched, which is why the result comes from the local copy.
  if (left == 0) delete this;
  return left;
}

HRESULT OpenGLInteropHelper::GetPreferredResourceFormat(KestrixResourceFormat* format) {
  if (format == nullptr) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    *format = static_cast<KestrixResourceFormat>(services_.preferredResourceFormat());
    return S_OK;
  });
}

HRESULT OpenGLInteropHelper::SetImage(IKestrixProcessedImage* processedImage, std::uint32_t* openGLTextureName,
                                      std::uint32_t* openGLTextureTarget) {
  if (processedImage == nullptr || openGLTextureName == nullptr || openGLTextureTarget == nullptr) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    std::uint32_t width = 0, height = 0;
    void* resource = nullptr;
    KestrixResourceFormat format{};
    KestrixResourceType type{};
    std::uint64_t sizeBytes = 0;
    if (FAILED(processedImage->GetWidth(&width)) || FAILED(processedImage->GetHeight(&height)) ||
        FAILED(processedImage->GetResource(&resource)) || FAILED(processedImage->GetResourceFormat(&format)) ||
        FAILED(processedImage->GetResourceSizeBytes(&sizeBytes)) || FAILED(processedImage->GetResourceType(&type))) {
      return E_FAIL;
    }
    KestrixPipeline pipeline{};
    void* context = nullptr;
    void* commandQueue = nullptr;
    if (FAILED(device_->GetPipeline(&pipeline, &context, &commandQueue))) return E_FAIL;

    if (textureHelper_ != nullptr && textureHelper_->NeedsRealloc(context, commandQueue, width, height, format)) {
      // The member is cleared before Destroy runs, so if making the replacement fails or throws,
      // the destructor cannot destroy the old one again and the next call starts afresh.
      std::exchange(textureHelper_, nullptr)->Destroy();
    }
    if (textureHelper_ == nullptr) {
      textureHelper_ = services_.createTextureHelper(context, commandQueue, width, height, format);
      if (textureHelper_ == nullptr) return E_FAIL;
    }
    bool uploaded = false;
    // CPU and Halide buffers are host memory and their size can be checked; other types are passed
    // on as resource handles.
    if (type == kestrixResourceTypeBufferCPU || type == kestrixResourceTypeBufferHalide) {
      // An image smaller than its own size says would be read past its end.
      const std::uint64_t needed = std::uint64_t{width} * height * HostBytesPerPixel(format);
      // The product is computed in 64 bits: 65536 x 65536 pixels would already wrap to 0 in 32. A
      // zero width, height or pixel size gives needed == 0 and is refused.
      if (resource == nullptr || needed == 0 || sizeBytes < needed) return E_FAIL;
      // The texture helper takes the target before the name, the reverse of this method's own
      // parameter order.
      uploaded = textureHelper_->SetImageFromHost(resource, format, openGLTextureTarget, openGLTextureName);
    } else {
      uploaded = textureHelper_->SetImageFromResource(resource, format, openGLTextureTarget, openGLTextureName);
    }
    return uploaded ? S_OK : E_FAIL;
  });
}

}  // namespace kestrix::api
