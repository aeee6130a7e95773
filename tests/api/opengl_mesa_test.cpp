// The built-in texture helper on a real OpenGL: an EGL surfaceless context
// on Mesa's software rasteriser. Each of the nine formats is uploaded and
// read back as RGBA8.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <vector>

#include "KestrixAPI.h"
#include "api/gl_functions.h"
#include "api/gl_texture_helper.h"
#include "platform/dynamic_library.h"

namespace kestrix::api::test {
namespace {

// The EGL entry points, loaded at run time so that the test binary needs no
// EGL at link time.
struct Egl {
  // The destructor reads display and getProcAddress to learn how far Start() got, so both must
  // stay at their empty values until the step that fills them succeeds.
  platform::LibraryHandle library = nullptr;
  PFNEGLGETPROCADDRESSPROC getProcAddress = nullptr;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  std::string failure;

  // Needs getProcAddress to be set. F must be the exact function pointer type of the named entry
  // point, since the cast checks nothing.
  template <typename F>
  F Get(const char* name) {
    return reinterpret_cast<F>(getProcAddress(name));
  }

  // Runs the EGL start-up in the order EGL demands and stops at the first step that fails. A false
  // return leaves the reason in failure, which the test prints when it skips itself, so a machine
  // without this driver counts as skipped and not as failed.
  bool Start() {
    library = platform::LoadLibrary("libEGL.so.1");
    // The comma expression stores the reason first and then yields false as the return value. The
    // later steps use the same form.
    if (library == nullptr) return failure = "no libEGL.so.1", false;
    getProcAddress = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(platform::FindSymbol(library, "eglGetProcAddress"));
    if (getProcAddress == nullptr) return failure = "no eglGetProcAddress", false;
    auto getPlatformDisplay = Get<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
    auto initialize = Get<PFNEGLINITIALIZEPROC>("eglInitialize");
    auto bindApi = Get<PFNEGLBINDAPIPROC>("eglBindAPI");
    auto chooseConfig = Get<PFNEGLCHOOSECONFIGPROC>("eglChooseConfig");
    auto createContext = Get<PFNEGLCREATECONTEXTPROC>("eglCreateContext");
    auto makeCurrent = Get<PFNEGLMAKECURRENTPROC>("eglMakeCurrent");
    // All six pointers are checked before the first is called, so a partial EGL ends in a skip and
    // not in a call through null.
    if (!getPlatformDisplay || !initialize || !bindApi || !chooseConfig || !createContext || !makeCurrent) {
      return failure = "EGL entry points missing", false;
    }
    // The surfaceless platform needs no window system, so the test can run on a machine with no
    // display server.
    display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !initialize(display, &major, &minor)) return failure = "no surfaceless display", false;
    // Must come before the context is created: eglCreateContext builds a context for the currently
    // bound API, and the default is OpenGL ES, which lacks the glGetTexImage used below.
    if (!bindApi(EGL_OPENGL_API)) return failure = "no desktop OpenGL", false;
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // The outcome is judged by configs alone. If it stays 0, the next line passes a null config,
    // which works where EGL supports contexts without one.
    chooseConfig(display, attributes, &config, 1, &configs);
    context = createContext(display, configs > 0 ? config : nullptr, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) return failure = "no context", false;
    // No draw or read surface is bound. That is enough here, because the test only uploads and
    // reads textures and never touches a default framebuffer.
    if (!makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return failure = "cannot make current", false;
    return true;
  }

