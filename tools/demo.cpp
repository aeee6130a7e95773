// kestrix-demo: writes a small demo clip with the library's writers and
// shows what the clip reader finds in a clip.
//
//   kestrix-demo write <folder>    writes <folder>/demo.ktrx (the folder is
//                                  created when missing; an existing clip
//                                  is not replaced)
//   kestrix-demo inspect <clip> [frames]
//                                  opens the clip through the API objects and
//                                  prints its camera, video, timecode, audio,
//                                  motion, processing attributes, processed
//                                  resolutions, decoding details, clip
//                                  metadata and the per-frame values of its
//                                  first frames
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "KestrixAPI.h"
#include "api/bstr_conversion.h"
#include "api/clip_codec.h"
#include "jobs/job_buffers.h"
#include "movie/metadata_keys.h"
#include "movie/timecode.h"
#include "support/clip_inspector.h"
#include "support/synthetic_clip.h"

namespace {

using kestrix::KtrxMetadataKey;
using kestrix::test::SyntheticClip;

constexpr const char* kUsage =
    "usage: kestrix-demo write <folder>\n"
    "       kestrix-demo inspect <clip> [frames]\n"
    "  write     write a demo clip (3 seconds of 23.976 fps video with audio,\n"
    "            timecode and motion data) as <folder>/demo.ktrx\n"
    "  inspect   describe a clip and the per-frame values of its first frames\n"
    "            (4 unless given)\n";

std::string WithThousands(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

int Write(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "kestrix-demo: cannot create folder %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  const std::string path = (std::filesystem::path(folder) / "demo.ktrx").string();
  if (std::filesystem::exists(path, error)) {
    std::fprintf(stderr, "kestrix-demo: %s already exists; remove it or choose another folder\n", path.c_str());
    return 1;
  }

  constexpr uint32_t kTimeScale = 24000, kFrameDuration = 1001, kFramesPerSecond = 24;
  constexpr uint32_t kFirstFrame = 3600 * kFramesPerSecond;  // 01:00:00:00
  SyntheticClip clip;
  clip.FrameSize(1920, 1080)
      .FrameRate(kTimeScale, kFrameDuration)
      .FrameCount(72)
      .Audio({.bits = 24, .channels = 2, .sample_rate = 48000})
      .Timecode({.first_frame = kFirstFrame, .drop_frame = false})
      .Gyroscope(200)
      .Accelerometer(100)
      .Metadata(KtrxMetadataKey::ReelName, std::string("A001"))
      .Metadata(KtrxMetadataKey::ClipNumber, std::string("A001C001"))
      .Metadata(KtrxMetadataKey::Scene, std::string("1"))
      .Metadata(KtrxMetadataKey::Take, std::string("3"))
      .Metadata(KtrxMetadataKey::ProductionName, std::string("Kestrix demo"))
      .Metadata(KtrxMetadataKey::ViewingGamma, std::string("Corwyn Film"))
      .Metadata(KtrxMetadataKey::ViewingGamut, std::string("Rec.709"));
  clip.Write(path);

  std::string timecode = "?";
  kestrix::FramesToTimecode(kFirstFrame, kFramesPerSecond, false, timecode);
  const double fps = double(kTimeScale) / kFrameDuration;
  std::printf("Wrote %s (%s bytes)\n", path.c_str(), WithThousands(std::filesystem::file_size(path)).c_str());
  std::printf("  video          %ux%u, %llu frames at %.3f fps (%.2f s)\n", clip.Width(), clip.Height(),
              (unsigned long long)clip.FrameCountTotal(), fps, double(clip.FrameCountTotal()) / fps);
  std::printf("  audio          48000 Hz, 2 channels, 24-bit PCM, %llu sample frames\n",
              (unsigned long long)clip.AudioSampleFrames());
  std::printf("  timecode       starts at %s, non-drop\n", timecode.c_str());
  std::printf("  gyroscope      %llu samples at 200 Hz\n", (unsigned long long)clip.MotionSampleCount(0));
  std::printf("  accelerometer  %llu samples at 100 Hz\n", (unsigned long long)clip.MotionSampleCount(1));
  std::printf("  camera         %s\n", SyntheticClip::kDefaultCameraType);
  return 0;
}

// Sidecar reports arrive through the host's callback.
class ReportingCallback final : public IKestrixCallback {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IKestrixCallback) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  void ReadComplete(IKestrixJob*, HRESULT, IKestrixFrame*) override {}
  void DecodeComplete(IKestrixJob*, HRESULT) override {}
  void ProcessComplete(IKestrixJob*, HRESULT, IKestrixProcessedImage*) override {}
  void TrimProgress(IKestrixJob*, float) override {}
  void TrimComplete(IKestrixJob*, HRESULT) override {}
  void SidecarMetadataParseWarning(IKestrixClip*, BSTR file, uint32_t line, BSTR text) override {
    Print("warning", file, line, text);
  }
  void SidecarMetadataParseError(IKestrixClip*, BSTR file, uint32_t line, BSTR text) override {
    Print("error", file, line, text);
  }
  void PreparePipelineComplete(void*, HRESULT) override {}

 private:
  static void Print(const char* kind, BSTR file, uint32_t line, BSTR text) {
    std::string f, t;
    kestrix::api::BstrToUtf8(file, f);
    kestrix::api::BstrToUtf8(text, t);
    std::fprintf(stderr, "%s:%u: sidecar %s: %s\n", f.c_str(), line, kind, t.c_str());
  }
};

// Where the library has no codec to offer yet, the clip is opened through
// the clip side of IKestrix::OpenClip with this stand-in, which prints
// sidecar reports to stderr and creates no jobs.
class ReportingCodec final : public kestrix::api::ClipCodec, public kestrix::api::LutPipelineAccess {
 public:
  IKestrix* CodecInterface() override { return nullptr; }
  void ReportSidecarWarning(IKestrixClip*, const char* file, std::uint32_t line, const char* text) override {
    std::fprintf(stderr, "%s:%u: sidecar warning: %s\n", file, line, text);
  }
  void ReportSidecarError(IKestrixClip*, const char* file, std::uint32_t line, const char* text) override {
    std::fprintf(stderr, "%s:%u: sidecar error: %s\n", file, line, text);
  }
  std::uint8_t SupportedJobFlags() override { return 0x0F; }
  HRESULT CreateReadJob(IKestrixJob**, std::uint64_t, kestrix::api::Clip*, void*, std::uint64_t) override {
    return E_NOTIMPL;
  }
  HRESULT CreateDecodeJob(IKestrixJob**, IUnknown*, std::uint8_t, std::uint32_t, IKestrixPost3DLUT*,
                          const kestrix::JobBufferSet& buffers) override {
    std::free(buffers.frameState.pointer);
    return E_NOTIMPL;
  }
  HRESULT CreateTrimJob(IKestrixJob**, kestrix::api::Clip*, const char*, std::uint64_t, std::uint64_t,
                        IKestrixClipProcessingAttributes*, IKestrixFrameProcessingAttributes*) override {
    return E_NOTIMPL;
  }
  LutPipelineAccess& LutPipeline() override { return *this; }
  bool IsCpuPipeline() override { return true; }
  std::uint32_t BufferType() override { return kestrixResourceTypeBufferCPU; }
  void* AllocateBuffer(void*, void*, std::uint64_t, std::uint32_t) override { return nullptr; }
  void ReleaseBuffer(void*, void*, void*) override {}
  bool CopyHostToBuffer(void*, void*, const void*, std::uint64_t, void*) override { return false; }
  bool CopyBuffer(void*, void*, void*, void*, std::uint64_t) override { return false; }
};

int Inspect(const std::string& path, const char* frames) {
  std::uint64_t count = kestrix::test::kInspectedFrames;
  if (frames != nullptr) {
    char* end = nullptr;
    count = std::strtoull(frames, &end, 10);
    if (end == frames || *end != '\0') {
      std::fprintf(stderr, "kestrix-demo: frame count \"%s\" is not a number\n", frames);
      return 2;
    }
  }
  // As a host does: the factory, a codec with a callback, then the clip.
  BSTR name = nullptr;
  kestrix::api::Utf8ToBstr(&name, path.c_str());
  IKestrixClip* clip = nullptr;
  HRESULT opened = E_FAIL;
  ReportingCallback callback;
  IKestrix* codec = nullptr;
  if (IKestrixFactory* factory = CreateKestrixFactoryInstance()) {
    if (SUCCEEDED(factory->CreateCodec(&codec))) {
      codec->SetCallback(&callback);
      opened = codec->OpenClip(name, &clip);
    }
    factory->Release();
  }
  ReportingCodec standIn;
  if (codec == nullptr) opened = kestrix::api::OpenClipObject(standIn, name, true, &clip);
  SysFreeString(name);
  if (FAILED(opened)) {
    if (codec != nullptr) codec->Release();
    std::fprintf(stderr, "kestrix-demo: cannot open %s (0x%08X)\n", path.c_str(), static_cast<unsigned>(opened));
    return 1;
  }
  std::fputs(kestrix::test::InspectClip(clip, path, count).c_str(), stdout);
  clip->Release();
  if (codec != nullptr) codec->Release();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "inspect") {
    try {
      return Inspect(argv[2], argc == 4 ? argv[3] : nullptr);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kestrix-demo: cannot inspect %s: %s\n", argv[2], e.what());
      return 1;
    }
  }
  if (argc == 3 && std::string(argv[1]) == "write") {
    try {
      return Write(argv[2]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kestrix-demo: %s\n", e.what());
      return 1;
    }
  }
  std::fputs(kUsage, argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") ? stdout : stderr);
  return argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") ? 0 : 2;
}
