/*
 * Hands out a table of OpenGL entry points: an installed one if there is one, otherwise the
 * system's, looked up once and then shared by all threads.
 */
#include "api/gl_functions.h"

#include <atomic>
#include <mutex>
#include <type_traits>

#include "platform/dynamic_library.h"

namespace kestrix::api {
namespace {

std::atomic<const GlFunctions*> installed{nullptr};

const GlFunctions* LoadSystemGl() {
  static GlFunctions table{};
  static bool loaded = false;
  static std::once_flag once;
  // Runs once per process, so a failed load is not tried again and later calls also get null.
  std::call_once(once, [] {
    platform::LibraryHandle library = platform::LoadLibrary("libOpenGL.so.0");
    if (library == nullptr) library = platform::LoadLibrary("libGL.so.1");
    if (library == nullptr) return;
    auto find = [&](auto& entry, const char* name) {
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(platform::FindSymbol(library, name));
      return entry != nullptr;
    };
    // The single & looks up each name even after a miss; one miss leaves the table unused.
    const bool complete = find(table.GenTextures, "glGenTextures") & find(table.BindTexture, "glBindTexture") &
                          find(table.TexParameteri, "glTexParameteri") & find(table.TexImage2D, "glTexImage2D") &
                          find(table.GetIntegerv, "glGetIntegerv") & find(table.GetError, "glGetError") &
                          find(table.DeleteTextures, "glDeleteTextures") & find(table.PixelStorei, "glPixelStorei");
    // The result is ignored, so BindBuffer may be null in a usable table.
    find(table.BindBuffer, "glBindBuffer");
    // The library stays loaded for the life of the process: textures made
    // through it may outlive every helper.
    loaded = complete;
  });
  return loaded ? &table : nullptr;
}

}  // namespace

const GlFunctions* GetGlFunctions() {
  if (const GlFunctions* table = installed.load(std::memory_order_acquire)) return table;
  return LoadSystemGl();
}

// Null brings back the system table already loaded. The table is not copied and must outlive its
// use.
void SetGlFunctionsForTesting(const GlFunctions* table) { installed.store(table, std::memory_order_release); }

}  // namespace kestrix::api
