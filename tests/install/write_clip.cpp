// kestrix-install-clip <clip>: writes the install test's clip (the demo scene
// at a small size in coding mode 0, so that every frame is a real bitstream),
// opens it with the library built into this program and prints what the
// installed library must say of it: width, height and frame count.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "KestrixAPI.h"
#include "api/bstr_conversion.h"
#include "api/com_ref.h"
#include "demo_scene.h"
#include "tests/support/codec_test_support.h"
#include "tests/support/synthetic_clip.h"

namespace {

using kestrix::api::ComRef;

constexpr uint16_t kWidth = 256, kHeight = 128;
constexpr uint64_t kFrames = 3;

void Require(HRESULT hr, const char* call) {
  if (FAILED(hr)) throw std::runtime_error(std::string(call) + " failed");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrix-install-clip <clip>\n");
    return 2;
  }
  try {
    const kestrix::demo::DemoScene scene(kWidth, kHeight);
    kestrix::test::SyntheticClip synthetic;
    synthetic.FrameSize(kWidth, kHeight).FrameCount(kFrames).Bitstream([&scene](uint64_t index) {
      return kestrix::demo::EncodeMode0SceneFrame(scene, index);
    });
    synthetic.Write(argv[1]);

    auto factory = ComRef<IKestrixFactory>::Adopt(CreateKestrixFactoryInstance());
    if (!factory) throw std::runtime_error("no factory");
    IKestrix* created = nullptr;
    Require(factory->CreateCodec(&created), "CreateCodec");
    auto codec = ComRef<IKestrix>::Adopt(created);
    auto callback = ComRef<kestrix::test::RecordingCallback>::Adopt(new kestrix::test::RecordingCallback);
    Require(codec->SetCallback(callback.Get()), "SetCallback");
    BSTR name = nullptr;
    kestrix::api::Utf8ToBstr(&name, argv[1]);
    IKestrixClip* opened = nullptr;
    const HRESULT open = codec->OpenClip(name, &opened);
    SysFreeString(name);
    Require(open, "OpenClip");
    auto clip = ComRef<IKestrixClip>::Adopt(opened);
    uint32_t width = 0, height = 0;
    uint64_t frames = 0;
    Require(clip->GetWidth(&width), "GetWidth");
    Require(clip->GetHeight(&height), "GetHeight");
    Require(clip->GetFrameCount(&frames), "GetFrameCount");
    std::printf("%u %u %llu\n", width, height, static_cast<unsigned long long>(frames));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrix-install-clip: %s\n", e.what());
    return 1;
  }
  return 0;
}
