/*
 * Uploads host pixel images into a pair of OpenGL textures that take turns, so that the texture
 * handed out last is not the one written next. CreateBuiltInGLTextureHelper makes both textures
 * through CreateTextures and then gives them to a GLTextureHelper, whose destructor deletes them.
 * SetImageFromHost maps the resource format to a GL format and type, interleaves planar input into
 * a scratch buffer, and uploads. Each GL sequence starts by draining old errors, because success
 * is judged by GetError alone. UnpackStateScope shields both the allocation and the uploads from
 * the host's pixel-store settings.
 */
#include "api/gl_texture_helper.h"

#include <cstdlib>
#include <new>

#include "KestrixAPI.h"
#include "api/gl_functions.h"
#include "platform/counted_object.h"

namespace kestrix::api {
namespace {

// Errors a host left pending would be taken for ours: read them away first,
// a bounded number of times (a lost context reports for ever).
bool DrainPendingErrors(const GlFunctions& gl) {
  for (int i = 0; i < 32; ++i) {
    if (gl.GetError() == kGlNoError) return true;
  }
  return false;
}

// Sets tightly packed, unswapped, client-memory unpacking for one upload and
// puts the host's state back afterwards. A parameter the context does not
// know (reading it raises an error) is left alone.
class UnpackStateScope {
 public:
  // Needs an empty error queue on entry: Read judges a parameter by GetError, so a stale error
  // would mark a valid one as unknown and leave it neither set nor restored. The indices below
  // follow the order of pixelStore_, where entry 3 is the alignment and the others are reset to 0.
  explicit UnpackStateScope(const GlFunctions& gl) : gl_(gl) {
    for (Saved& saved : pixelStore_) saved.known = Read(saved.name, &saved.value);
    Set(pixelStore_[0], 0);
    Set(pixelStore_[1], 0);
    Set(pixelStore_[2], 0);
    // Rows are tightly packed, so the alignment must be 1. A 3 pixel wide RGB U16 row has 18
    // bytes; with GL's default alignment of 4 the next row would be read from byte 20.
    Set(pixelStore_[3], 1);
    Set(pixelStore_[4], 0);
    if (gl_.BindBuffer != nullptr) {
      unpackBufferKnown_ = Read(kGlPixelUnpackBufferBinding, &unpackBuffer_);
      // While a pixel unpack buffer is bound, GL takes the data pointer of TexImage2D as an offset
      // into that buffer, so client memory can only be read with none bound.
      if (unpackBufferKnown_ && unpackBuffer_ != 0) gl_.BindBuffer(kGlPixelUnpackBuffer, 0);
    }
  }
  ~UnpackStateScope() {
    for (Saved& saved : pixelStore_) {
      if (saved.known) gl_.PixelStorei(saved.name, saved.value);
    }
    if (unpackBufferKnown_ && unpackBuffer_ != 0) gl_.BindBuffer(kGlPixelUnpackBuffer, static_cast<GLuint>(unpackBuffer_));
  }
  UnpackStateScope(const UnpackStateScope&) = delete;
  UnpackStateScope& operator=(const UnpackStateScope&) = delete;

 private:
  struct Saved {
    GLenum name;
    GLint value = 0;
    bool known = false;
  };
  bool Read(GLenum name, GLint* value) {
    gl_.GetIntegerv(name, value);
    // Reading the error also clears it, so an unknown parameter does not make the later upload
    // look failed.
    return gl_.GetError() == kGlNoError;
  }
  void Set(const Saved& saved, GLint value) {
    if (saved.known) gl_.PixelStorei(saved.name, value);
  }

