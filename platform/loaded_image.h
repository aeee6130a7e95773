#pragma once
// Whether a library the loader has is the image of a given file.
#include "platform/file.h"

namespace kestrix::platform {

// True when every load segment of `library` that is mapped readable and never
// written (its headers, code and constants) holds the bytes of `file` at the
// offsets it was mapped from. Reads only the loaded library's own memory and
// the file through its descriptor, so it needs no /proc. `library` is a
// handle from dlopen that the caller keeps open meanwhile.
bool IsLoadedImageOf(void* library, const File& file) noexcept;

}  // namespace kestrix::platform