  // Also runs after a Start() that stopped half way. The context is released from the thread
  // before it is destroyed, because EGL only marks a current context for deletion; the display is
  // terminated last, since both earlier calls need it.
  ~Egl() {
    if (display != EGL_NO_DISPLAY && getProcAddress != nullptr) {
      auto makeCurrent = Get<PFNEGLMAKECURRENTPROC>("eglMakeCurrent");
      auto destroyContext = Get<PFNEGLDESTROYCONTEXTPROC>("eglDestroyContext");
      auto terminate = Get<PFNEGLTERMINATEPROC>("eglTerminate");
      makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (context != EGL_NO_CONTEXT) destroyContext(display, context);
      terminate(display);
    }
  }
};

// Pixel i of a 4 x 2 image: red 10 + 20i, green 200 - 20i, blue 40i + 3,
// alpha 255 - 10i, as 8-bit values; other depths carry the same values.
std::vector<std::uint8_t> ExpectedRgba8(bool hasAlpha) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 8; ++i) {
    rgba.push_back(std::uint8_t(10 + 20 * i));
    rgba.push_back(std::uint8_t(200 - 20 * i));
    // The last pixel wraps: for i = 7 the sum is 283, stored as 27. The cast makes this well
    // defined, and Image() starts from the same bytes, so both sides agree.
    rgba.push_back(std::uint8_t(40 * i + 3));
    // OpenGL returns 1.0 for the alpha of a texture that has none, which reads back as 255.
    rgba.push_back(hasAlpha ? std::uint8_t(255 - 10 * i) : 255);
  }
  return rgba;
}

// Encodes the pixels of ExpectedRgba8() in the layout of the given format, tightly packed and in
// host byte order. RGBU16, for example, gives 8 x 3 x 2 = 48 bytes. A format not in the switch
// gives an empty vector.
std::vector<std::uint8_t> Image(std::uint32_t format) {
  const std::vector<std::uint8_t> v = ExpectedRgba8(true);
  std::vector<std::uint8_t> bytes;
  auto put = [&](const void* p, std::size_t n) {
    bytes.insert(bytes.end(), static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
  };
  auto channel = [&](int pixel, int c) { return v[4 * pixel + c]; };
  // Row 1 is picked by bgra being true. Its first stored channel is index 2, blue, and its third
  // is index 0, red; green and alpha keep their places.
  const int orders[2][4] = {{0, 1, 2, 3}, {2, 1, 0, 3}};  // RGBA, BGRA
  auto interleaved = [&](int channels, bool bgra, int depth) {
    for (int i = 0; i < 8; ++i) {
      for (int k = 0; k < channels; ++k) {
        const std::uint8_t x = channel(i, orders[bgra][k]);
        if (depth == 1) put(&x, 1);
        if (depth == 2) {
          // Multiplying by 257 repeats the byte in both halves: 10 becomes 2570 (0x0A0A) and 255
          // becomes 65535. As x * 257 / 65535 equals x / 255, the read back to 8 bits gives x
          // again.
          const std::uint16_t w = std::uint16_t(x * 257);
          put(&w, 2);
        }
        if (depth == 4) {
          const float f = x / 255.0f;
          put(&f, 4);
        }
      }
    }
  };
  // Writes all eight reds, then all greens, then all blues, without alpha. Any depth other than 2
  // is written as float.
  auto planar = [&](int depth) {
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < 8; ++i) {
        const std::uint8_t x = channel(i, c);
        if (depth == 2) {
          const std::uint16_t w = std::uint16_t(x * 257);
          put(&w, 2);
        } else {
          const float f = x / 255.0f;
          put(&f, 4);
        }
      }
    }
  };
  switch (format) {
    case kestrixResourceFormatRGBAU8: interleaved(4, false, 1); break;
    case kestrixResourceFormatBGRAU8: interleaved(4, true, 1); break;
    case kestrixResourceFormatRGBU16: interleaved(3, false, 2); break;
    case kestrixResourceFormatRGBAU16: interleaved(4, false, 2); break;
    case kestrixResourceFormatBGRAU16: interleaved(4, true, 2); break;
    case kestrixResourceFormatRGBU16Planar: planar(2); break;
    case kestrixResourceFormatRGBF32: interleaved(3, false, 4); break;
    case kestrixResourceFormatRGBF32Planar: planar(4); break;
    case kestrixResourceFormatBGRAF32: interleaved(4, true, 4); break;
  }
  return bytes;
}

