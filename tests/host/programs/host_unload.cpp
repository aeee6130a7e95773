// A host that keeps one thing of the library and lets go of everything else,
// then asks DllCanUnloadNow, as a COM host's sweep for unused libraries does:
//
//   kestrix_host_unload list
//     prints the rows, one a line: the name, a tab, and how the row proves
//     the answer ("close-on-ok" or "sampled", see Proof)
//   kestrix_host_unload <row> <library> <clip> <stand-in OpenGL> <folder> [close-on-ok]
//     opens the library and the clip, keeps what the row names (an object,
//     or a host thread inside a call) and lets go of the factory, the codec
//     and the clip. While it is kept the library must answer S_FALSE; once
//     the host lets go it must answer S_OK, and closing it must unmap it.
//     With close-on-ok an S_OK while it is kept is followed as the misled
//     host would: the library is closed, then the object let go (or the
//     call let go on).
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "unload_host.h"

namespace {

using namespace kestrix::host::unload;

constexpr auto kHeldFor = std::chrono::milliseconds(300);

int RunHeld(const HeldRow& row, Setup& setup, const std::string& libraryPath, bool closeOnOk) {
  Held held;
  const bool kept = row.keep(setup, held);
  setup.session.End();
  if (!kept) return Fail(std::string(row.name) + ": the host could not get what it keeps");
  const kestrix::host::Entries& entries = setup.library.entries;
  int refusals = 0;
  for (const auto until = std::chrono::steady_clock::now() + kHeldFor; std::chrono::steady_clock::now() < until;) {
    if (entries.canUnloadNow() == S_OK) {
      if (!closeOnOk) {
        held.letGo();
        return Fail(std::string(row.name) + ": S_OK while the host keeps it");
      }
      std::printf("%s: S_OK while the host keeps it; closing the library, then letting go\n", row.name);
      std::fflush(stdout);
      ::dlclose(setup.library.handle);
      held.letGo();
      return Fail(std::string(row.name) + ": let go after dlclose");
    }
    ++refusals;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  held.letGo();
  const int refusalsAfter = kestrix::host::program::WaitForUnloadable(setup.library);
  if (refusalsAfter < 0) return Fail(std::string(row.name) + ": S_OK never came after the host let go");
  ::dlclose(setup.library.handle);
  if (kestrix::host::program::IsMapped(libraryPath)) return Fail(std::string(row.name) + ": still mapped");
  std::printf("%s: S_FALSE %d times while kept, S_OK after %d S_FALSE once let go; unloaded\n", row.name, refusals,
              refusalsAfter);
  return 0;
}

bool LoadStandInGl(const std::string& path, StandInGl& gl) {
  // Loaded first and globally: the library's own request for OpenGL finds it
  // by its SONAME.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!handle) return Failed(std::string("stand-in OpenGL: ") + ::dlerror());
  gl.waitIn = reinterpret_cast<decltype(gl.waitIn)>(::dlsym(handle, "StandInGlWaitIn"));
  gl.awaitWaiting = reinterpret_cast<decltype(gl.awaitWaiting)>(::dlsym(handle, "StandInGlAwaitWaiting"));
  gl.letGo = reinterpret_cast<decltype(gl.letGo)>(::dlsym(handle, "StandInGlLetGo"));
  return gl.waitIn && gl.awaitWaiting && gl.letGo;
}

int Run(const std::string& name, const std::string& libraryPath, const std::string& clipPath,
        const std::string& glPath, const std::string& folder, bool closeOnOk) {
  StandInGl gl;
  if (!LoadStandInGl(glPath, gl)) return 1;
  // It outlives the library: a codec let go may release it on one of the
  // library's threads.
  static tiny::Callback callback;
  Library library;
  if (!kestrix::host::program::Open(libraryPath, library)) return 1;
  Session session;
  if (!session.Start(library, &callback, clipPath)) return 1;
  Setup setup{library, session, callback, gl, folder};
  for (const auto* rows : {&ObjectRows(), &BlockedCallRows(), &BlockedExportRows()}) {
    for (const HeldRow& row : *rows) {
      if (name == row.name) return RunHeld(row, setup, libraryPath, closeOnOk);
    }
  }
  for (const CallRow& row : SampledCallRows()) {
    if (name != row.name) continue;
    if (!RunSampledCalls(setup, libraryPath, row, closeOnOk)) return 1;
    if (kestrix::host::program::WaitForUnloadable(library) < 0) return Fail(name + ": S_OK never came after the calls");
    ::dlclose(library.handle);
    if (kestrix::host::program::IsMapped(libraryPath)) return Fail(name + ": still mapped");
    return 0;
  }
  session.End();
  return Fail("no row " + name);
}

}  // namespace

namespace kestrix::host::unload {
const char* ProofName(Proof proof) { return proof == kCloseOnOk ? "close-on-ok" : "sampled"; }
}  // namespace kestrix::host::unload

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "list" && argc == 2) {
    for (const auto* rows : {&ObjectRows(), &BlockedCallRows(), &BlockedExportRows()}) {
      for (const HeldRow& row : *rows) std::printf("%s\t%s\n", row.name, ProofName(row.proof));
    }
    for (const CallRow& row : SampledCallRows()) std::printf("%s\t%s\n", row.name, ProofName(row.proof));
    return 0;
  }
  const bool closeOnOk = argc == 7 && std::string(argv[6]) == "close-on-ok";
  if (argc == 6 || closeOnOk) return Run(first, argv[2], argv[3], argv[4], argv[5], closeOnOk);
  std::fputs("usage: kestrix_host_unload list\n"
             "       kestrix_host_unload <row> <library> <clip> <stand-in OpenGL> <folder> [close-on-ok]\n",
             stderr);
  return 2;
}
