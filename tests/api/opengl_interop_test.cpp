// The OpenGL interop helper with the built-in texture helper, on a fake GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KestrixAPI.h"
#include "api/gl_texture_helper.h"
#include "api/opengl_interop_helper.h"
#include "fake_gl.h"

namespace kestrix::api::test {
namespace {

// A processed image in CPU memory whose size can be made to disagree with its dimensions. It lives
// on the test's stack, so its reference methods return fixed numbers and never delete anything.
class FakeImage final : public IKestrixProcessedImage {
 public:
  FakeImage(std::uint32_t width, std::uint32_t height, KestrixResourceFormat format, std::uint64_t extraBytes = 0,
            std::int64_t shortBy = 0)
      : width_(width), height_(height), format_(format) {
    // extraBytes and shortBy shift the size away from width * height * bytes per pixel. A 4 by 4
    // RGBA8 image takes 64 bytes, and with shortBy at 1 it reports 63.
    pixels_.resize(std::uint64_t{width} * height * HostBytesPerPixel(format) + extraBytes - shortBy);
    for (std::size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = static_cast<std::uint8_t>(i * 7);
  }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetWidth(std::uint32_t* w) override { return *w = width_, S_OK; }
  HRESULT GetHeight(std::uint32_t* h) override { return *h = height_, S_OK; }
  HRESULT GetResource(void** r) override { return *r = pixels_.data(), S_OK; }
  HRESULT GetResourceType(KestrixResourceType* t) override { return *t = kestrixResourceTypeBufferCPU, S_OK; }
  HRESULT GetResourceFormat(KestrixResourceFormat* f) override { return *f = format_, S_OK; }
  HRESULT GetResourceSizeBytes(std::uint64_t* s) override { return *s = pixels_.size(), S_OK; }
  HRESULT GetResourceContextAndCommandQueue(void** c, void** q) override { return *c = *q = nullptr, S_OK; }
  std::vector<std::uint8_t> pixels_;

 private:
  std::uint32_t width_, height_;
  KestrixResourceFormat format_;
};

// Unlike the image, the device keeps a true reference count, so a test can tell whether the helper
// gave back what it took. It is a member of Interop and does not delete itself at zero.
class FakeDevice final : public IKestrixPipelineDevice {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT SetBestInstructionSet() override { return S_OK; }
  HRESULT SetInstructionSet(KestrixInstructionSet) override { return S_OK; }
  HRESULT GetInstructionSet(KestrixInstructionSet*) override { return S_OK; }
  HRESULT GetIndex(std::uint32_t* index) override { return *index = 0, S_OK; }
  HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetInterop(KestrixInterop* interop) override { return *interop = kestrixInteropOpenGL, S_OK; }
  HRESULT GetPipeline(KestrixPipeline* pipeline, void** context, void** queue) override {
    *pipeline = kestrixPipelineCPU;
    *context = *queue = nullptr;
    return S_OK;
  }
  HRESULT GetPipelineName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetOpenGLInteropHelper(IKestrixOpenGLInteropHelper**) override { return E_NOTIMPL; }
  ULONG refs = 1;
};

// Supplies a fixed preferred format and the real built-in texture helper, so the tests run the
// actual upload code with only the GL functions replaced.
InteropServices BuiltInServices() {
  return {[] { return std::uint32_t{kestrixResourceFormatRGBAU8}; }, CreateBuiltInGLTextureHelper};
}

// Owns a device and the interop helper built on it. Creating the helper makes no GL call; textures
// appear with the first image, which is why tests can change the fake GL state after constructing
// this.
struct Interop {
  FakeDevice device;
  IKestrixOpenGLInteropHelper* helper = nullptr;
  Interop() { EXPECT_EQ(CreateOpenGLInteropHelper(&device, BuiltInServices(), &helper), S_OK); }
  ~Interop() {
    // The check is needed because a test may release the helper early and clear the pointer.
    if (helper) helper->Release();
  }
  HRESULT Set(FakeImage& image, std::uint32_t* name, std::uint32_t* target = nullptr) {
    std::uint32_t ignored = 0;
    // SetImage refuses a null target, so callers who do not care about it get a throwaway
    // variable.
    return helper->SetImage(&image, name, target ? target : &ignored);
  }
};

TEST(OpenGLInterop, TexturesAlternateBABAndANewSizeRecreatesThem) {
  FakeGlScope scope;
  Interop interop;
  FakeImage image(8, 4, kestrixResourceFormatRGBAU8);
  std::uint32_t names[3] = {}, target = 0;
  for (std::uint32_t& name : names) ASSERT_EQ(interop.Set(image, &name, &target), S_OK);
  EXPECT_EQ(target, 0x0DE1u);
  EXPECT_NE(names[0], names[1]);
  EXPECT_EQ(names[0], names[2]);
  EXPECT_EQ(names[1], 10u);  // texture A, the first made, comes second
  EXPECT_EQ(scope.gl.live.size(), 2u);
  FakeImage larger(16, 4, kestrixResourceFormatRGBAU8);
  std::uint32_t name = 0;
  ASSERT_EQ(interop.Set(larger, &name), S_OK);
  // A change of size replaces the pair: both 8 by 4 textures are deleted and two of 16 by 4 take
  // their place, so the number alive is still 2.
  EXPECT_EQ(scope.gl.deleted.size(), 2u);
  EXPECT_EQ(scope.gl.live.size(), 2u);
  EXPECT_EQ(scope.gl.uploads.back().width, 16);
  FakeDevice& device = interop.device;
  IKestrixPipelineDevice* queried = nullptr;
  EXPECT_EQ(interop.helper->QueryInterface(IID_IKestrixPipelineDevice, reinterpret_cast<void**>(&queried)), S_OK);
  // A query for the device interface on the helper leads to the device it was created with, and
  // adds a reference to be released.
  EXPECT_EQ(queried, &device);
  queried->Release();
  interop.helper->Release();
  // Clearing the pointer keeps the destructor of Interop from releasing the helper a second time.
  interop.helper = nullptr;
  EXPECT_TRUE(scope.gl.live.empty());  // the last release deletes the textures
  EXPECT_EQ(device.refs, 1u);
}

TEST(OpenGLInterop, AnErrorAtAnyCreationStepLeavesNoTexturesAndNoHelper) {
  // Log the creation's calls once, then fail each step in turn. Reads of
  // state (the binding, the unpack parameters) may fail without harm: the
  // context then lacks that state and nothing is restored.
  std::vector<std::string> steps;
  {
    FakeGlScope scope;
    TextureHelper* helper = CreateBuiltInGLTextureHelper(nullptr, nullptr, 4, 4, kestrixResourceFormatRGBAU8);
    ASSERT_NE(helper, nullptr);
    // The log is copied before Destroy, so that it ends with the calls of the creation.
    steps = scope.gl.log;
    helper->Destroy();
  }
  // The search runs backwards, and base() of a reverse iterator points one past the element found.
  // lastImage is thus the number of steps up to and including the last TexImage2D; if that were
  // call 20, counted from 0, the loop would run to step 20.
  const auto lastImage = std::find(steps.rbegin(), steps.rend(), "TexImage2D").base() - steps.begin();
  int failing = 0;
  for (int step = 0; step < lastImage; ++step) {
    if (steps[step] == "GetIntegerv" || steps[step] == "PixelStorei") continue;
    SCOPED_TRACE(step);
    ++failing;
    FakeGlScope scope;
    // The step number from the log can be used directly, because the new scope counts from 0 again
    // and building the Interop makes no GL call.
    scope.gl.failAtCall = step;
    Interop interop;
    FakeImage image(4, 4, kestrixResourceFormatRGBAU8);
    std::uint32_t name = 0;
    EXPECT_EQ(interop.Set(image, &name), E_FAIL);
    EXPECT_TRUE(scope.gl.live.empty());
    // Step 0 creates the names, so when it fails there is nothing to delete. From step 1 on both
    // names exist and both must go, even if only the first texture had been touched.
    if (step > 0) {
      EXPECT_EQ(scope.gl.deleted.size(), 2u);  // both names made were deleted
    }
    scope.gl.failAtCall = -1;
    EXPECT_EQ(interop.Set(image, &name), S_OK);  // nothing was kept: a new helper is made
  }
  EXPECT_EQ(failing, 1 + 2 * 8);  // the names, then bind, six parameters and the image of each texture
}

TEST(OpenGLInterop, PendingHostErrorsAreDrainedAndUnpackStateIsRestored) {
  FakeGlScope scope;
  Interop interop;
  // Errors left over from the host would otherwise be taken for failures of the helper's own
  // calls.
  scope.gl.pendingErrors = 3;
  scope.gl.pixelStore[kGlUnpackRowLength] = 640;
  scope.gl.pixelStore[kGlUnpackSkipRows] = 2;
  scope.gl.pixelStore[kGlUnpackAlignment] = 8;
  scope.gl.pixelStore[kGlUnpackSwapBytes] = 1;
  // While an unpack buffer is bound, GL reads the pixel pointer as an offset into that buffer. It
  // has to be unbound before pixels in CPU memory are uploaded, and bound again afterwards.
  scope.gl.unpackBuffer = 5;
  const auto before = scope.gl.pixelStore;
  FakeImage image(4, 2, kestrixResourceFormatBGRAU8);
  std::uint32_t name = 0;
  ASSERT_EQ(interop.Set(image, &name), S_OK);
  ASSERT_FALSE(scope.gl.uploads.empty());
  // The rule holds for every upload, including the empty images made at creation. A leftover row
  // length of 640, say, would make GL step 640 pixels per row through an image only 4 wide.
  for (const FakeGl::Upload& upload : scope.gl.uploads) {
    EXPECT_EQ(upload.unpack.at(kGlUnpackRowLength), 0);
    EXPECT_EQ(upload.unpack.at(kGlUnpackSkipRows), 0);
    EXPECT_EQ(upload.unpack.at(kGlUnpackSkipPixels), 0);
    EXPECT_EQ(upload.unpack.at(kGlUnpackAlignment), 1);
    EXPECT_EQ(upload.unpack.at(kGlUnpackSwapBytes), 0);
    EXPECT_EQ(upload.unpackBuffer, 0);
  }
  EXPECT_EQ(scope.gl.uploads.back().format, kGlBgra);
  EXPECT_EQ(scope.gl.pixelStore, before);
  EXPECT_EQ(scope.gl.unpackBuffer, 5);

  // Draining until no error is left would never end here, so the helper has to give up after a
  // while and report failure.
  scope.gl.errorsForever = true;  // a context that reports errors for ever
  FakeImage other(8, 8, kestrixResourceFormatRGBAU8);
  EXPECT_EQ(interop.Set(other, &name), E_FAIL);
}

TEST(OpenGLInterop, NullOutPointersAndShortImagesTouchNoGl) {
  FakeGlScope scope;
  Interop interop;
  FakeImage image(4, 4, kestrixResourceFormatRGBAU8);
  std::uint32_t name = 0, target = 0;
  EXPECT_EQ(interop.helper->SetImage(&image, nullptr, &target), E_POINTER);
  EXPECT_EQ(interop.helper->SetImage(&image, &name, nullptr), E_POINTER);
  EXPECT_EQ(interop.helper->SetImage(nullptr, &name, &target), E_POINTER);
  // Neither building the helper nor any of the three refused calls has reached GL.
  EXPECT_EQ(scope.gl.calls, 0);
  // One byte short of the 64 that a 4 by 4 image needs. It must be refused before its pixels are
  // uploaded, since the upload would read past the end.
  FakeImage shortImage(4, 4, kestrixResourceFormatRGBAU8, 0, 1);
  EXPECT_EQ(interop.Set(shortImage, &name), E_FAIL);
  EXPECT_TRUE(scope.gl.uploads.size() <= 2u);  // only the creation's empty images
  KestrixResourceFormat preferred{};
  EXPECT_EQ(interop.helper->GetPreferredResourceFormat(&preferred), S_OK);
  EXPECT_EQ(preferred, kestrixResourceFormatRGBAU8);
}

// Each pixel takes one value from each plane and gets an opaque alpha. With two pixels, the first
// uses positions 0, 2 and 4 of the planar data and becomes 0.1, 0.3, 0.5, 1.0.
TEST(OpenGLInterop, PlanarImagesAreInterleavedIntoRgba) {
  FakeGlScope scope;
  Interop interop;
  FakeImage planar(2, 1, kestrixResourceFormatRGBF32Planar);
  const float planes[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};  // R R G G B B
  std::memcpy(planar.pixels_.data(), planes, sizeof planes);
  std::uint32_t name = 0;
  ASSERT_EQ(interop.Set(planar, &name), S_OK);
  const FakeGl::Upload& upload = scope.gl.uploads.back();
  EXPECT_EQ(upload.format, kGlRgba);
  EXPECT_EQ(upload.type, kGlFloat);
  float rgba[8];
  std::memcpy(rgba, upload.firstBytes.data(), sizeof rgba);
  const float expected[8] = {0.1f, 0.3f, 0.5f, 1.0f, 0.2f, 0.4f, 0.6f, 1.0f};
  // Exact comparison is fine for these floats because they are only moved, never calculated.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rgba[i], expected[i]) << i;

  std::uint16_t wide[12];
  const std::uint16_t widePlanes[6] = {1, 2, 3, 4, 5, 6};
  // The 16-bit version is called directly, without GL. Its opaque alpha is 65535, the largest
  // value of the type, where the float version uses 1.0.
  InterleaveRgbU16Planar(widePlanes, 2, wide);
  const std::uint16_t wideExpected[8] = {1, 3, 5, 65535, 2, 4, 6, 65535};
  EXPECT_EQ(std::memcmp(wide, wideExpected, sizeof wideExpected), 0);
}

}  // namespace
}  // namespace kestrix::api::test
