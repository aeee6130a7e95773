#pragma once
// Names of row-kernel table entries and of the bodies they call, built at
// compile time from the entry's flags: the family prefix, the format, then
// the words of the flag bits in ascending order ("_None" for a kernel
// without flags; a body lists only the bits of its key).
#include <array>

namespace kestrix {

inline constexpr int kRowKernelNameColumns = 9;
inline constexpr std::array<const char*, kRowKernelNameColumns> kRowKernelFormatNames = {
    "RGBAU8", "BGRAU8", "RGBU16", "RGBAU16", "BGRAU16", "RGBU16Planar", "RGBF32", "RGBF32Planar", "BGRAF32"};

struct RowKernelName {
  char text[96] = {};

  constexpr void Append(const char* word) {
    int n = 0;
    while (text[n] != 0) ++n;
    for (int i = 0; word[i] != 0; ++i) text[n++] = word[i];
  }
  constexpr bool operator==(const char* other) const {
    int i = 0;
    for (; text[i] != 0 && other[i] != 0; ++i)
      if (text[i] != other[i]) return false;
    return text[i] == other[i];
  }
};

// words[b] names flag bit b.
constexpr void NameRowKernelEntry(const char* kernelFamily, const char* bodyFamily,
                                  const std::array<const char*, 7>& words, int flags, int key, int column,
                                  RowKernelName& kernel, RowKernelName& body) {
  kernel.Append(kernelFamily);
  kernel.Append(kRowKernelFormatNames[column]);
  body.Append(bodyFamily);
  body.Append(kRowKernelFormatNames[column]);
  for (int bit = 0; bit < 7; ++bit) {
    if ((flags & (1 << bit)) == 0) continue;
    kernel.Append("_");
    kernel.Append(words[bit]);
    if ((key & (1 << bit)) != 0) {
      body.Append("_");
      body.Append(words[bit]);
    }
  }
  if (flags == 0) kernel.Append("_None");
}

}  // namespace kestrix