  const GlFunctions& gl_;
  Saved pixelStore_[5] = {{kGlUnpackRowLength}, {kGlUnpackSkipRows}, {kGlUnpackSkipPixels}, {kGlUnpackAlignment},
                          {kGlUnpackSwapBytes}};
  GLint unpackBuffer_ = 0;
  bool unpackBufferKnown_ = false;
};

void* AllocateScratch(std::uint64_t bytes) {
  // The limit keeps the rounding below from wrapping. aligned_alloc wants a size that is a
  // multiple of the alignment: 33 bytes become (33 + 31) / 32 * 32 = 64.
  if (bytes == 0 || bytes > SIZE_MAX - 31) return nullptr;
  return std::aligned_alloc(32, (bytes + 31) / 32 * 32);
}

class GLTextureHelper final : CountedObject, public TextureHelper {
 public:
  GLTextureHelper(const GlFunctions& gl, std::uint64_t width, std::uint64_t height, const GLuint (&names)[2])
      : gl_(gl), width_(width), height_(height), names_{names[0], names[1]} {}

  std::uint64_t GetWidth() override { return width_; }
  std::uint64_t GetHeight() override { return height_; }
  std::uint32_t GetPreferredFormat() override { return kestrixResourceFormatRGBAU8; }
  void GetCounts(std::uint32_t* first, std::uint32_t* second) override {
    if (first != nullptr) *first = 1;
    if (second != nullptr) *second = 1;
  }
  // The format is compared with the one preferred format, not with the wider set that
  // SetImageFromHost converts: the same size with BGRAU8 still answers true.
  bool NeedsRealloc(void*, void*, std::uint64_t width, std::uint64_t height, std::uint32_t format) override {
    return width != width_ || height != height_ || format != GetPreferredFormat();
  }
  bool SetImageFromResource(void*, std::uint32_t, std::uint32_t*, std::uint32_t*) override { return false; }
  bool SetImageFromHost(const void* pixels, std::uint32_t format, std::uint32_t* target,
                        std::uint32_t* textureName) override;
  void Destroy() override { delete this; }
  ~GLTextureHelper() override {
    std::free(scratch_);
    gl_.DeleteTextures(2, names_);
  }

 private:
  bool EnsureScratch(std::uint64_t bytes);

