// The objects a host can keep after letting go of its factory, codec and
// clip: every kind the library hands out.
#include <vector>

#include "kestrix_decoder_services.h"
#include "jobs/plugins/pipeline_services.h"
#include "api/gl_texture_helper.h"
#include "unload_host.h"

namespace kestrix::host::unload {
namespace {

constexpr std::int32_t kCpuRow = 3;

// Keeps `object` (which carries the host's reference) until the row lets go.
template <typename Interface>
bool Keep(Interface* object, Held& held) {
  // Null is refused here, so a row can pass a getter's result straight in, as the frame row does
  // with ReadFrameZero. On that path letGo stays unset.
  if (!object) return false;
  // The lambda holds a raw pointer, so copying the function takes no further reference. The
  // object's one reference is spent by the first call, and a second call would release it twice.
  held.letGo = [object] { object->Release(); };
  return true;
}

// Interface has to be the type that iid names: the pointer comes back as void* and is cast without
// a check. The query adds a reference of its own, so the object stays held after the session drops
// its own.
template <typename Interface>
bool KeepQueried(IUnknown* from, REFIID iid, Held& held) {
  void* object = nullptr;
  if (!from || FAILED(from->QueryInterface(iid, &object))) return false;
  return Keep(static_cast<Interface*>(object), held);
}

// A row that keeps `iid`, queried from what the session's `source` holds.
template <typename Interface, typename Source>
HeldRow Queried(const char* name, Proof proof, Source* Session::*source, const IID& iid) {
  // The member pointer is read only when the row runs, since no session exists when the table is
  // built. The lambda keeps the address of iid, so pass an IID that outlives the table, never a
  // temporary.
  return {name, proof, [source, &iid](Setup& s, Held& h) { return KeepQueried<Interface>(s.session.*source, iid, h); }};
}

// Interface must be spelled out at the call, because it cannot be deduced from make. A make that
// succeeds but leaves the pointer null still fails the row, through the null test in Keep.
template <typename Interface, typename Make>
bool KeepMade(Held& held, Make make) {
  Interface* object = nullptr;
  if (FAILED(make(&object))) return false;
  return Keep(object, held);
}

// Gives `frame` to `use`, then lets go of the frame.
template <typename Use>
bool FromFrame(Setup& setup, Use use) {
  IKestrixFrame* frame = ReadFrameZero(setup);
  if (!frame) return false;
  // The outcome is stored first because the frame is released before returning, also when use
  // fails. Whatever use keeps must therefore stand on its own reference, not on the host's hold on
  // the frame.
  const bool kept = use(frame);
  frame->Release();
  return kept;
}

// The caller owns the clone and has to release it. Callers test the pointer, not an HRESULT, which
// is why it starts as null.
IKestrixClipProcessingAttributes* ClipAttributes(Setup& setup) {
  IKestrixClipProcessingAttributes* attributes = nullptr;
  setup.session.clip->CloneClipProcessingAttributes(&attributes);
  return attributes;
}

// A 2-point sidecar LUT on a clone of the clip's attributes, selected.
IKestrixPost3DLUT* SidecarLut(IKestrixClipProcessingAttributes* attributes) {
  VARIANT name{}, title{}, size{}, data{}, mode{};
  name.vt = title.vt = mode.vt = VT_BSTR;
  name.bstrVal = tiny::ToBstr("look");
  title.bstrVal = tiny::ToBstr("A look");
  mode.bstrVal = tiny::ToBstr("Sidecar");
  size.vt = VT_UI2;
  size.uiVal = 2;
  data.vt = kestrixVariantTypeSafeArray;
  // Two points on each of three axes with three floats per entry: 2 * 2 * 2 * 3 = 24, the bound of
  // the fill loop below. A change of size has to change the uiVal, this product and the loop
  // together.
  data.parray = SafeArrayCreateVector(VT_R4, 0, 2 * 2 * 2 * 3);
  void* floats = nullptr;
  if (data.parray && SUCCEEDED(SafeArrayAccessData(data.parray, &floats))) {
    for (int i = 0; i < 24; ++i) static_cast<float*>(floats)[i] = 0.5f;
    // Ends the access begun in the condition above, before the array is handed on and before
    // VariantClear gets to it.
    SafeArrayUnaccessData(data.parray);
  }
  attributes->SetClipAttribute(kestrixClipProcessingAttributeSidecarPost3DLUTName, &name);
  attributes->SetClipAttribute(kestrixClipProcessingAttributeSidecarPost3DLUTTitle, &title);
  attributes->SetClipAttribute(kestrixClipProcessingAttributeSidecarPost3DLUTSize, &size);
  attributes->SetClipAttribute(kestrixClipProcessingAttributeSidecarPost3DLUTData, &data);
  attributes->SetClipAttribute(kestrixClipProcessingAttributePost3DLUTMode, &mode);
  // Cleared only after the last SetClipAttribute call, as the variants own the strings allocated
  // above.
  for (VARIANT* value : {&name, &title, &size, &data, &mode}) VariantClear(value);
  // Null is how a failure reaches the caller, where Keep turns it into a failed row.
  IKestrixPost3DLUT* lut = nullptr;
  attributes->GetPost3DLUT(&lut);
  return lut;
}

// The first device of the CPU pipeline for `interop`.
IKestrixPipelineDevice* CpuDevice(Setup& setup, KestrixInterop interop) {
  IKestrixPipelineDeviceIterator* devices = nullptr;
  if (FAILED(setup.session.factory->CreatePipelineDeviceIterator(kestrixPipelineCPU, interop, &devices))) {
    return nullptr;
  }
  IKestrixPipelineDevice* device = nullptr;
  devices->CreateDevice(&device);
  // The iterator goes before the device is returned, so a row that keeps the device holds no
  // iterator along with it.
  devices->Release();
  return device;
}

// Building this table calls nothing in the library: the entries only store names, member pointers
// and lambdas. Rows release the intermediate objects they obtain, so that once the session is gone
// the kept object is the one thing under test.
const std::vector<HeldRow> kRows = {
    Queried<IKestrixFactory>("factory", kCloseOnOk, &Session::factory, IID_IKestrixFactory),
    {"class-factory", kCloseOnOk,
     [](Setup& s, Held& h) {
       return KeepMade<IClassFactory>(h, [&](IClassFactory** out) {
         // Taken from the library's exported entry, not from the session's factory.
         return s.library.entries.getClassObject(CLSID_CKestrixFactory, IID_IClassFactory,
                                                 reinterpret_cast<void**>(out));
       });
     }},
    Queried<IKestrix>("codec", kCloseOnOk, &Session::codec, IID_IKestrix),
    Queried<IKestrixConfiguration>("codec-configuration", kCloseOnOk, &Session::codec, IID_IKestrixConfiguration),
    Queried<IKestrixConstants>("codec-constants", kCloseOnOk, &Session::codec, IID_IKestrixConstants),
    Queried<IKestrixToneCurve>("codec-tone-curve", kCloseOnOk, &Session::codec, IID_IKestrixToneCurve),
    Queried<IKestrixManualDecoderFlow1>("codec-manual-flow-1", kCloseOnOk,
        &Session::codec, IID_IKestrixManualDecoderFlow1),
    Queried<IKestrixManualDecoderFlow2>("codec-manual-flow-2", kCloseOnOk,
        &Session::codec, IID_IKestrixManualDecoderFlow2),
    {"resource-manager", kCloseOnOk,
     [](Setup& s, Held& h) {
       IKestrixConfigurationEx* configuration = nullptr;
       if (FAILED(s.session.codec->QueryInterface(IID_IKestrixConfigurationEx, reinterpret_cast<void**>(&configuration)))) {
         return false;
       }
       const bool kept = KeepMade<IKestrixResourceManager>(h, [&](IKestrixResourceManager** out) {
         return configuration->GetResourceManager(out);
       });
       // The configuration was only the way to the manager. Left unreleased, it would hold the
       // codec too, and the row would no longer test the manager alone.
       configuration->Release();
       return kept;
     }},
    Queried<IKestrixClip>("clip", kCloseOnOk, &Session::clip, IID_IKestrixClip),
    Queried<IKestrixClipAudio>("clip-audio", kCloseOnOk, &Session::clip, IID_IKestrixClipAudio),
    Queried<IKestrixClipGyroscopeMotion>("clip-gyroscope-motion", kCloseOnOk,
        &Session::clip, IID_IKestrixClipGyroscopeMotion),
    Queried<IKestrixClipOrientationMotion>("clip-orientation-motion", kCloseOnOk,
        &Session::clip, IID_IKestrixClipOrientationMotion),
    Queried<IKestrixDecodingDetails>("clip-decoding-details", kCloseOnOk, &Session::clip, IID_IKestrixDecodingDetails),
    {"clip-metadata-iterator", kCloseOnOk,
     [](Setup& s, Held& h) {
       return KeepMade<IKestrixMetadataIterator>(h, [&](IKestrixMetadataIterator** out) {
         return s.session.clip->GetMetadataIterator(out);
       });
     }},
    {"clip-attributes-clone", kCloseOnOk, [](Setup& s, Held& h) { return Keep(ClipAttributes(s), h); }},
    {"post-3d-lut", kCloseOnOk,
     [](Setup& s, Held& h) {
       IKestrixClipProcessingAttributes* attributes = ClipAttributes(s);
       if (!attributes) return false;
       const bool kept = Keep(SidecarLut(attributes), h);
       // Drops the clone after the LUT is kept, so the LUT is tested without its attributes.
       attributes->Release();
       return kept;
     }},
    {"read-job", kCloseOnOk,
     [](Setup& s, Held& h) {
       // The job is kept as created; this row never runs it.
       return KeepMade<IKestrixJob>(h, [&](IKestrixJob** out) { return s.session.clip->CreateJobReadFrame(0, out); });
     }},
    {"trim-job", kCloseOnOk,
     [](Setup& s, Held& h) {
       BSTR name = tiny::ToBstr(s.folder + "trim.ktrx");
       const bool kept = KeepMade<IKestrixJob>(h, [&](IKestrixJob** out) {
         return s.session.clip->CreateJobTrim(name, 0, 1, nullptr, nullptr, out);
       });
       // KeepMade calls its lambda before it returns, so the name is no longer needed here,
       // whether or not the job was made.
       SysFreeString(name);
       return kept;
     }},
    {"frame", kCloseOnOk, [](Setup& s, Held& h) { return Keep(ReadFrameZero(s), h); }},
    {"frame-attributes-clone", kCloseOnOk,
     [](Setup& s, Held& h) {
       return FromFrame(s, [&](IKestrixFrame* frame) {
         return KeepMade<IKestrixFrameProcessingAttributes>(
             h, [&](IKestrixFrameProcessingAttributes** out) { return frame->CloneFrameProcessingAttributes(out); });
       });
     }},
    {"frame-metadata-iterator", kCloseOnOk,
     [](Setup& s, Held& h) {
       return FromFrame(s, [&](IKestrixFrame* frame) {
         return KeepMade<IKestrixMetadataIterator>(
             h, [&](IKestrixMetadataIterator** out) { return frame->GetMetadataIterator(out); });
       });
     }},
    {"decode-job", kCloseOnOk,
     [](Setup& s, Held& h) {
       return FromFrame(s, [&](IKestrixFrame* frame) {
         frame->SetResourceFormat(kestrixResourceFormatRGBAU8);
         return KeepMade<IKestrixJob>(
             h, [&](IKestrixJob** out) { return frame->CreateJobDecodeAndProcessFrame(nullptr, nullptr, out); });
       });
     }},
    {"processed-image", kCloseOnOk,
     [](Setup& s, Held& h) {
       return FromFrame(s, [&](IKestrixFrame* frame) {
         IKestrixJob* job = nullptr;
         // The format comes first: if it is refused, the || stops before a job is created, and
         // there is none to let go of.
         if (FAILED(frame->SetResourceFormat(kestrixResourceFormatRGBAU8)) ||
             FAILED(frame->CreateJobDecodeAndProcessFrame(nullptr, nullptr, &job))) {
           return false;
         }
         // The job runs while FromFrame still holds the frame, and only the resulting image is
         // kept.
         return Keep(tiny::RunJob<IKestrixProcessedImage>(s.callback, job), h);
       });
     }},
    {"pipeline-iterator", kCloseOnOk,
     [](Setup& s, Held& h) {
       return KeepMade<IKestrixPipelineIterator>(h, [&](IKestrixPipelineIterator** out) {
         return s.session.factory->CreatePipelineIterator(kestrixInteropNone, out);
       });
     }},
    {"pipeline-device-iterator", kCloseOnOk,
     [](Setup& s, Held& h) {
       return KeepMade<IKestrixPipelineDeviceIterator>(h, [&](IKestrixPipelineDeviceIterator** out) {
         return s.session.factory->CreatePipelineDeviceIterator(kestrixPipelineCPU, kestrixInteropNone, out);
       });
     }},
    {"pipeline-device", kCloseOnOk, [](Setup& s, Held& h) { return Keep(CpuDevice(s, kestrixInteropNone), h); }},
    {"opengl-interop-helper", kCloseOnOk,
     [](Setup& s, Held& h) {
       // Asks for a device with OpenGL interop, unlike the pipeline-device row, because the helper
       // is obtained from it.
       IKestrixPipelineDevice* device = CpuDevice(s, kestrixInteropOpenGL);
       if (!device) return false;
       const bool kept = KeepMade<IKestrixOpenGLInteropHelper>(
           h, [&](IKestrixOpenGLInteropHelper** out) { return device->GetOpenGLInteropHelper(out); });
       device->Release();
       return kept;
     }},
    {"texture-helper", kCloseOnOk,
     [](Setup& s, Held& h) {
       api::TextureHelper* helper = MakeTextureHelper(s);
       if (!helper) return false;
       // Set by hand because Keep would call Release, and this helper is ended by Destroy.
       h.letGo = [helper] { helper->Destroy(); };
       return true;
     }},
};

}  // namespace

PipelineServices* CpuServices(Setup& setup) {
  void* services = nullptr;
  // The pointer is used without a reference, so no Release follows. It arrives as void*, and the
  // cast below relies on it being exactly a DecoderServices.
  if (setup.session.factory->QueryInterface(IID_IKestrixDecoderServices, &services) != S_OK) return nullptr;
  return static_cast<DecoderServices*>(services)->GetServices(kCpuRow);
}

api::TextureHelper* MakeTextureHelper(Setup& setup) {
  PipelineServices* cpu = CpuServices(setup);
  return cpu ? cpu->CreateGLTextureHelper(nullptr, nullptr, kTextureSide, kTextureSide, kestrixResourceFormatRGBAU8)
             : nullptr;
}

IKestrixFrame* ReadFrameZero(Setup& setup) {
  IKestrixJob* job = nullptr;
  IKestrixFrame* frame = nullptr;
  if (SUCCEEDED(setup.session.clip->CreateJobReadFrame(0, &job))) frame = tiny::RunJob<IKestrixFrame>(setup.callback, job);
  // Covers both failures, a job that could not be created and a run that gave no frame. Since the
  // message is printed here, callers need only return false.
  if (!frame) Fail("frame 0 could not be read");
  return frame;
}

const std::vector<HeldRow>& ObjectRows() { return kRows; }

}  // namespace kestrix::host::unload
