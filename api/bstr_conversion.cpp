/*
 * Converts text both ways between UTF-8 and BSTR, measuring the UTF-16 length before allocating;
 * one direction reports failure as a null BSTR, the other by throwing.
 */
#include "api/bstr_conversion.h"

#include <cstring>
#include <new>
#include <string_view>

#include "api/hresult_error.h"
#include "api/utf_conversion.h"

namespace kestrix::api {

void Utf8ToBstr(BSTR* out, const char* text) noexcept {
  if (!out) return;
  *out = nullptr;
  if (!text) return;
  const std::string_view view(text, std::strlen(text));
  const std::size_t length = Utf16LengthOfUtf8(view);
  // Refusing oversized text here, with out already null, also keeps the cast to UINT below from
  // truncating.
  if (length > 0x3FFFFFF0u) return;
  BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(length));
  if (!result) return;
  Utf8ToUtf16Into(view, result);
  *out = result;
}

void StdStringToBstr(BSTR* out, const std::string& text) noexcept { Utf8ToBstr(out, text.c_str()); }

BSTR MakeBstr(const char* text) noexcept {
  BSTR result = nullptr;
  Utf8ToBstr(&result, text);
  return result;
}

void BstrToUtf8(BSTR text, std::string& out) {
  try {
    std::u16string_view view;
    if (text) {
      const UINT length = SysStringLen(text);
      // A BSTR carries its own length and may hold embedded NULs, so the scan stops at whichever
      // comes first.
      std::size_t end = 0;
      while (end < length && text[end] != 0) ++end;
      view = std::u16string_view(text, end);
    }
    const std::u16string copy(view);
    out = Utf16ToUtf8(copy);
  } catch (const std::bad_alloc&) {
    throw HResultError(E_OUTOFMEMORY, "out of memory converting a string");
  }
}

}  // namespace kestrix::api