  // Held by reference, so the function table must outlive the helper; the destructor still calls
  // through it.
  const GlFunctions& gl_;
  std::uint32_t index_ = 0;
  std::uint64_t width_;
  std::uint64_t height_;
  void* scratch_ = nullptr;
  std::uint64_t scratchSize_ = 0;
  GLuint names_[2];
};

// Grows only, and does not keep the old contents, since each planar upload rewrites the whole
// buffer. The size is zeroed before allocating, so a failure leaves an empty but consistent state
// and the next call tries again.
bool GLTextureHelper::EnsureScratch(std::uint64_t bytes) {
  if (scratch_ != nullptr && scratchSize_ >= bytes) return true;
  std::free(scratch_);
  scratchSize_ = 0;
  scratch_ = AllocateScratch(bytes);
  if (scratch_ == nullptr) return false;
  scratchSize_ = bytes;
  return true;
}

bool GLTextureHelper::SetImageFromHost(const void* pixels, std::uint32_t format, std::uint32_t* target,
                                       std::uint32_t* textureName) {
  if (pixels == nullptr || target == nullptr || textureName == nullptr) return false;
  const std::uint64_t count = width_ * height_;
  // Leaves room for the largest factor used below, 16 bytes per pixel, so neither count * 8 nor
  // count * 16 can overflow.
  if (count > (UINT64_MAX >> 4)) return false;
  const void* data = pixels;
  GLenum pixelFormat = kGlRgba, pixelType = kGlUnsignedByte;
  switch (format) {
    case kestrixResourceFormatRGBAU8: pixelFormat = kGlRgba, pixelType = kGlUnsignedByte; break;
    case kestrixResourceFormatBGRAU8: pixelFormat = kGlBgra, pixelType = kGlUnsignedByte; break;
    case kestrixResourceFormatRGBU16: pixelFormat = kGlRgb, pixelType = kGlUnsignedShort; break;
    case kestrixResourceFormatRGBAU16: pixelFormat = kGlRgba, pixelType = kGlUnsignedShort; break;
    case kestrixResourceFormatBGRAU16: pixelFormat = kGlBgra, pixelType = kGlUnsignedShort; break;
    case kestrixResourceFormatRGBF32: pixelFormat = kGlRgb, pixelType = kGlFloat; break;
    case kestrixResourceFormatBGRAF32: pixelFormat = kGlBgra, pixelType = kGlFloat; break;
    case kestrixResourceFormatRGBU16Planar:
      // Three 16-bit planes take 6 bytes per pixel in the source but 8 in scratch, because
      // interleaving adds an alpha channel. The float case likewise grows from 12 to 16.
      if (!EnsureScratch(count * 8)) return false;
      InterleaveRgbU16Planar(static_cast<const std::uint16_t*>(pixels), count, static_cast<std::uint16_t*>(scratch_));
      data = scratch_, pixelFormat = kGlRgba, pixelType = kGlUnsignedShort;
      break;
    case kestrixResourceFormatRGBF32Planar:
      if (!EnsureScratch(count * 16)) return false;
      InterleaveRgbF32Planar(static_cast<const float*>(pixels), count, static_cast<float*>(scratch_));
      data = scratch_, pixelFormat = kGlRgba, pixelType = kGlFloat;
      break;
    default: return false;
  }
  // Packed formats upload straight from the host's pixels, so the scratch memory is given back
  // here. A host that alternates planar and packed images allocates it anew each time.
  if (format != kestrixResourceFormatRGBU16Planar && format != kestrixResourceFormatRGBF32Planar) {
    std::free(scratch_);
    scratch_ = nullptr;
    scratchSize_ = 0;
  }
  // The index moves before any GL call, so a failed upload also uses up a turn and the next
  // attempt goes to the other texture.
  index_ = (index_ - 1) & 1;  // the first upload goes to texture 1, then 0, 1, ...
  const GLuint texture = names_[index_];
  if (!DrainPendingErrors(gl_)) return false;
  gl_.BindTexture(kGlTexture2D, texture);
  if (gl_.GetError() != kGlNoError) return false;
  {
    UnpackStateScope unpack(gl_);
    // The storage is always RGBA8, whatever the source type: GL converts 16-bit and float channels
    // to 8 bits and clamps floats to 0..1.
    gl_.TexImage2D(kGlTexture2D, 0, kGlRgba8, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), 0,
                   pixelFormat, pixelType, data);
    // Checked inside the scope, so that the error belongs to the upload and not to the calls that
    // restore the host's state.
    if (gl_.GetError() != kGlNoError) return false;
  }
  *target = kGlTexture2D;
  *textureName = texture;
  return true;
}

// Two RGBA8 textures of the size, each with one level, clamped and linear.
bool CreateTextures(const GlFunctions& gl, std::uint64_t width, std::uint64_t height, GLuint (&names)[2]) {
  if (!DrainPendingErrors(gl)) return false;
  gl.GenTextures(2, names);
  if (gl.GetError() != kGlNoError) return false;
  GLint previous = 0;
  gl.GetIntegerv(kGlTextureBinding2D, &previous);
  const bool restore = gl.GetError() == kGlNoError;
  bool failed = false;
  // Runs a call only while all earlier ones succeeded. This matters after a failed BindTexture,
  // when the parameter calls would otherwise change whichever texture the host had bound.
  auto step = [&](auto&& call) {
    if (failed) return;
    call();
    failed = gl.GetError() != kGlNoError;
  };
  for (GLuint name : names) {
    step([&] { gl.BindTexture(kGlTexture2D, name); });
    step([&] { gl.TexParameteri(kGlTexture2D, kGlTextureBaseLevel, 0); });
    step([&] { gl.TexParameteri(kGlTexture2D, kGlTextureMaxLevel, 0); });
    step([&] { gl.TexParameteri(kGlTexture2D, kGlTextureWrapS, kGlClampToEdge); });
    step([&] { gl.TexParameteri(kGlTexture2D, kGlTextureWrapT, kGlClampToEdge); });
    step([&] { gl.TexParameteri(kGlTexture2D, kGlTextureMinFilter, kGlLinear); });
    step([&] { gl.TexParameteri(kGlTexture2D, kGlTextureMagFilter, kGlLinear); });
    step([&] {
      // Needed although no pixels are passed: with an unpack buffer bound, the null pointer would
      // mean offset 0 in it instead of storage without contents.
      UnpackStateScope unpack(gl);
      gl.TexImage2D(kGlTexture2D, 0, kGlRgba8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, kGlRgba,
                    kGlUnsignedByte, nullptr);
    });
  }
  if (restore) gl.BindTexture(kGlTexture2D, static_cast<GLuint>(previous));
  if (failed) {
    gl.BindTexture(kGlTexture2D, 0);
    gl.DeleteTextures(2, names);
    names[0] = names[1] = 0;
    return false;
  }
  return true;
}

}  // namespace

