// The calls a host thread can be inside with nothing counted but the call:
// those of the CPU services, the instruction-set registry and the SSE 4.1
// services object reached through the decoder services, and the exports.
// Calls that reach the host's OpenGL wait there; the others run over and
// over while the host stops the calling thread with a signal, again and
// again, and asks DllCanUnloadNow while it is stopped inside the library's
// code, or inside what an export called.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <ucontext.h>
#include <unistd.h>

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
#include "kestrix_decoder_services.h"
#include "jobs/plugins/pipeline_services.h"
#include "jobs/plugins/simd_services_registry.h"
#include "unload_host.h"

namespace kestrix::host::unload {

struct Reached {
  const Entries* entries = nullptr;
  void* module = nullptr;  // where the library is loaded, as DllMain is given it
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
    {"texture-helper-inside-SetImageFromHost", kCloseOnOk,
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
    {"inside-CreateGLTextureHelper", kCloseOnOk,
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

// Set by the calling thread while it is inside an export; its own signal
// handler reads it.
bool g_inExport = false;
// Whether the row's calls are those of an export.
std::atomic<bool> g_callsExport{false};

// Marks the calling thread inside an export for the scope: a stop in the
// code of another library (the C library, the loader, the C++ run time)
// meanwhile is inside what the export called.
struct InsideExport {
  InsideExport() {
    g_callsExport.store(true, std::memory_order_relaxed);
    __atomic_store_n(&g_inExport, true, __ATOMIC_SEQ_CST);
  }
  ~InsideExport() { __atomic_store_n(&g_inExport, false, __ATOMIC_SEQ_CST); }
};

template <typename Call>
auto CallExport(Call call) {
  const InsideExport inside;
  return call();
}

constexpr DWORD kProcessAttach = 1;
// A class the library has no class object for.
constexpr CLSID kNoSuchClass = {0x6b657374, 0x7269, 0x7800, {0, 0, 0, 0, 0, 0, 0, 1}};

using R = const Reached&;
const std::vector<CallRow> kSampledRows = {
    // The plug-in manager's own calls, counted already.
    {"manager-GetPipelineName", kSampled, [](R r) { r.manager->GetPipelineName(3); }},
    {"manager-GetFloat", kSampled, [](R r) { r.manager->GetFloat(0); }},
    // The CPU services, every slot.
    {"cpu-AllocateBuffer", kSampled, [](R r) { r.cpu->AllocateBuffer(nullptr, nullptr, 64, 0); }},
    {"cpu-ReleaseBuffer", kSampled, [](R r) { r.cpu->ReleaseBuffer(nullptr, nullptr, nullptr); }},
    {"cpu-Reserved3", kSampled, [](R r) { r.cpu->Reserved3(); }},
    {"cpu-GetDeviceList", kSampled, [](R r) { r.cpu->GetDeviceList(0, kInstructionSetSSE41); }},
    {"cpu-Reserved5", kSampled, [](R r) { r.cpu->Reserved5(); }},
    {"cpu-Reserved6", kSampled, [](R r) { r.cpu->Reserved6(); }},
    {"cpu-Reserved7", kSampled, [](R r) { r.cpu->Reserved7(); }},
    {"cpu-CopyBuffer", kSampled, [](R r) { r.cpu->CopyBuffer(nullptr, nullptr, nullptr, 0, nullptr, 0, 0, true); }},
    {"cpu-CopyHostToBuffer", kSampled,
     [](R r) { r.cpu->CopyHostToBuffer(nullptr, nullptr, r.bytes, 0, nullptr, 0, true); }},
    {"cpu-CopyBufferToHost", kSampled,
     [](R r) { r.cpu->CopyBufferToHost(nullptr, nullptr, nullptr, 0, nullptr, 0, true); }},
    {"cpu-Reserved11", kSampled, [](R r) { r.cpu->Reserved11(); }},
    {"cpu-Reserved12", kSampled, [](R r) { r.cpu->Reserved12(); }},
    {"cpu-MapToHost", kSampled,
     [](R r) { r.cpu->MapToHost(nullptr, nullptr, const_cast<std::uint8_t*>(r.bytes), sizeof r.bytes, 8, 0); }},
    {"cpu-UnmapFromHost", kSampled, [](R r) { r.cpu->UnmapFromHost(nullptr, nullptr, nullptr, nullptr, 0); }},
    {"cpu-GetHostPointer", kSampled, [](R r) { r.cpu->GetHostPointer(nullptr); }},
    {"cpu-Reserved16", kSampled, [](R r) { r.cpu->Reserved16(); }},
    {"cpu-GetPreferredResourceFormat", kSampled, [](R r) { r.cpu->GetPreferredResourceFormat(); }},
    {"cpu-CreatePipelineObject", kSampled, [](R r) { r.cpu->CreatePipelineObject(); }},
    {"cpu-Reserved20", kSampled, [](R r) { r.cpu->Reserved20(); }},
    {"cpu-Reserved21", kSampled, [](R r) { r.cpu->Reserved21(); }},
    {"cpu-Reserved22", kSampled, [](R r) { r.cpu->Reserved22(); }},
    {"cpu-Reserved23", kSampled, [](R r) { r.cpu->Reserved23(); }},
    {"cpu-Reserved24", kSampled, [](R r) { r.cpu->Reserved24(); }},
    {"cpu-Reserved25", kSampled, [](R r) { r.cpu->Reserved25(); }},
    {"cpu-Reserved26", kSampled, [](R r) { r.cpu->Reserved26(); }},
    {"cpu-Reserved27", kSampled, [](R r) { r.cpu->Reserved27(); }},
    {"cpu-Reserved28", kSampled, [](R r) { r.cpu->Reserved28(); }},
    // The registry: the CPU services' device list and the lookup.
    {"devices-GetDeviceCount", kSampled, [](R r) { r.devices->GetDeviceCount(); }},
    {"devices-GetDefaultDeviceIndex", kSampled, [](R r) { r.devices->GetDefaultDeviceIndex(); }},
    {"devices-GetDeviceName", kSampled, [](R r) { r.devices->GetDeviceName(0); }},
    {"devices-GetDeviceInstructionSet", kSampled, [](R r) { r.devices->GetDeviceInstructionSet(0); }},
    {"devices-CreateContextAndCommandQueue", kSampled,
     [](R r) {
       void *context = nullptr, *queue = nullptr;
       r.devices->CreateContextAndCommandQueue(0, &context, &queue);
     }},
    {"devices-ReleaseContextAndCommandQueue", kSampled,
     [](R r) { r.devices->ReleaseContextAndCommandQueue(nullptr, nullptr); }},
    {"devices-Reserved6", kSampled, [](R r) { r.devices->Reserved6(); }},
    {"registry-GetBestInstructionSet", kSampled, [](R r) { r.registry->GetBestInstructionSet(); }},
    {"registry-HasInstructionSet", kSampled, [](R r) { r.registry->HasInstructionSet(kInstructionSetSSE41); }},
    {"registry-FindByInstructionSet", kSampled, [](R r) { r.registry->FindByInstructionSet(kInstructionSetSSE41); }},
    {"registry-FindKernelInterface", kSampled, [](R r) { r.registry->FindKernelInterface(kInstructionSetSSE41); }},
    // The SSE 4.1 services object and its plane kernels.
    {"simd-GetInstructionSet", kSampled, [](R r) { r.sse41->GetInstructionSet(); }},
    {"simd-GetName", kSampled, [](R r) { r.sse41->GetName(); }},
    {"simd-GetKernelInterface", kSampled, [](R r) { r.sse41->GetKernelInterface(); }},
    {"simd-FillKernelConstants", kSampled,
     [](R r) { r.sse41->FillKernelConstants(r.job.get(), 0, &r.header, &r.descriptor); }},
    {"simd-SelectTileDecoder", kSampled, [](R r) { r.sse41->SelectTileDecoder(0, 0, &r.header); }},
    {"simd-SelectRowKernel", kSampled,
     [](R r) { r.sse41->SelectRowKernel(0, kestrixResourceFormatRGBAU8, 0, &r.constants, 0, 0); }},
    {"simd-GetColumnDeblockKernel", kSampled, [](R r) { r.sse41->GetColumnDeblockKernel(); }},
    {"kernels-InterpolateChroma", kSampled,
     [](R r) {
       r.kernels->InterpolateChroma(&r.constants, r.emptyRect, 0, 16, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
     }},
    {"kernels-ConvertToCurvedRgb", kSampled,
     [](R r) {
       r.kernels->ConvertToCurvedRgb(&r.constants, r.emptyRect, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
     }},
    {"kernels-ApplyBalanceMatrixAndTable", kSampled,
     [](R r) {
       r.kernels->ApplyBalanceMatrixAndTable(&r.constants, r.emptyRect, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr);
     }},
    // The exports, with nothing else held: what one makes is let go of
    // outside it.
    {"export-CreateKestrixFactoryInstance", kSampled,
     [](R r) {
       if (IKestrixFactory* factory = CallExport([&] { return r.entries->createFactory(); })) factory->Release();
     }},
    {"export-DllGetClassObject", kSampled,
     [](R r) {
       void* object = nullptr;
       CallExport([&] { return r.entries->getClassObject(CLSID_CKestrixFactory, IID_IClassFactory, &object); });
       if (object) static_cast<IClassFactory*>(object)->Release();
     }},
    {"export-DllGetClassObject-no-interface", kSampled,
     [](R r) {
       void* object = nullptr;
       CallExport([&] { return r.entries->getClassObject(CLSID_CKestrixFactory, IID_IKestrix, &object); });
     }},
    {"export-DllGetClassObject-no-class", kSampled,
     [](R r) {
       void* object = nullptr;
       CallExport([&] { return r.entries->getClassObject(kNoSuchClass, IID_IClassFactory, &object); });
     }},
    {"export-DllCanUnloadNow", kSampled, [](R r) { CallExport([&] { return r.entries->canUnloadNow(); }); }},
    {"export-DllMain-process-attach", kSampled,
     [](R r) { CallExport([&] { return r.entries->dllMain(r.module, kProcessAttach, nullptr); }); }},
};

// Where the sampled thread was when the signal stopped it.
enum Sample : int { kAsked, kInside, kInsideExportCallee, kOutside, kResumed };
std::atomic<int> g_sample{kResumed};
std::atomic<bool> g_resume{false};

struct CodeRange {
  std::uintptr_t begin, end;
};
struct CodeRanges {
  static constexpr int kMax = 64;
  CodeRange ranges[kMax];
  int count = 0;
  void Add(CodeRange range) {
    if (count < kMax) ranges[count++] = range;
  }
};
// Read in the signal handler: uninstrumented, as the handler is.
__attribute__((no_sanitize_thread, no_sanitize_address, always_inline)) inline bool Holds(
    const CodeRanges& code, std::uintptr_t pc) {
  bool held = false;
  for (int i = 0; i < code.count; ++i) held |= pc >= code.ranges[i].begin && pc < code.ranges[i].end;
  return held;
}
// The library's code, and the code outside it that an export may call
// into: every other executable mapping but the host program's and a
// sanitizer's run time, which the instrumented library calls from an
// export's first instruction on, before its count rises.
CodeRanges g_library, g_others;

std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? resolved : path;
}

void FindCode(const std::string& libraryPath) {
  const std::string library = Resolved(libraryPath);
  const std::string program = Resolved("/proc/self/exe");
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, file;
    fields >> range >> permissions >> offset >> device >> inode;
    std::getline(fields >> std::ws, file);
    if (permissions.size() < 3 || permissions[2] != 'x') continue;
    const std::size_t dash = range.find('-');
    const CodeRange code{std::stoull(range.substr(0, dash), nullptr, 16),
                         std::stoull(range.substr(dash + 1), nullptr, 16)};
    if (file == library) {
      g_library.Add(code);
    } else if (file != program && file.find("/libtsan") == std::string::npos &&
               file.find("/libasan") == std::string::npos && file.find("/libubsan") == std::string::npos) {
      g_others.Add(code);
    }
  }
}

// Stays stopped while the host asks, when it stopped the thread in the
// library's code, or inside what an export called. Runs inside whatever the
// thread was doing, the sanitizer runtimes included: it is left
// uninstrumented.
__attribute__((no_sanitize_thread, no_sanitize_address)) void OnSample(int, siginfo_t*, void* context) {
  const auto pc = static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
  int where = kOutside;
  if (Holds(g_library, pc)) {
    where = kInside;
  } else if (__atomic_load_n(&g_inExport, __ATOMIC_SEQ_CST) && Holds(g_others, pc)) {
    where = kInsideExportCallee;
  }
  __atomic_store_n(reinterpret_cast<int*>(&g_sample), where, __ATOMIC_SEQ_CST);
  if (where != kOutside) {
    while (!__atomic_load_n(reinterpret_cast<bool*>(&g_resume), __ATOMIC_SEQ_CST)) sched_yield();
  }
  __atomic_store_n(reinterpret_cast<int*>(&g_sample), int{kResumed}, __ATOMIC_SEQ_CST);
}

// A DllCanUnloadNow that does not return while the calling thread is
// stopped waits for a lock that thread holds: the answer never comes.
constexpr unsigned kAnswerWithinSeconds = 10;
void OnNoAnswer(int) {
  static const char message[] = "DllCanUnloadNow gave no answer while the calling thread was stopped\n";
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, message, sizeof message - 1);
  ::_exit(3);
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
  reached.entries = &setup.library.entries;
  Dl_info module{};
  if (::dladdr(reinterpret_cast<const void*>(setup.library.entries.canUnloadNow), &module)) {
    reached.module = module.dli_fbase;
  }
  reached.manager = static_cast<DecoderServices*>(services);
  reached.cpu = CpuServices(setup);
  reached.registry = reached.manager->GetBuiltInServices();
  if (!reached.cpu || !reached.registry) return Failed("no CPU services");
  reached.devices = reached.cpu->GetDeviceList(0, kInstructionSetSSE41);
  reached.sse41 = reached.registry->FindByInstructionSet(kInstructionSetSSE41);
  if (!reached.devices || !reached.sse41) return Failed("no device list or SSE 4.1 services");
  reached.kernels = reached.sse41->GetKernelInterface();
  setup.session.End();

  FindCode(libraryPath);
  struct sigaction action {};
  action.sa_sigaction = OnSample;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(kSampleSignal, &action, nullptr);
  ::signal(SIGALRM, OnNoAnswer);

  std::atomic<bool> stop{false};
  std::thread caller([&] {
    while (!stop.load(std::memory_order_relaxed)) row.call(reached);
  });
  int inside = 0, refused = 0, asked = 0, inCallee = 0, grantedInCallee = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // One S_FALSE shows that a call is seen; a row of export calls goes on,
  // since every stop inside what the export called must be refused.
  while (inside < kInsideSamples && !(refused > 0 && !g_callsExport.load(std::memory_order_relaxed)) &&
         std::chrono::steady_clock::now() < deadline) {
    g_resume.store(false);
    g_sample.store(kAsked);
    ++asked;
    ::pthread_kill(caller.native_handle(), kSampleSignal);
    while (g_sample.load() == kAsked) sched_yield();
    const int where = g_sample.load();
    if (where == kInside || where == kInsideExportCallee) {
      ++inside;
      ::alarm(kAnswerWithinSeconds);
      const HRESULT answer = setup.library.entries.canUnloadNow();
      ::alarm(0);
      if (answer == S_FALSE) ++refused;
      if (where == kInsideExportCallee) {
        ++inCallee;
        if (answer == S_OK) ++grantedInCallee;
      }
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
  std::printf("%s: S_FALSE %d times in %d stops inside the library, %d of them inside what an export called, with"
              " S_OK %d times there (%d signals)\n",
              row.name, refused, inside, inCallee, grantedInCallee, asked);
  if (refused == 0) return Failed(std::string(row.name) + ": DllCanUnloadNow answered S_OK whenever the thread was inside");
  if (grantedInCallee != 0) {
    return Failed(std::string(row.name) +
                  ": DllCanUnloadNow answered S_OK while the thread was inside what an export called");
  }
  return true;
}

}  // namespace kestrix::host::unload
