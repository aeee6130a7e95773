/*
 * Runs the library from opening a clip to finished pixels, by way of jobs that are submitted and
 * then waited for. The constructor gets the factory, then the codec, and installs the callback
 * that Submit and Wait rely on. A frame is decoded either by Decode in one job, or by ManualDecode
 * and ManualProcess in separate jobs over buffers the host allocates. Both ways end in CopyImage,
 * so the pixels returned do not depend on the library's image staying alive. Most failures surface
 * as HostError, while a few queries answer with a default or an empty list instead.
 */
#include "host_session.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace kestrix::host {

// The result is channels times bytes per channel, so three 16-bit channels give 6 and four 32-bit
// ones give 16. CopyImage takes the 0 of the default case as the sign that it cannot compute a
// packed size.
std::uint32_t InterleavedBytesPerPixel(KestrixResourceFormat format) {
  switch (format) {
    case kestrixResourceFormatRGBAU8:
    case kestrixResourceFormatBGRAU8: return 4;
    case kestrixResourceFormatRGBU16: return 6;
    case kestrixResourceFormatRGBAU16:
    case kestrixResourceFormatBGRAU16: return 8;
    case kestrixResourceFormatRGBF32: return 12;
    case kestrixResourceFormatBGRAF32: return 16;
    default: return 0;
  }
}

const char* FormatName(KestrixResourceFormat format) {
  switch (format) {
    case kestrixResourceFormatRGBAU8: return "RGBAU8";
    case kestrixResourceFormatBGRAU8: return "BGRAU8";
    case kestrixResourceFormatRGBU16: return "RGBU16";
    case kestrixResourceFormatRGBAU16: return "RGBAU16";
    case kestrixResourceFormatBGRAU16: return "BGRAU16";
    case kestrixResourceFormatRGBU16Planar: return "RGBU16Planar";
    case kestrixResourceFormatRGBF32: return "RGBF32";
    case kestrixResourceFormatRGBF32Planar: return "RGBF32Planar";
    case kestrixResourceFormatBGRAF32: return "BGRAF32";
  }
  // Reached only by a value outside the enumeration. Without a default case, compilers can warn
  // when a new enumerator is not handled above.
  return "?";
}

const char* ScaleName(KestrixResolutionScale scale) {
  switch (scale) {
    case kestrixResolutionScaleFull: return "full";
    case kestrixResolutionScaleHalf: return "half";
    case kestrixResolutionScaleQuarter: return "quarter";
    case kestrixResolutionScaleEighth: return "eighth";
    case kestrixResolutionScaleFullUpsideDown: return "full, upside down";
    case kestrixResolutionScaleHalfUpsideDown: return "half, upside down";
    case kestrixResolutionScaleQuarterUpsideDown: return "quarter, upside down";
    case kestrixResolutionScaleEighthUpsideDown: return "eighth, upside down";
  }
  return "?";
}

std::string InstructionSetName(KestrixInstructionSet set) {
  switch (set) {
    case kestrixInstructionSetSSE41: return "SSE 4.1";
    case kestrixInstructionSetAVX: return "AVX";
    case kestrixInstructionSetAVX2: return "AVX2";
    case kestrixInstructionSetNEON: return "NEON";
  }
  // An unknown set is shown as its number: "0x", eight digits and the terminator take 11 of the 16
  // characters. The text is built here, which is why this function returns a string and not a
  // pointer to a literal as its neighbours do.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(set));
  return text;
}

