#pragma once
// Value type codes shared by the clip and per-frame key tables, the sidecar
// value cache and the metadata setters.
#include <cstdint>

namespace kestrix {

enum class MetadataValueType : std::uint32_t {
  Bytes = 0,        // opaque byte string of any length
  U16 = 1,
  U32 = 2,
  U32Pair = 3,      // rational: numerator, denominator
  S16 = 4,
  S32 = 5,
  Float32 = 6,
  Float32Pair = 7,
  FixedString = 8,  // NUL-terminated text in a 24-byte per-frame field
  String = 9,       // UTF-8 text of variable length
};

}  // namespace kestrix
