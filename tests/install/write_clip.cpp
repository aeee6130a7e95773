// kestrix-install-clip <clip> <reference.rgba>: writes the install test's
// clip (the demo scene at a small size in coding mode 0, so that every frame
// is a real bitstream), opens it with the library built into this program,
// writes frame 0 decoded and processed into RGBAU8 as the reference, and
// prints what the installed library must say of the clip: width, height and
// frame count.
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

#include "KestrixAPI.h"
#include "demo_scene.h"
#include "host/tiny_host_session.h"
#include "tests/support/synthetic_clip.h"

namespace {

constexpr uint16_t kWidth = 256, kHeight = 128;
constexpr uint64_t kFrames = 3;

void Require(HRESULT hr, const char* call) {
  if (FAILED(hr)) throw std::runtime_error(std::string(call) + " failed");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kestrix-install-clip <clip> <reference.rgba>\n");
    return 2;
  }
  IKestrixFactory* factory = nullptr;
  IKestrix* codec = nullptr;
  IKestrixClip* clip = nullptr;
  tiny::Callback callback;
  int status = 0;
  try {
    const kestrix::demo::DemoScene scene(kWidth, kHeight);
    kestrix::test::SyntheticClip synthetic;
    synthetic.FrameSize(kWidth, kHeight).FrameCount(kFrames).Bitstream([&scene](uint64_t index) {
      return kestrix::demo::EncodeMode0SceneFrame(scene, index);
    });
    synthetic.Write(argv[1]);

    factory = CreateKestrixFactoryInstance();
    if (!factory) throw std::runtime_error("no factory");
    Require(factory->CreateCodec(&codec), "CreateCodec");
    Require(codec->SetCallback(&callback), "SetCallback");
    BSTR name = tiny::ToBstr(argv[1]);
    const HRESULT open = codec->OpenClip(name, &clip);
    SysFreeString(name);
    Require(open, "OpenClip");
    uint32_t width = 0, height = 0;
    uint64_t frames = 0;
    Require(clip->GetWidth(&width), "GetWidth");
    Require(clip->GetHeight(&height), "GetHeight");
    Require(clip->GetFrameCount(&frames), "GetFrameCount");
    tiny::Picture picture;
    std::string error;
    if (!tiny::DecodeFrame(clip, callback, 0, picture, error)) throw std::runtime_error(error);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(picture.rgba.data()), static_cast<std::streamsize>(picture.rgba.size()));
    if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    std::printf("%u %u %llu\n", width, height, static_cast<unsigned long long>(frames));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrix-install-clip: %s\n", e.what());
    status = 1;
  }
  if (clip) clip->Release();
  if (codec) codec->FlushJobs();
  if (codec) codec->Release();
  if (factory) factory->Release();
  return status;
}
