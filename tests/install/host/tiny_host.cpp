// The smallest useful host, built against the installed package only:
// creates the factory and a codec with a callback, opens a clip, checks what
// it says about itself, reads frame 0, decodes and processes it into RGBAU8
// and compares the picture with the one the in-tree library gave. Before
// the codec it points the decoder services at the installed library's own
// folder, as a host that keeps its plug-ins elsewhere points them there.
//
//   kestrix_tiny_host <clip> <width> <height> <frames> <reference.rgba> [<device>]
//
// With a device name, the CPU pipeline must list that device (a services
// library found beside the installed library).
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "KestrixAPI.h"
#include "kestrix_decoder_services.h"
#include "tiny_host_session.h"

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "tiny host: %s\n", what.c_str());
    ++failures;
  }
}

bool Succeeded(HRESULT hr, const char* call) {
  if (SUCCEEDED(hr)) return true;
  std::fprintf(stderr, "tiny host: %s failed with 0x%08X\n", call, static_cast<unsigned>(hr));
  ++failures;
  return false;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The decoded picture against the reference: the same bytes, and a real
// picture (opaque, with many colours), not an empty buffer.
void CheckPicture(const tiny::Picture& picture, const std::vector<uint8_t>& reference) {
  std::set<uint32_t> colours;
  bool opaque = true;
  for (size_t i = 0; i + 4 <= picture.rgba.size(); i += 4) {
    colours.insert(uint32_t{picture.rgba[i]} << 16 | uint32_t{picture.rgba[i + 1]} << 8 | picture.rgba[i + 2]);
    opaque = opaque && picture.rgba[i + 3] == 255;
  }
  std::printf("picture %ux%u, %zu colours\n", picture.width, picture.height, colours.size());
  Check(opaque, "the picture is not opaque");
  Check(colours.size() >= 64, "the picture has too few colours to be the scene");
  Check(picture.rgba.size() == reference.size(), "the picture has another size than the reference");
  size_t differing = 0;
  int largest = 0;
  for (size_t i = 0; i < std::min(picture.rgba.size(), reference.size()); ++i) {
    const int d = std::abs(int{picture.rgba[i]} - int{reference[i]});
    differing += d != 0;
    largest = std::max(largest, d);
  }
  Check(differing == 0, std::to_string(differing) + " bytes differ from the reference (by up to " +
                            std::to_string(largest) + ")");
}

// The decoder services through the installed header: the CPU row, and a
// folder taken (an empty one refused).
void CheckDecoderServices(IKestrixFactory* factory, const std::string& libraryPath) {
  void* answer = nullptr;
  if (!Succeeded(factory->QueryInterface(IID_IKestrixDecoderServices, &answer), "QueryInterface(decoder services)")) {
    return;
  }
  auto* services = static_cast<kestrix::DecoderServices*>(answer);
  const char* cpu = services->GetPipelineName(3);
  Check(cpu != nullptr && std::string(cpu) == "CPU", "the decoder services' row 3 is not the CPU pipeline");
  const std::string folder = libraryPath.substr(0, libraryPath.rfind('/') + 1);
  Check(!folder.empty() && services->SetFolderA(folder.c_str()), "the decoder services refuse the library's folder");
  Check(!services->SetFolderA(""), "the decoder services take an empty folder");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: kestrix_tiny_host <clip> <width> <height> <frames> <reference.rgba> [<device>]\n");
    return 2;
  }
  const std::string path = argv[1];
  const uint32_t width = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const uint32_t height = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const uint64_t frames = std::strtoull(argv[4], nullptr, 10);
  const std::vector<uint8_t> reference = ReadFile(argv[5]);
  const std::string device = argc == 7 ? argv[6] : "";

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
  const std::vector<std::string> devices = tiny::DeviceNames(factory);
  std::string listed;
  for (const std::string& name : devices) listed += (listed.empty() ? "" : ", ") + name;
  std::printf("devices %s\n", listed.c_str());
  if (!device.empty()) {
    Check(std::find(devices.begin(), devices.end(), device) != devices.end(), "no " + device + " device");
  }

  CheckDecoderServices(factory, library.dli_fname ? library.dli_fname : "");

  tiny::Callback callback;
  IKestrix* codec = nullptr;
  if (Succeeded(factory->CreateCodec(&codec), "CreateCodec") && Succeeded(codec->SetCallback(&callback), "SetCallback")) {
    BSTR name = tiny::ToBstr(path);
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
      tiny::Picture picture;
      std::string error;
      if (tiny::DecodeFrame(clip, callback, 0, picture, error)) {
        Check(picture.width == width && picture.height == height, "the picture has another size than the clip");
        CheckPicture(picture, reference);
      } else {
        Check(false, error);
      }
      clip->Release();
    }
    SysFreeString(name);
    Succeeded(codec->FlushJobs(), "FlushJobs");
  }
  if (codec) codec->Release();
  factory->Release();
  Check(callback.Unexpected() == 0, "a job completed that nobody waited for, or twice");
  Check(callback.References() == 1, "the codec kept a reference to the callback");
  Check(DllCanUnloadNow() == S_OK, "the library is still in use after every object was released");
  if (failures == 0) std::printf("tiny host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