namespace {

constexpr std::uint64_t kPage = 4096;

// The pixels of a processed image, copied out; `milliseconds` from `start`.
DecodedImage CopyImage(IKestrixProcessedImage* image, std::chrono::steady_clock::time_point start) {
  // Taken before anything else, so the time covers the job but not the copying of its pixels.
  const auto stop = std::chrono::steady_clock::now();
  DecodedImage out;
  KestrixResourceType type = kestrixResourceTypeBufferCPU;
  void* resource = nullptr;
  std::uint64_t size = 0;
  Check(image->GetWidth(&out.width), "processed image width");
  Check(image->GetHeight(&out.height), "processed image height");
  Check(image->GetResourceFormat(&out.format), "processed image format");
  Check(image->GetResourceType(&type), "processed image resource type");
  Check(image->GetResource(&resource), "processed image resource");
  Check(image->GetResourceSizeBytes(&size), "processed image size");
  if (type != kestrixResourceTypeBufferCPU || resource == nullptr) {
    throw HostError(E_FAIL, "the processed image is not in CPU memory");
  }
  // Interleaved pixels come without the buffer's padding; planar ones as they are.
  const std::uint64_t packed = std::uint64_t{out.width} * out.height * InterleavedBytesPerPixel(out.format);
  // Guards the copy below against reading past the resource. For 1920 x 1080 at 8 bytes per pixel,
  // packed is 16,588,800, and a smaller size is refused.
  if (packed > size) throw HostError(E_FAIL, "the processed image is smaller than its pixels");
  const auto* pixels = static_cast<const std::uint8_t*>(resource);
  // A planar format has packed 0 and is copied at its full size, including any padding.
  out.bytes.assign(pixels, pixels + (packed != 0 ? packed : size));
  out.milliseconds = std::chrono::duration<double, std::milli>(stop - start).count();
  return out;
}

// The image a process job delivered, or a HostError with its result.
IKestrixProcessedImage* ImageOf(const JobOutcome& outcome, const char* what) {
  // The pointer is borrowed from the outcome, which must outlive its use; the callers keep the
  // outcome in a local until CopyImage is done.
  if (SUCCEEDED(outcome.result) && outcome.image) return outcome.image.Get();
  // A job that reports success but delivers no image is turned into E_FAIL, so that the exception
  // never carries a success code.
  const HRESULT result = FAILED(outcome.result) ? outcome.result : E_FAIL;
  throw HostError(result, std::string(what) + " failed: " + HresultText(result));
}

}  // namespace

AlignedBuffer::AlignedBuffer(std::uint64_t bytes) : size_(bytes) {
  // Rounds up to whole pages, because aligned_alloc expects a size that is a multiple of the
  // alignment: 5000 bytes become 8192. Size() still tells the 5000 that were asked for.
  const std::uint64_t rounded = (bytes + kPage - 1) / kPage * kPage;
  // A request for 0 bytes still gets one page, so Data() is not null after construction.
  data_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(kPage, rounded == 0 ? kPage : rounded)));
  if (!data_) throw HostError(E_OUTOFMEMORY, "no memory for a buffer of " + std::to_string(bytes) + " bytes");
  std::memset(data_.get(), 0, rounded);
}

// Memory from aligned_alloc has to go back through free; the default deleter of unique_ptr would
// use delete.
void AlignedBuffer::Free::operator()(std::uint8_t* p) const { std::free(p); }

HostSession::HostSession() : callback_(HostCallback::Create()) {
  // The class object's road, as a COM host takes it.
  Ref<IClassFactory> classFactory;
  Check(DllGetClassObject(CLSID_CKestrixFactory, IID_IClassFactory, classFactory.OutVoid()),
        "the library gives no class object");
  Check(classFactory->CreateInstance(nullptr, IID_IKestrixFactory, factory_.OutVoid()),
        "the library gives no factory (it needs a processor with SSE 4.1)");
  Check(factory_->CreateCodec(codec_.Out()), "the factory makes no codec");
  Check(codec_->SetCallback(callback_.Get()), "the codec refuses the callback");
}

HostSession::~HostSession() {
  // Emptying the map first releases frames and images of outcomes nobody collected, while the
  // codec still exists. Completions that arrive during the flush then find no entry and keep no
  // new references.
  callback_->ForgetAll();
  if (codec_) {
    codec_->FlushJobs();
    // The codec is detached from the callback only after the flush, and callback_ itself is
    // released last, when the members are destroyed.
    codec_->SetCallback(nullptr);
  }
  codec_.Reset();
  factory_.Reset();
}

Ref<IKestrixClip> HostSession::OpenClip(const std::string& path) const {
  const Bstr name(path);
  Ref<IKestrixClip> clip;
  const HRESULT opened = codec_->OpenClip(name.Get(), clip.Out());
  if (FAILED(opened)) throw HostError(opened, "cannot open " + path + ": " + HresultText(opened));
  return clip;
}

std::string HostSession::LibraryPath() {
  Dl_info info{};
  // Looks up the loaded object that contains the address of an exported function, so it names the
  // file really in use and not one found by a search path.
  if (::dladdr(reinterpret_cast<void*>(&DllGetClassObject), &info) == 0 || info.dli_fname == nullptr) return "?";
  return info.dli_fname;
}

KestrixInstructionSet HostSession::InstructionSet() const {
  // This value is the answer when the codec does not offer the configuration interface.
  KestrixInstructionSet set = kestrixInstructionSetSSE41;
  if (auto configuration = Query<IKestrixConfigurationEx>(codec_.Get(), IID_IKestrixConfigurationEx)) {
    configuration->GetInstructionSet(&set);
  }
  return set;
}

