// The calls a host thread can be inside with nothing counted but the call:
// those of the CPU services, the instruction-set registry and the SSE 4.1
// services object reached through the decoder services. Calls that reach
// the host's OpenGL wait there; the others run over and over while the host
// stops the calling thread with a signal, again and again, and asks
// DllCanUnloadNow while it is stopped inside the library's code.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <ucontext.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "api/gl_texture_helper.h"
#include "jobs/decode_job_state.h"
#include "jobs/frame_processing_constants.h"
#include "jobs/job_buffers.h"
#include "jobs/plugins/decoder_services.h"
#include "jobs/plugins/pipeline_services.h"
#include "jobs/plugins/simd_services_registry.h"
#include "unload_host.h"

namespace kestrix::host::unload {

struct Reached {
  DecoderServices* manager = nullptr;
  PipelineServices* cpu = nullptr;
  PipelineDeviceList* devices = nullptr;
  InstructionSetRegistry* registry = nullptr;
  SimdServices* sse41 = nullptr;
  SimdPlaneKernels* kernels = nullptr;
  // Arguments for the calls that take some.
  std::unique_ptr<DecodeJobState> job = std::make_unique<DecodeJobState>();
  FrameHeader header{};
  DecodeJobDescriptor descriptor{};
  FrameProcessingConstants constants{};
  std::uint32_t emptyRect[4] = {0, 0, 0, 0};
  std::uint8_t bytes[64] = {};
};

namespace {

// A call made on a host thread of its own that waits in the stand-in
// OpenGL library: letting go lets it return, joins the thread and destroys
// what the call made.
struct WaitingCall {
  std::thread thread;
  api::TextureHelper* helper = nullptr;
};

bool Wait(const StandInGl& gl, const std::shared_ptr<WaitingCall>& call, Held& held) {
  if (!gl.awaitWaiting()) {
    gl.letGo();
    call->thread.join();
    return false;
  }
  held.letGo = [&gl, call] {
    gl.letGo();
    call->thread.join();
    if (call->helper) call->helper->Destroy();
  };
  return true;
}

const std::vector<HeldRow> kBlockedRows = {
    {"texture-helper-inside-SetImageFromHost",
     [](Setup& s, Held& h) {
       auto call = std::make_shared<WaitingCall>();
       call->helper = MakeTextureHelper(s);
       if (!call->helper) return false;
       s.gl.waitIn(kWaitInTexImage2D);
       call->thread = std::thread([helper = call->helper] {
         static std::uint8_t pixels[kTextureSide * kTextureSide * 4] = {};
         std::uint32_t target = 0, name = 0;
         helper->SetImageFromHost(pixels, kestrixResourceFormatRGBAU8, &target, &name);
       });
       return Wait(s.gl, call, h);
     }},
    {"inside-CreateGLTextureHelper",
     [](Setup& s, Held& h) {
       PipelineServices* cpu = CpuServices(s);
       if (!cpu) return false;
       auto call = std::make_shared<WaitingCall>();
       s.gl.waitIn(kWaitInGenTextures);
       call->thread = std::thread([cpu, call = call.get()] {
         call->helper = cpu->CreateGLTextureHelper(nullptr, nullptr, kTextureSide, kTextureSide,
                                                   kestrixResourceFormatRGBAU8);
       });
       return Wait(s.gl, call, h);
     }},
};

using R = const Reached&;
const std::vector<CallRow> kSampledRows = {
    // The plug-in manager's own calls, counted already.
    {"manager-GetPipelineName", [](R r) { r.manager->GetPipelineName(3); }},
    {"manager-GetFloat", [](R r) { r.manager->GetFloat(0); }},
    // The CPU services, every slot.
    {"cpu-AllocateBuffer", [](R r) { r.cpu->AllocateBuffer(nullptr, nullptr, 64, 0); }},
    {"cpu-ReleaseBuffer", [](R r) { r.cpu->ReleaseBuffer(nullptr, nullptr, nullptr); }},
    {"cpu-Reserved3", [](R r) { r.cpu->Reserved3(); }},
    {"cpu-GetDeviceList", [](R r) { r.cpu->GetDeviceList(0, kInstructionSetSSE41); }},
    {"cpu-Reserved5", [](R r) { r.cpu->Reserved5(); }},
    {"cpu-Reserved6", [](R r) { r.cpu->Reserved6(); }},
    {"cpu-Reserved7", [](R r) { r.cpu->Reserved7(); }},
    {"cpu-CopyBuffer", [](R r) { r.cpu->CopyBuffer(nullptr, nullptr, nullptr, 0, nullptr, 0, 0, true); }},
    {"cpu-CopyHostToBuffer", [](R r) { r.cpu->CopyHostToBuffer(nullptr, nullptr, r.bytes, 0, nullptr, 0, true); }},
    {"cpu-CopyBufferToHost", [](R r) { r.cpu->CopyBufferToHost(nullptr, nullptr, nullptr, 0, nullptr, 0, true); }},
    {"cpu-Reserved11", [](R r) { r.cpu->Reserved11(); }},
    {"cpu-Reserved12", [](R r) { r.cpu->Reserved12(); }},
    {"cpu-MapToHost",
     [](R r) { r.cpu->MapToHost(nullptr, nullptr, const_cast<std::uint8_t*>(r.bytes), sizeof r.bytes, 8, 0); }},
    {"cpu-UnmapFromHost", [](R r) { r.cpu->UnmapFromHost(nullptr, nullptr, nullptr, nullptr, 0); }},
    {"cpu-GetHostPointer", [](R r) { r.cpu->GetHostPointer(nullptr); }},
    {"cpu-Reserved16", [](R r) { r.cpu->Reserved16(); }},
    {"cpu-GetPreferredResourceFormat", [](R r) { r.cpu->GetPreferredResourceFormat(); }},
    {"cpu-CreatePipelineObject", [](R r) { r.cpu->CreatePipelineObject(); }},
    {"cpu-Reserved20", [](R r) { r.cpu->Reserved20(); }},
    {"cpu-Reserved21", [](R r) { r.cpu->Reserved21(); }},
    {"cpu-Reserved22", [](R r) { r.cpu->Reserved22(); }},
    {"cpu-Reserved23", [](R r) { r.cpu->Reserved23(); }},
    {"cpu-Reserved24", [](R r) { r.cpu->Reserved24(); }},
    {"cpu-Reserved25", [](R r) { r.cpu->Reserved25(); }},
    {"cpu-Reserved26", [](R r) { r.cpu->Reserved26(); }},
    {"cpu-Reserved27", [](R r) { r.cpu->Reserved27(); }},
    {"cpu-Reserved28", [](R r) { r.cpu->Reserved28(); }},
    // The registry: the CPU services' device list and the lookup.
    {"devices-GetDeviceCount", [](R r) { r.devices->GetDeviceCount(); }},
    {"devices-GetDefaultDeviceIndex", [](R r) { r.devices->GetDefaultDeviceIndex(); }},
    {"devices-GetDeviceName", [](R r) { r.devices->GetDeviceName(0); }},
    {"devices-GetDeviceInstructionSet", [](R r) { r.devices->GetDeviceInstructionSet(0); }},
    {"devices-CreateContextAndCommandQueue",
     [](R r) {
       void *context = nullptr, *queue = nullptr;
       r.devices->CreateContextAndCommandQueue(0, &context, &queue);
     }},
    {"devices-ReleaseContextAndCommandQueue", [](R r) { r.devices->ReleaseContextAndCommandQueue(nullptr, nullptr); }},
    {"devices-Reserved6", [](R r) { r.devices->Reserved6(); }},
    {"registry-GetBestInstructionSet", [](R r) { r.registry->GetBestInstructionSet(); }},
    {"registry-HasInstructionSet", [](R r) { r.registry->HasInstructionSet(kInstructionSetSSE41); }},
    {"registry-FindByInstructionSet", [](R r) { r.registry->FindByInstructionSet(kInstructionSetSSE41); }},
    {"registry-FindKernelInterface", [](R r) { r.registry->FindKernelInterface(kInstructionSetSSE41); }},
    // The SSE 4.1 services object and its plane kernels.
    {"simd-GetInstructionSet", [](R r) { r.sse41->GetInstructionSet(); }},
    {"simd-GetName", [](R r) { r.sse41->GetName(); }},
    {"simd-GetKernelInterface", [](R r) { r.sse41->GetKernelInterface(); }},
    {"simd-FillKernelConstants", [](R r) { r.sse41->FillKernelConstants(r.job.get(), 0, &r.header, &r.descriptor); }},
    {"simd-SelectTileDecoder", [](R r) { r.sse41->SelectTileDecoder(0, 0, &r.header); }},
    {"simd-SelectRowKernel",
     [](R r) { r.sse41->SelectRowKernel(0, kestrixResourceFormatRGBAU8, 0, &r.constants, 0, 0); }},
    {"simd-GetColumnDeblockKernel", [](R r) { r.sse41->GetColumnDeblockKernel(); }},
    {"kernels-InterpolateChroma",
     [](R r) {
       r.kernels->InterpolateChroma(&r.constants, r.emptyRect, 0, 16, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
     }},
    {"kernels-ConvertToCurvedRgb",
     [](R r) {
       r.kernels->ConvertToCurvedRgb(&r.constants, r.emptyRect, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
     }},
    {"kernels-ApplyBalanceMatrixAndTable",
     [](R r) {
       r.kernels->ApplyBalanceMatrixAndTable(&r.constants, r.emptyRect, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr);
     }},
};

// Where the sampled thread was when the signal stopped it.
enum Sample : int { kAsked, kInside, kOutside, kResumed };
std::atomic<int> g_sample{kResumed};
std::atomic<bool> g_resume{false};

struct CodeRange {
  std::uintptr_t begin, end;
};
constexpr int kMaxRanges = 16;
CodeRange g_code[kMaxRanges];
int g_codeRanges = 0;

// The executable mappings of the library's file.
void FindLibraryCode(const std::string& libraryPath) {
  char resolved[PATH_MAX];
  const std::string name = ::realpath(libraryPath.c_str(), resolved) ? resolved : libraryPath;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line) && g_codeRanges < kMaxRanges;) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    if (permissions.size() < 3 || permissions[2] != 'x') continue;
    if (line.size() < name.size() || line.compare(line.size() - name.size(), name.size(), name) != 0) continue;
    const std::size_t dash = range.find('-');
    g_code[g_codeRanges++] = {std::stoull(range.substr(0, dash), nullptr, 16),
                              std::stoull(range.substr(dash + 1), nullptr, 16)};
  }
}

// Stays stopped while the host asks, when it stopped the thread in the
// library's code. Runs inside whatever the thread was doing, the sanitizer
// runtimes included: it is left uninstrumented.
__attribute__((no_sanitize_thread, no_sanitize_address)) void OnSample(int, siginfo_t*, void* context) {
  const auto pc = static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
  bool inside = false;
  for (int i = 0; i < g_codeRanges; ++i) inside |= pc >= g_code[i].begin && pc < g_code[i].end;
  if (inside) {
    __atomic_store_n(reinterpret_cast<int*>(&g_sample), int{kInside}, __ATOMIC_SEQ_CST);
    while (!__atomic_load_n(reinterpret_cast<bool*>(&g_resume), __ATOMIC_SEQ_CST)) sched_yield();
  } else {
    __atomic_store_n(reinterpret_cast<int*>(&g_sample), int{kOutside}, __ATOMIC_SEQ_CST);
  }
  __atomic_store_n(reinterpret_cast<int*>(&g_sample), int{kResumed}, __ATOMIC_SEQ_CST);
}

// The thread sanitizer hands a synchronous signal such as SIGSYS to the
// program at once; an asynchronous one would wait for the thread's next
// call into the C library, which these calls never make.
constexpr int kSampleSignal = SIGSYS;
constexpr int kInsideSamples = 400;

}  // namespace

