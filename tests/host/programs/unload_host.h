#pragma once
// What the rows of kestrix_host_unload share: the library, the session a
// row takes its object from, and what the host still holds once it has let
// go of everything else.
#include <functional>
#include <string>
#include <vector>

#include "host_program.h"

namespace kestrix {
class PipelineServices;
namespace api {
class TextureHelper;
}
}  // namespace kestrix

namespace kestrix::host::unload {

using program::Fail;
using program::Library;
using program::Session;

// The stand-in OpenGL library's controls (plugins/stand_in_opengl.cpp).
struct StandInGl {
  void (*waitIn)(int entry) = nullptr;  // 1 glGenTextures, 2 glTexImage2D
  bool (*awaitWaiting)() = nullptr;
  void (*letGo)() = nullptr;
};
constexpr int kWaitInGenTextures = 1;
constexpr int kWaitInTexImage2D = 2;

struct Setup {
  const Library& library;
  Session& session;  // factory, codec and clip, let go of once the row has kept its object
  tiny::Callback& callback;
  const StandInGl& gl;
  std::string folder;  // for files a row makes
};

// One object the host keeps (or a host thread it keeps inside a call):
// `letGo` releases it (or lets the call return and joins the thread).
struct Held {
  std::function<void()> letGo;
};

// How a row proves DllCanUnloadNow's answer: `list` prints it after the
// row's name, and the suite runs the row with close-on-ok when it closes.
enum Proof {
  // The host keeps the object, or keeps its thread inside the whole call
  // (waiting in the host's OpenGL, or on the registry file's lock that a
  // process of the host holds), for as long as it asks: an S_OK is followed
  // as the misled host would follow it, by dlclose, and the harm shows.
  kCloseOnOk,
  // The call runs over and over and is only sampled: a count cannot cover
  // the instructions before it rises and after it falls, so an S_OK can be
  // true while the thread is stopped there, and closing then crashes the
  // host though the answer was true. The row shows that S_FALSE is answered while the call
  // can be seen, and always while the thread is inside what an export
  // called.
  kSampled,
};
const char* ProofName(Proof proof);  // "close-on-ok" or "sampled"

// A row: false (with what failed printed) when the object cannot be had.
struct HeldRow {
  const char* name;
  Proof proof;
  std::function<bool(Setup& setup, Held& held)> keep;
};

// What a host reaches without a reference, through the factory's
// IKestrixDecoderServices answer.
struct Reached;
// A row whose call a host thread makes over and over while the host
// samples where that thread is.
struct CallRow {
  const char* name;
  Proof proof;
  std::function<void(const Reached& reached)> call;
};

const std::vector<HeldRow>& ObjectRows();         // host_unload_objects.cpp
const std::vector<HeldRow>& BlockedCallRows();     // host_unload_calls.cpp
const std::vector<HeldRow>& BlockedExportRows();   // host_unload_exports.cpp
const std::vector<CallRow>& SampledCallRows();     // host_unload_calls.cpp

// The CPU pipeline's services, through the factory's IKestrixDecoderServices
// answer; null when there are none.
PipelineServices* CpuServices(Setup& setup);
// The CPU services' texture helper for an image of kTextureSide squared; it
// is no COM object: Destroy ends it.
constexpr std::uint32_t kTextureSide = 4;
api::TextureHelper* MakeTextureHelper(Setup& setup);

// Reads frame 0 of the session's clip; null (printed) when it cannot.
IKestrixFrame* ReadFrameZero(Setup& setup);

// Runs a sampled row, letting go of the session once what the row calls is
// reached: true when DllCanUnloadNow answered S_FALSE while the calling
// thread was stopped inside the library, and never S_OK while it was
// stopped inside what an export called. With `closeOnOk` the library is
// closed at the first S_OK so stopped, as the host the answer misleads
// would.
bool RunSampledCalls(Setup& setup, const std::string& libraryPath, const CallRow& row, bool closeOnOk);

// Prints what failed; false.
inline bool Failed(const std::string& what) {
  Fail(what);
  return false;
}

}  // namespace kestrix::host::unload
