// The smallest useful host: creates the factory and a codec with a callback,
// opens a clip and checks what it says about itself. Written against the
// installed public headers only.
//
//   kestrix_tiny_host <clip> <width> <height> <frames>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "KestrixAPI.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "tiny host: %s\n", what);
    ++failures;
  }
}

bool Succeeded(HRESULT hr, const char* call) {
  if (SUCCEEDED(hr)) return true;
  std::fprintf(stderr, "tiny host: %s failed with 0x%08X\n", call, static_cast<unsigned>(hr));
  ++failures;
  return false;
}

// The callback every codec needs; this host runs no jobs yet, so it only counts.
class Callback final : public IKestrixCallback {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IKestrixCallback) {
      *object = static_cast<IKestrixCallback*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }
  void ReadComplete(IKestrixJob*, HRESULT, IKestrixFrame*) override {}
  void DecodeComplete(IKestrixJob*, HRESULT) override {}
  void ProcessComplete(IKestrixJob*, HRESULT, IKestrixProcessedImage*) override {}
  void TrimProgress(IKestrixJob*, float) override {}
  void TrimComplete(IKestrixJob*, HRESULT) override {}
  void SidecarMetadataParseWarning(IKestrixClip*, BSTR, uint32_t, BSTR) override {}
  void SidecarMetadataParseError(IKestrixClip*, BSTR, uint32_t, BSTR) override {}
  void PreparePipelineComplete(void*, HRESULT) override {}
  ULONG References() const { return references_; }

 private:
  ULONG references_ = 1;
};

BSTR ToBstr(const std::string& text) {
  std::u16string wide(text.begin(), text.end());  // the paths used here are ASCII
  return SysAllocString(wide.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: kestrix_tiny_host <clip> <width> <height> <frames>\n");
    return 2;
  }
  const std::string path = argv[1];
  const uint32_t width = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const uint32_t height = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const uint64_t frames = std::strtoull(argv[4], nullptr, 10);

  Dl_info library{};
  if (dladdr(reinterpret_cast<void*>(&CreateKestrixFactoryInstance), &library) && library.dli_fname) {
    char* resolved = realpath(library.dli_fname, nullptr);
    std::printf("library %s\n", resolved ? resolved : library.dli_fname);
    std::free(resolved);
  }
  IKestrixFactory* factory = CreateKestrixFactoryInstance();
  if (!factory) {
    std::fprintf(stderr, "tiny host: no factory (a processor without SSE 4.1?)\n");
    return 1;
  }
  Callback callback;
  IKestrix* codec = nullptr;
  if (Succeeded(factory->CreateCodec(&codec), "CreateCodec") && Succeeded(codec->SetCallback(&callback), "SetCallback")) {
    BSTR name = ToBstr(path);
    IKestrixClip* clip = nullptr;
    if (Succeeded(codec->OpenClip(name, &clip), "OpenClip")) {
      uint32_t w = 0, h = 0;
      uint64_t count = 0;
      Succeeded(clip->GetWidth(&w), "GetWidth");
      Succeeded(clip->GetHeight(&h), "GetHeight");
      Succeeded(clip->GetFrameCount(&count), "GetFrameCount");
      std::printf("clip %s: %ux%u, %llu frames\n", path.c_str(), w, h, static_cast<unsigned long long>(count));
      Check(w == width && h == height, "the clip has another frame size");
      Check(count == frames, "the clip has another frame count");
      clip->Release();
    }
    SysFreeString(name);
    Succeeded(codec->FlushJobs(), "FlushJobs");
  }
  if (codec) codec->Release();
  factory->Release();
  Check(callback.References() == 1, "the codec kept a reference to the callback");
  Check(DllCanUnloadNow() == S_OK, "the library is still in use after every object was released");
  if (failures == 0) std::printf("tiny host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
