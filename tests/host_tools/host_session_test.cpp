// A host's session through libkestrix.so: the factory's road, clips that
// cannot be opened, and frames read, decoded and processed, trimmed and
// edited through the sidecar.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "clip_report.h"
#include "host_session.h"
#include "host_tools_test_support.h"
#include "scene_distance.h"

namespace kestrix::host::test {
namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(HostSession, ReachesTheSharedLibraryAndNamesItsInstructionSet) {
  // The factory comes from libkestrix.so, not from a copy of its code in this program.
  EXPECT_NE(HostSession::LibraryPath().find("libkestrix.so"), std::string::npos) << HostSession::LibraryPath();

  Ref<HostCallback> callback;
  {
    HostSession session;
    callback = Ref<HostCallback>(&session.Callback());
    const std::vector<HostSession::CpuDevice> devices = session.CpuDevices();
    ASSERT_FALSE(devices.empty());
    // The default device, the best, decodes; the built-in SSE 4.1 services are always there.
    EXPECT_EQ(devices.front().instructionSet, session.InstructionSet()) << devices.front().name;
    EXPECT_TRUE(std::any_of(devices.begin(), devices.end(),
                            [](const auto& d) { return d.instructionSet == kestrixInstructionSetSSE41; }));
  }
  // The codec let go of the callback when the session ended.
  callback->AddRef();
  EXPECT_EQ(callback->Release(), 1u);
}

TEST(HostSession, AClipThatCannotBeOpenedIsACleanErrorAndIsLeftAlone) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::string contents;  // empty name of contents: no file
    bool exists;
  };
  const Case cases[] = {{"missing.ktrx", "", false},
                        {"empty.ktrx", "", true},
                        {"text.ktrx", "not a clip at all\n", true},
                        {"truncated-atom.ktrx", std::string("\0\0\0\x40moov", 8), true}};
  HostSession session;
  for (const Case& c : cases) {
    const std::string path = folder.File(c.name);
    if (c.exists) {
      std::ofstream(path, std::ios::binary) << c.contents;
    }
    try {
      session.OpenClip(path);
      ADD_FAILURE() << c.name << " opened";
    } catch (const HostError& error) {
      EXPECT_TRUE(FAILED(error.Result())) << c.name;
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
    EXPECT_EQ(std::filesystem::exists(path), c.exists) << c.name;
    if (c.exists) {
      EXPECT_EQ(Contents(path), c.contents) << c.name;
    }
  }
}

class SceneClip : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteClip("scene", path));
    clip = session.OpenClip(path);
  }
  void ReadTheFrame() { frame = session.ReadFrame(clip.Get(), kFrame); }
  static constexpr std::uint64_t kFrame = 2;
  TempFolder folder;
  const std::string path = folder.File("scene.ktrx");
  HostSession session;
  Ref<IKestrixClip> clip;
  Ref<IKestrixFrame> frame;
};

TEST_F(SceneClip, PicturesAreTheSceneAtEachScaleAndFormat) {
  ReadTheFrame();
  struct Case {
    KestrixResolutionScale scale;
    KestrixResourceFormat format;
    std::uint32_t resolutionIndex;
    double leastPsnr;
  };
  const Case cases[] = {{kestrixResolutionScaleFull, kestrixResourceFormatRGBAU8, 0, 40},
                        {kestrixResolutionScaleHalf, kestrixResourceFormatRGBAU8, 1, 40},
                        {kestrixResolutionScaleFull, kestrixResourceFormatRGBF32, 0, 30}};
  auto resolutions = Query<IKestrixClipResolutions>(clip.Get(), IID_IKestrixClipResolutions);
  ASSERT_TRUE(resolutions);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FormatName(c.format)) + " at " + ScaleName(c.scale));
    const DecodeRequest request{.scale = c.scale, .format = c.format};
    const DecodedImage image = session.Decode(frame.Get(), request);
    std::uint32_t width = 0, height = 0;
    ASSERT_EQ(resolutions->GetResolution(c.resolutionIndex, &width, &height), S_OK);
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    EXPECT_EQ(image.format, c.format);

    // The manual flow over the host's own buffers gives the same pixels.
    const ManualFrame manual = session.ManualDecode(clip.Get(), kFrame, request);
    const DecodedImage same = session.ManualProcess(manual);
    ASSERT_EQ(same.bytes.size(), image.bytes.size());
    EXPECT_TRUE(same.bytes == image.bytes);

    std::string why;
    const double psnr = DistanceFromScene(session, clip.Get(), kFrame, request, image, why);
    EXPECT_GE(psnr, c.leastPsnr) << why;
  }
}

