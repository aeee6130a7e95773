// The boundary's UTF converters: any bytes convert; UTF-8 -> UTF-16 -> UTF-8
// is stable after the first pass (every ill-formed part has become U+FFFD),
// and the measured length matches what is written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/utf_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrix::api;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string wide = Utf8ToUtf16(bytes);
  if (wide.size() != Utf16LengthOfUtf8(bytes)) std::abort();
  const std::string narrow = Utf16ToUtf8(wide);
  if (Utf16ToUtf8(Utf8ToUtf16(narrow)) != narrow) std::abort();
  // The same bytes read as UTF-16 code units, unpaired surrogates included.
  std::u16string units(size / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  const std::string fromUnits = Utf16ToUtf8(units);
  if (Utf8ToUtf16(Utf16ToUtf8(Utf8ToUtf16(fromUnits))) != Utf8ToUtf16(fromUnits)) std::abort();
  return 0;
}
