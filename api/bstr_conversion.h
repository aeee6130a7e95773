#pragma once
// Text at the boundary: UTF-8 inside the library, BSTR (UTF-16) outside.
#include <string>

#include "include/kestrix_com.h"

namespace kestrix::api {

// Null text gives a null BSTR, empty text an empty one; a BSTR that cannot be
// allocated comes back null. Never throws.
void Utf8ToBstr(BSTR* out, const char* text) noexcept;
void StdStringToBstr(BSTR* out, const std::string& text) noexcept;
// Convenience form of Utf8ToBstr for callers that want the value.
BSTR MakeBstr(const char* text) noexcept;

// The BSTR's characters up to its first NUL, as UTF-8; null or empty gives an
// empty string. Throws HResultError(E_OUTOFMEMORY) when memory runs out.
void BstrToUtf8(BSTR text, std::string& out);

}  // namespace kestrix::api