TEST_F(SceneClip, AWhiteBalanceSavedInTheSidecarChangesTheFrameReadAgain) {
  ReadTheFrame();
  const DecodedImage before = session.Decode(frame.Get(), {});
  const Bstr key("white_balance_kelvin");
  Variant kelvin = Variant::U32(3200);
  ASSERT_EQ(frame->SetMetadata(key.Get(), kelvin.Get()), S_OK);
  ASSERT_EQ(clip->SaveSidecarFile(), S_OK);
  EXPECT_TRUE(std::filesystem::exists(folder.File("scene.sidecar")));
  frame.Reset();
  clip.Reset();

  // A new host finds the value in the sidecar.
  HostSession again;
  Ref<IKestrixClip> reopened = again.OpenClip(path);
  std::uint32_t attached = 0;
  ASSERT_EQ(reopened->GetSidecarFileAttached(&attached), S_OK);
  EXPECT_EQ(attached, 1u);
  Ref<IKestrixFrame> edited = again.ReadFrame(reopened.Get(), kFrame);
  Variant value;
  ASSERT_EQ(edited->GetMetadata(key.Get(), value.Out()), S_OK);
  EXPECT_EQ(value->vt, VT_UI4);
  EXPECT_EQ(value->ulVal, 3200u);
  const DecodedImage after = again.Decode(edited.Get(), {});
  ASSERT_EQ(after.bytes.size(), before.bytes.size());
  // A lower white balance setting shows the scene cooler: more blue, less red.
  double red = 0, blue = 0;
  for (std::size_t i = 0; i + 3 < after.bytes.size(); i += 4) {
    red += double(after.bytes[i]) - before.bytes[i];
    blue += double(after.bytes[i + 2]) - before.bytes[i + 2];
  }
  EXPECT_LT(red, 0);
  EXPECT_GT(blue, 0);
}

TEST_F(SceneClip, ATrimReportsItsProgressAndWritesTheRange) {
  const std::string out = folder.File("trimmed.ktrx");
  std::vector<float> progress;
  session.Trim(clip.Get(), out, 1, 2, [&progress](float p) { progress.push_back(p); });
  // 0 after the metadata, then 0/2 and 1/2 after the frames.
  EXPECT_EQ(progress, (std::vector<float>{0.0f, 0.0f, 0.5f}));
  Ref<IKestrixClip> trimmed = session.OpenClip(out);
  std::uint64_t frames = 0;
  ASSERT_EQ(trimmed->GetFrameCount(&frames), S_OK);
  EXPECT_EQ(frames, 2u);
  // Its frames process to the source's picture size (not cropped once more).
  std::uint32_t width = 0, height = 0, sourceWidth = 0, sourceHeight = 0;
  ASSERT_EQ(trimmed->GetWidth(&width), S_OK);
  ASSERT_EQ(trimmed->GetHeight(&height), S_OK);
  ASSERT_EQ(clip->GetWidth(&sourceWidth), S_OK);
  ASSERT_EQ(clip->GetHeight(&sourceHeight), S_OK);
  EXPECT_EQ(width, sourceWidth);
  EXPECT_EQ(height, sourceHeight);
  // An existing file is never replaced.
  const std::string kept = Contents(out);
  EXPECT_THROW(session.Trim(clip.Get(), out, 0, 1), HostError);
  EXPECT_EQ(Contents(out), kept);

  Ref<IKestrixFrame> first = session.ReadFrame(trimmed.Get(), 0);
  const DecodedImage image = session.Decode(first.Get(), {});
  const DecodedImage source = session.Decode(session.ReadFrame(clip.Get(), 1).Get(), {});
  EXPECT_TRUE(image.bytes == source.bytes);
}

}  // namespace
}  // namespace kestrix::host::test
