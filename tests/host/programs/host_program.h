#pragma once
// What the host programs share: the library opened with dlopen, the
// process's threads and mappings, and a session of factory, codec and clip.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "library_entries.h"
#include "support/thread_count.h"
#include "tiny_host_session.h"

namespace kestrix::host::program {

struct Library {
  void* handle = nullptr;
  kestrix::host::Entries entries;
};

inline bool Open(const std::string& path, Library& library) {
  library.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library.handle) {
    std::fprintf(stderr, "dlopen: %s\n", ::dlerror());
    return false;
  }
  library.entries = kestrix::host::EntriesOf(library.handle);
  return library.entries.createFactory && library.entries.canUnloadNow;
}

using kestrix::test::SettledThreadCount;
using kestrix::test::ThreadCount;

// Whether code of the library is mapped (a sanitizer may keep other parts of
// the file mapped to read its symbols).
inline bool IsMapped(const std::string& path) {
  char resolved[PATH_MAX];
  const std::string name = ::realpath(path.c_str(), resolved) ? resolved : path;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    const bool code = permissions.size() > 2 && permissions[2] == 'x';
    if (code && line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0) return true;
  }
  return false;
}

inline int Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  return 1;
}

// The factory, a codec with `callback` and the clip; false (with what failed
// printed) when any of them cannot be had.
struct Session {
  IKestrixFactory* factory = nullptr;
  IKestrix* codec = nullptr;
  IKestrixClip* clip = nullptr;

  bool Start(const Library& library, IKestrixCallback* callback, const std::string& clipPath) {
    factory = library.entries.createFactory();
    if (factory && SUCCEEDED(factory->CreateCodec(&codec)) && SUCCEEDED(codec->SetCallback(callback))) {
      BSTR name = tiny::ToBstr(clipPath);
      const HRESULT opened = codec->OpenClip(name, &clip);
      SysFreeString(name);
      if (SUCCEEDED(opened)) return true;
    }
    Fail("no factory, codec or clip");
    return false;
  }
  // Releases the clip, the codec and the factory, in that order.
  void End() {
    if (clip) clip->Release();
    if (codec) codec->Release();
    if (factory) factory->Release();
    clip = nullptr;
    codec = nullptr;
    factory = nullptr;
  }
};

inline bool DecodeFrameZero(Session& session, tiny::Callback& callback) {
  tiny::Picture picture;
  std::string error;
  if (tiny::DecodeFrame(session.clip, callback, 0, picture, error)) return true;
  Fail(error);
  return false;
}

// A codec let go without a flush is destroyed on one of the library's own
// threads; the library may be unloaded once that has ended. The number of
// S_FALSE answers before S_OK, or -1 when S_OK never came.
inline int WaitForUnloadable(const Library& library) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int refusals = 0;
  while (library.entries.canUnloadNow() != S_OK) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    ++refusals;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return refusals;
}

}  // namespace kestrix::host::program
