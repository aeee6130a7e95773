#pragma once
// Whether a library the loader has is the image of a given file.
#include "platform/file.h"

namespace kestrix::platform {

// True when what the loader read of `file` to map `library` is that file's:
// its program headers, its ELF header where a segment maps it, and its notes
// (the build id among them). These are what identify a build and what
// nothing writes into a loaded library: a debugger's breakpoints and a
// tracer's probes go into code pages, text relocations into code and
// constants, and a sanitizer guards constants, never headers or notes. Reads
// a few hundred bytes of the file through its descriptor and of the loaded
// library's own memory, so it needs no /proc. `library` is a handle from
// dlopen that the caller keeps open meanwhile.
bool IsLoadedImageOf(void* library, const File& file) noexcept;

}  // namespace kestrix::platform