// Mesa's driver keeps allocations past its unloading, which the leak checker
// reports: the real driver is tried in the plain configuration only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif

TEST(OpenGLMesa, EveryFormatReadsBackAsItsRgba8) {
  // The constant is tested at run time, so the body is still compiled under the sanitizers, but
  // returns before the driver library is loaded.
  if (kUnderSanitizer) GTEST_SKIP() << "the GL driver is not built for the sanitizers";
  Egl egl;
  if (!egl.Start()) GTEST_SKIP() << "no EGL surfaceless OpenGL here: " << egl.failure;
  // Asked for only after Start() has made a context current, as the calls made through it act on
  // the current context.
  const GlFunctions* gl = GetGlFunctions();
  ASSERT_NE(gl, nullptr);
  platform::LibraryHandle opengl = platform::LoadLibrary("libOpenGL.so.0");
  using GetTexImage = void (*)(GLenum, GLint, GLenum, GLenum, void*);
  auto getTexImage = reinterpret_cast<GetTexImage>(platform::FindSymbol(opengl, "glGetTexImage"));
  ASSERT_NE(getTexImage, nullptr);

  const std::uint32_t formats[] = {kestrixResourceFormatRGBAU8,       kestrixResourceFormatBGRAU8,
                                   kestrixResourceFormatRGBU16,       kestrixResourceFormatRGBAU16,
                                   kestrixResourceFormatBGRAU16,      kestrixResourceFormatRGBU16Planar,
                                   kestrixResourceFormatRGBF32,       kestrixResourceFormatRGBF32Planar,
                                   kestrixResourceFormatBGRAF32};
  for (std::uint32_t format : formats) {
    SCOPED_TRACE(format);
    TextureHelper* helper = CreateBuiltInGLTextureHelper(nullptr, nullptr, 4, 2, format);
    ASSERT_NE(helper, nullptr);
    // The host's unpack state must not change what is read.
    gl->PixelStorei(kGlUnpackRowLength, 64);
    gl->PixelStorei(kGlUnpackAlignment, 8);
    const std::vector<std::uint8_t> image = Image(format);
    std::uint32_t target = 0, name = 0;
    ASSERT_TRUE(helper->SetImageFromHost(image.data(), format, &target, &name));
    EXPECT_EQ(target, kGlTexture2D);
    // Starts at -1, so a query that writes nothing cannot pass for the expected 64. The value
    // shows that the helper puts the host's row length back after its upload.
    GLint rowLength = -1;
    gl->GetIntegerv(kGlUnpackRowLength, &rowLength);
    EXPECT_EQ(rowLength, 64);
    gl->PixelStorei(kGlUnpackRowLength, 0);
    gl->PixelStorei(kGlUnpackAlignment, 4);
    gl->BindTexture(kGlTexture2D, name);
    std::vector<std::uint8_t> readBack(4 * 8, 0);
    gl->PixelStorei(0x0D05 /* GL_PACK_ALIGNMENT */, 1);
    // OpenGL converts level 0 to RGBA8 whatever the texture stores, so one comparison serves all
    // nine formats. A row is 4 x 4 = 16 bytes, and the two rows fill readBack exactly.
    getTexImage(kGlTexture2D, 0, kGlRgba, kGlUnsignedByte, readBack.data());
    // Errors stay pending until they are read, so this also catches one raised inside the helper's
    // upload.
    EXPECT_EQ(gl->GetError(), kGlNoError);
    const bool hasAlpha = format != kestrixResourceFormatRGBU16 && format != kestrixResourceFormatRGBU16Planar &&
                          format != kestrixResourceFormatRGBF32 && format != kestrixResourceFormatRGBF32Planar;
    EXPECT_EQ(readBack, ExpectedRgba8(hasAlpha));
    helper->Destroy();
  }
}

}  // namespace
}  // namespace kestrix::api::test