const std::vector<HeldRow>& BlockedCallRows() { return kBlockedRows; }
const std::vector<CallRow>& SampledCallRows() { return kSampledRows; }

bool RunSampledCalls(Setup& setup, const std::string& libraryPath, const CallRow& row, bool closeOnOk) {
  void* services = nullptr;
  if (setup.session.factory->QueryInterface(IID_IKestrixDecoderServices, &services) != S_OK) {
    return Failed("no decoder services");
  }
  Reached reached;
  reached.manager = static_cast<DecoderServices*>(services);
  reached.cpu = CpuServices(setup);
  reached.registry = reached.manager->GetBuiltInServices();
  if (!reached.cpu || !reached.registry) return Failed("no CPU services");
  reached.devices = reached.cpu->GetDeviceList(0, kInstructionSetSSE41);
  reached.sse41 = reached.registry->FindByInstructionSet(kInstructionSetSSE41);
  if (!reached.devices || !reached.sse41) return Failed("no device list or SSE 4.1 services");
  reached.kernels = reached.sse41->GetKernelInterface();
  setup.session.End();

  FindLibraryCode(libraryPath);
  struct sigaction action {};
  action.sa_sigaction = OnSample;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(kSampleSignal, &action, nullptr);

  std::atomic<bool> stop{false};
  std::thread caller([&] {
    while (!stop.load(std::memory_order_relaxed)) row.call(reached);
  });
  int inside = 0, refused = 0, asked = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (refused == 0 && inside < kInsideSamples && std::chrono::steady_clock::now() < deadline) {
    g_resume.store(false);
    g_sample.store(kAsked);
    ++asked;
    ::pthread_kill(caller.native_handle(), kSampleSignal);
    while (g_sample.load() == kAsked) sched_yield();
    if (g_sample.load() == kInside) {
      ++inside;
      const HRESULT answer = setup.library.entries.canUnloadNow();
      if (answer == S_FALSE) ++refused;
      if (answer == S_OK && closeOnOk) {
        std::printf("%s: S_OK with the thread inside the call; closing the library and letting the call go on\n",
                    row.name);
        std::fflush(stdout);
        ::dlclose(setup.library.handle);
        g_resume.store(true);
        caller.join();
        return Failed("the call went on after dlclose");
      }
    }
    g_resume.store(true);
    while (g_sample.load() != kResumed) sched_yield();
  }
  stop.store(true);
  caller.join();
  std::printf("%s: S_FALSE %d times in %d stops inside the library (%d signals)\n", row.name, refused, inside,
              asked);
  if (refused == 0) return Failed(std::string(row.name) + ": DllCanUnloadNow answered S_OK whenever the thread was inside");
  return true;
}

}  // namespace kestrix::host::unload
