// Identifiers as braced upper-case text, "{01234567-89AB-CDEF-0123-456789ABCDEF}".
#include "include/kestrix_com.h"

namespace {

// Two braces, four hyphens and 32 digits; the closing NUL is not counted.
constexpr int kTextLength = 38;

// Nibble positions in the text, in the order of the identifier's bytes as
// written: Data1 (8), Data2 (4), Data3 (4), Data4 (2 + 12 digits).
constexpr int kHyphens[] = {9, 14, 19, 24};

// Lower case is accepted here, although StringFromGUID2 writes upper case only.
int HexValue(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

bool IsHyphenPosition(int i) {
  for (int h : kHyphens)
    if (i == h) return true;
  return false;
}

// Reads the 32 hex digits in order; false on any deviation from the form.
bool ParseGuid(LPCOLESTR text, GUID* guid) {
  if (!text) return false;
  std::uint8_t digits[32];
  int n = 0;
  for (int i = 0; i < kTextLength; ++i) {
    const OLECHAR c = text[i];
    // Stopping at an early NUL keeps the loop from reading past the end of a short string.
    if (c == 0) return false;
    if (i == 0) {
      if (c != u'{') return false;
    } else if (i == kTextLength - 1) {
      if (c != u'}') return false;
    } else if (IsHyphenPosition(i)) {
      if (c != u'-') return false;
    } else {
      const int v = HexValue(c);
      if (v < 0) return false;
      digits[n++] = static_cast<std::uint8_t>(v);
    }
  }
  // The text must end right after the closing brace, so trailing characters are refused.
  if (text[kTextLength] != 0 || n != 32) return false;
  // Joins digits with the most significant first: 1, A, 2, B give 0x1A2B.
  auto take = [&](int first, int count) {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 4) | digits[first + i];
    return v;
  };
  guid->Data1 = take(0, 8);
  guid->Data2 = static_cast<std::uint16_t>(take(8, 4));
  guid->Data3 = static_cast<std::uint16_t>(take(12, 4));
  // Data4 takes two digits a byte: byte 0 from digits 16 and 17, byte 7 from digits 30 and 31.
  for (int i = 0; i < 8; ++i) guid->Data4[i] = static_cast<std::uint8_t>(take(16 + 2 * i, 2));
  return true;
}

}  // namespace

extern "C" {

INT StringFromGUID2(REFGUID guid, LPOLESTR text, INT capacity) {
  // The capacity is in characters with the NUL included, so 39 is the least that works; a smaller
  // buffer is left untouched.
  if (!text || capacity < kTextLength + 1) return 0;
  static constexpr char kHex[] = "0123456789ABCDEF";
  int at = 0;
  auto put = [&](std::uint32_t value, int digits) {
    // The highest digit goes first and leading zeros are kept: 0x2B in four digits is written
    // 002B.
    for (int i = digits - 1; i >= 0; --i) text[at++] = static_cast<OLECHAR>(kHex[(value >> (4 * i)) & 0xF]);
  };
  text[at++] = u'{';
  put(guid.Data1, 8);
  text[at++] = u'-';
  put(guid.Data2, 4);
  text[at++] = u'-';
  put(guid.Data3, 4);
  text[at++] = u'-';
  put(guid.Data4[0], 2);
  put(guid.Data4[1], 2);
  text[at++] = u'-';
  for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
  text[at++] = u'}';
  text[at++] = 0;
  return at;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (!clsid) return E_INVALIDARG;
  // Parsed aside, so that a malformed text leaves the caller's identifier as it was.
  GUID parsed{};
  if (!ParseGuid(text, &parsed)) return CO_E_CLASSSTRING;
  *clsid = parsed;
  return NOERROR;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
  if (!iid) return E_INVALIDARG;
  GUID parsed{};
  // The same parse as in CLSIDFromString, but a bad or null text is reported as E_INVALIDARG
  // instead of CO_E_CLASSSTRING.
  if (!ParseGuid(text, &parsed)) return E_INVALIDARG;
  *iid = parsed;
  return S_OK;
}

}  // extern "C"