std::vector<HostSession::CpuDevice> HostSession::CpuDevices() const {
  std::vector<CpuDevice> found;
  Ref<IKestrixPipelineDeviceIterator> devices;
  // Without an iterator the list is empty; the caller gets no exception.
  if (FAILED(factory_->CreatePipelineDeviceIterator(kestrixPipelineCPU, kestrixInteropNone, devices.Out()))) {
    return found;
  }
  // The iterator stands on its first device from the start, so a device is created before the
  // first Next.
  do {
    Ref<IKestrixPipelineDevice> device;
    if (FAILED(devices->CreateDevice(device.Out()))) break;
    Bstr name;
    CpuDevice entry{"?", kestrixInstructionSetSSE41};
    if (SUCCEEDED(device->GetName(name.Out()))) entry.name = name.Utf8();
    device->GetInstructionSet(&entry.instructionSet);
    found.push_back(std::move(entry));
  } while (devices->Next() == S_OK);
  return found;
}

JobOutcome HostSession::SubmitAndWait(IKestrixJob* job, const char* what, std::function<void(float)> progress) const {
  Submit(job, what, std::move(progress));
  return Wait(job, what);
}

void HostSession::Submit(IKestrixJob* job, const char* what, std::function<void(float)> progress) const {
  // Registered first because the completion may arrive on another thread before Submit has even
  // returned.
  callback_->Expect(job, std::move(progress));
  const HRESULT submitted = job->Submit();
  if (FAILED(submitted)) {
    // No completion is expected after a failed Submit, so the entry would otherwise stay until
    // ForgetAll.
    callback_->Forget(job);
    throw HostError(submitted, std::string(what) + ": Submit answered " + HresultText(submitted));
  }
}

// Throws only when no completion was collected. A job that completed with a failure comes back
// normally, and the caller has to look at outcome.result.
JobOutcome HostSession::Wait(IKestrixJob* job, const char* what) const {
  JobOutcome outcome;
  if (!callback_->Wait(job, kJobTimeout, outcome)) {
    throw HostError(E_FAIL, std::string(what) + ": no completion after " + std::to_string(kJobTimeout.count()) + " s");
  }
  return outcome;
}

Ref<IKestrixFrame> HostSession::ReadFrame(IKestrixClip* clip, std::uint64_t index) const {
  const std::string what = "frame " + std::to_string(index) + ": read job";
  Ref<IKestrixJob> job;
  Check(clip->CreateJobReadFrame(index, job.Out()), (what + " not created").c_str());
  JobOutcome outcome = SubmitAndWait(job.Get(), what.c_str());
  if (FAILED(outcome.result) || !outcome.frame) {
    const HRESULT result = FAILED(outcome.result) ? outcome.result : E_FAIL;
    // E_UNEXPECTED gets its own wording, so index 12 reads "frame 12: read job: the frame was
    // dropped"; other failures show their HRESULT.
    throw HostError(result, what + (result == E_UNEXPECTED ? ": the frame was dropped" : " failed: " + HresultText(result)));
  }
  // A member of a local is not moved implicitly; without std::move this would copy the reference.
  return std::move(outcome.frame);
}

DecodedImage HostSession::Decode(IKestrixFrame* frame, const DecodeRequest& request) const {
  // Scale and format are stored on the frame itself, so they stay in force for later jobs on it
  // until set again.
  Check(frame->SetResolutionScale(request.scale), "the frame refuses the resolution scale");
  Check(frame->SetResourceFormat(request.format), "the frame refuses the resource format");
  Ref<IKestrixJob> job;
  Check(frame->CreateJobDecodeAndProcessFrame(request.clipAttributes, request.frameAttributes, job.Out()),
        "decode-and-process job not created");
  const auto start = std::chrono::steady_clock::now();
  const JobOutcome outcome = SubmitAndWait(job.Get(), "decode-and-process job");
  return CopyImage(ImageOf(outcome, "the decode-and-process job"), start);
}

