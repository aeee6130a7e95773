#pragma once
// Which post 3D LUT a trimmed clip carries as its embedded LUT, and the mode
// it is written with, from the LUT objects and mode of the settings used.
#include <cstdint>

namespace kestrix {

enum class Post3DLutMode : uint32_t { Embedded = 0, Sidecar = 1, Disabled = 2 };

enum class TrimLutSource : uint8_t { None, Embedded, Sidecar };

struct TrimLutChoice {
  TrimLutSource source;
  Post3DLutMode mode;
};

TrimLutChoice ChooseTrimLut(bool hasEmbedded, bool hasSidecar, Post3DLutMode mode);

// "Embedded", "Sidecar" or "Disabled".
const char* Post3DLutModeName(Post3DLutMode mode);

}  // namespace kestrix
