#pragma once
// Texture helpers put processed images into OpenGL textures for the interop
// helper. A pipeline's services make them; a plug-in's own must present the
// same virtual slots, in this order. Every call needs the host's OpenGL
// context current on the calling thread, and so does the last release of a
// helper (Destroy deletes its textures).
#include <cstdint>
#include <memory>

namespace kestrix::api {

class TextureHelper {
 public:
  virtual std::uint64_t GetWidth() = 0;
  virtual std::uint64_t GetHeight() = 0;
  virtual std::uint32_t GetPreferredFormat() = 0;
  virtual void GetCounts(std::uint32_t* first, std::uint32_t* second) = 0;
  virtual bool NeedsRealloc(void* context, void* commandQueue, std::uint64_t width, std::uint64_t height,
                            std::uint32_t format) = 0;
  virtual bool SetImageFromResource(void* resource, std::uint32_t format, std::uint32_t* target,
                                    std::uint32_t* textureName) = 0;
  // `pixels` is an image of the helper's size in `format` (the caller
  // checked its size).
  virtual bool SetImageFromHost(const void* pixels, std::uint32_t format, std::uint32_t* target,
                                std::uint32_t* textureName) = 0;
  // Deletes the textures and scratch memory, then the helper.
  virtual void Destroy() = 0;
  virtual ~TextureHelper() = default;
};

// The CPU pipeline's helper: two RGBA8 textures of the given size used in
// turn. Null when the textures cannot be made (no GL, or a GL error).
TextureHelper* CreateBuiltInGLTextureHelper(void* context, void* commandQueue, std::uint32_t width,
                                            std::uint32_t height, std::uint32_t format);

// Bytes per pixel of a resource format over all its planes; 0 for another value.
std::uint32_t HostBytesPerPixel(std::uint32_t format) noexcept;

// The planar formats interleaved into RGBA for upload (alpha 65535 or 1.0).
void InterleaveRgbU16Planar(const std::uint16_t* planes, std::uint64_t pixels, std::uint16_t* rgba) noexcept;
void InterleaveRgbF32Planar(const float* planes, std::uint64_t pixels, float* rgba) noexcept;

}  // namespace kestrix::api