ManualFrame HostSession::ManualDecode(IKestrixClip* clip, std::uint64_t index, const DecodeRequest& request) const {
  auto clipEx = Query<IKestrixClipEx>(clip, IID_IKestrixClipEx);
  auto flow = Query<IKestrixManualDecoderFlow1>(codec_.Get(), IID_IKestrixManualDecoderFlow1);
  if (!clipEx || !flow) throw HostError(E_NOINTERFACE, "the clip or codec has no manual flow");
  ManualFrame m;
  std::uint64_t bitstreamBytes = 0;
  Check(clipEx->GetBitStreamSizeBytes(index, &bitstreamBytes), "bitstream size");
  // The buffer must exist before the read job is created, since the job is given its address, and
  // it has to live as long as the frame.
  m.bitstream = AlignedBuffer(bitstreamBytes);
  Ref<IKestrixJob> read;
  Check(clipEx->CreateJobReadFrame(index, m.bitstream.Data(), bitstreamBytes, read.Out()), "read job not created");
  JobOutcome outcome = SubmitAndWait(read.Get(), "read job");
  Check(outcome.result, "the read job failed");
  m.frame = std::move(outcome.frame);
  if (!m.frame) throw HostError(E_FAIL, "the read job gave no frame");
  // The request's scale and format reach the manual flow only through the frame, so they are set
  // before the frame state is filled from it.
  Check(m.frame->SetResolutionScale(request.scale), "the frame refuses the resolution scale");
  Check(m.frame->SetResourceFormat(request.format), "the frame refuses the resource format");

  std::uint32_t stateBytes = 0, decodedBytes = 0;
  Check(flow->GetFrameStateSizeBytes(&stateBytes), "frame state size");
  m.state = AlignedBuffer(stateBytes);
  Check(flow->PopulateFrameStateBuffer(m.frame.Get(), request.clipAttributes, request.frameAttributes, m.state.Data(),
                                       stateBytes),
        "the frame state cannot be filled");
  // The decoded size is asked of the filled state, so this cannot move above
  // PopulateFrameStateBuffer.
  Check(flow->GetDecodedSizeBytes(m.state.Data(), &decodedBytes), "decoded size");
  m.decoded = AlignedBuffer(decodedBytes);
  Ref<IKestrixJob> decode;
  Check(flow->CreateJobDecode(m.state.Data(), m.bitstream.Data(), m.decoded.Data(), decode.Out()),
        "manual decode job not created");
  Check(SubmitAndWait(decode.Get(), "manual decode job").result, "the manual decode job failed");
  // Moving the result hands over the pointers and leaves the memory in place, so addresses already
  // given to the library stay valid.
  return m;
}

DecodedImage HostSession::ManualProcess(const ManualFrame& m) const {
  auto flow = Query<IKestrixManualDecoderFlow1>(codec_.Get(), IID_IKestrixManualDecoderFlow1);
  if (!flow) throw HostError(E_NOINTERFACE, "the codec has no manual flow");
  std::uint32_t processedBytes = 0, lutBytes = 0;
  Check(flow->GetProcessedSizeBytes(m.state.Data(), &processedBytes), "processed size");
  Check(flow->GetPost3DLUTSizeBytes(m.state.Data(), &lutBytes), "post 3D LUT size");
  // CreateJobProcess below gets a null LUT buffer, which fits only a state that needs 0 bytes for
  // it.
  if (lutBytes != 0) throw HostError(E_NOTIMPL, "the manual flow of this host runs without a post 3D LUT");
  AlignedBuffer processed(processedBytes);
  Ref<IKestrixJob> job;
  Check(flow->CreateJobProcess(m.state.Data(), m.decoded.Data(), processed.Data(), nullptr, job.Out()),
        "manual process job not created");
  const auto start = std::chrono::steady_clock::now();
  const JobOutcome outcome = SubmitAndWait(job.Get(), "manual process job");
  // The pixels are copied out here because the processed buffer is freed on return.
  return CopyImage(ImageOf(outcome, "the manual process job"), start);
}

void HostSession::Trim(IKestrixClip* clip, const std::string& path, std::uint64_t first, std::uint64_t count,
                       std::function<void(float)> progress) const {
  const Bstr name(path);
  Ref<IKestrixJob> job;
  Check(clip->CreateJobTrim(name.Get(), first, count, nullptr, nullptr, job.Out()), "trim job not created");
  const JobOutcome outcome = SubmitAndWait(job.Get(), "trim job", std::move(progress));
  // The new clip is finished when the job object goes. The trim thread lets
  // go of its own reference only after TrimComplete has returned: wait for
  // that, so that the last reference, and the file's end, is ours.
  const auto deadline = std::chrono::steady_clock::now() + kJobTimeout;
  while (true) {
    // Release returns the count that is left, so this pair reads it without changing it. While the
    // trim thread holds its reference, the count goes from 2 to 3 and back to 2, and the loop
    // sleeps 1 ms; at 1 only this function's reference remains.
    job->AddRef();
    if (job->Release() == 1 || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  job.Reset();
  // Checked after the job is let go, so a trim that completed with a failure also goes through the
  // wait above before the exception.
  Check(outcome.result, "the trim job failed");
}

}  // namespace kestrix::host