// Planar and packed variants of a format give the same figure, as only the layout differs: RGB U16
// is 3 channels of 2 bytes, 6 in both.
std::uint32_t HostBytesPerPixel(std::uint32_t format) noexcept {
  switch (format) {
    case kestrixResourceFormatRGBAU8:
    case kestrixResourceFormatBGRAU8: return 4;
    case kestrixResourceFormatRGBU16:
    case kestrixResourceFormatRGBU16Planar: return 6;
    case kestrixResourceFormatRGBAU16:
    case kestrixResourceFormatBGRAU16: return 8;
    case kestrixResourceFormatRGBF32:
    case kestrixResourceFormatRGBF32Planar: return 12;
    case kestrixResourceFormatBGRAF32: return 16;
    default: return 0;
  }
}

// `rgba` must have room for 4 * pixels values and must not overlap the planes. With 2 pixels, the
// input r0 r1 g0 g1 b0 b1 becomes r0 g0 b0 65535 r1 g1 b1 65535.
void InterleaveRgbU16Planar(const std::uint16_t* planes, std::uint64_t pixels, std::uint16_t* rgba) noexcept {
  const std::uint16_t* red = planes;
  const std::uint16_t* green = planes + pixels;
  const std::uint16_t* blue = planes + 2 * pixels;
  for (std::uint64_t i = 0; i < pixels; ++i) {
    rgba[4 * i + 0] = red[i];
    rgba[4 * i + 1] = green[i];
    rgba[4 * i + 2] = blue[i];
    rgba[4 * i + 3] = 65535;
  }
}

void InterleaveRgbF32Planar(const float* planes, std::uint64_t pixels, float* rgba) noexcept {
  const float* red = planes;
  const float* green = planes + pixels;
  const float* blue = planes + 2 * pixels;
  for (std::uint64_t i = 0; i < pixels; ++i) {
    rgba[4 * i + 0] = red[i];
    rgba[4 * i + 1] = green[i];
    rgba[4 * i + 2] = blue[i];
    rgba[4 * i + 3] = 1.0f;
  }
}

TextureHelper* CreateBuiltInGLTextureHelper(void*, void*, std::uint32_t width, std::uint32_t height, std::uint32_t) {
  const GlFunctions* gl = GetGlFunctions();
  // GL takes sizes as signed 32-bit values, so larger ones would turn negative in the casts to
  // GLsizei.
  if (gl == nullptr || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return nullptr;
  GLuint names[2] = {0, 0};
  if (!CreateTextures(*gl, width, height, names)) return nullptr;
  auto* helper = new (std::nothrow) GLTextureHelper(*gl, width, height, names);
  // The helper owns the textures only once it exists, so they are deleted here when its allocation
  // fails.
  if (helper == nullptr) gl->DeleteTextures(2, names);
  return helper;
}

}  // namespace kestrix::api
