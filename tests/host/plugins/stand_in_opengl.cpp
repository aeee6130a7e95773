// A stand-in for the system's OpenGL library, built with its SONAME
// (libOpenGL.so.0): a host that loads it first is given it when the library
// asks for OpenGL. Each entry point the texture helper uses does nothing,
// except that glGenTextures or glTexImage2D can be made to wait, on the thread
// that calls it, until the host lets it go.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace {

enum Entry { kNone = 0, kGenTextures = 1, kTexImage2D = 2 };

std::mutex g_lock;
std::condition_variable g_changed;
int g_waitIn = kNone;
bool g_waiting = false;
std::uint32_t g_nextName = 1;

void MaybeWait(int entry) {
  std::unique_lock<std::mutex> guard(g_lock);
  if (g_waitIn != entry) return;
  g_waiting = true;
  g_changed.notify_all();
  g_changed.wait(guard, [] { return !g_waiting; });
}

}  // namespace

#define KX_GL extern "C" __attribute__((visibility("default")))

// The next call of that entry (1 glGenTextures, 2 glTexImage2D) waits.
KX_GL void StandInGlWaitIn(int entry) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_waitIn = entry;
}
// Waits until a call waits; false after 30 s.
KX_GL bool StandInGlAwaitWaiting() {
  std::unique_lock<std::mutex> guard(g_lock);
  return g_changed.wait_for(guard, std::chrono::seconds(30), [] { return g_waiting; });
}
KX_GL void StandInGlLetGo() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_waitIn = kNone;
  g_waiting = false;
  g_changed.notify_all();
}

KX_GL void glGenTextures(int count, std::uint32_t* names) {
  MaybeWait(kGenTextures);
  std::lock_guard<std::mutex> guard(g_lock);
  for (int i = 0; i < count; ++i) names[i] = g_nextName++;
}
KX_GL void glBindTexture(std::uint32_t, std::uint32_t) {}
KX_GL void glTexParameteri(std::uint32_t, std::uint32_t, int) {}
KX_GL void glTexImage2D(std::uint32_t, int, int, int, int, int, std::uint32_t, std::uint32_t, const void*) {
  MaybeWait(kTexImage2D);
}
KX_GL void glGetIntegerv(std::uint32_t, int* values) { *values = 0; }
KX_GL std::uint32_t glGetError() { return 0; }
KX_GL void glDeleteTextures(int, const std::uint32_t*) {}
KX_GL void glPixelStorei(std::uint32_t, int) {}
KX_GL void glBindBuffer(std::uint32_t, std::uint32_t) {}
