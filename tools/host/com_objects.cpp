/*
 * Gives the host tool its COM helpers: result checks that throw, strings and variants that convert
 * to text, and formatting for display. Text crosses the COM boundary as UTF-16 and is UTF-8 on
 * this side, with both conversions going through single code points. Variant text is built from
 * the string conversion, Printable and WithThousands, so a value from a clip reaches the report on
 * one line and with control bytes escaped.
 */
#include "com_objects.h"

#include <cinttypes>
#include <cstdio>

namespace kestrix::host {
namespace {

constexpr std::size_t kMaxTextShown = 64;
constexpr char32_t kReplacement = 0xFFFD;

// Returns null for a code not listed, which HresultText then shows as a bare number.
const char* HresultName(HRESULT result) {
  switch (result) {
    case S_OK: return "S_OK";
    case S_FALSE: return "S_FALSE";
    case E_NOTIMPL: return "E_NOTIMPL";
    case E_NOINTERFACE: return "E_NOINTERFACE";
    case E_POINTER: return "E_POINTER";
    case E_ABORT: return "E_ABORT";
    case E_FAIL: return "E_FAIL";
    case E_UNEXPECTED: return "E_UNEXPECTED";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case E_INVALIDARG: return "E_INVALIDARG";
    default: return nullptr;
  }
}

// Splits the code point into groups of 6 bits behind a lead byte that tells the length: U+20AC
// becomes E2 82 AC.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code point at `at` (advanced past it); kReplacement for an ill-formed sequence.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at++);
  if (lead < 0x80) return lead;
  const int extra = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
  // A sequence cut off by the end of the text uses up only its lead byte.
  if (extra < 0 || at + extra > text.size()) return kReplacement;
  // The mask keeps the lead byte's payload: 5 bits with one byte to follow, 4 with two, 3 with
  // three.
  char32_t c = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    // The offending byte is not consumed, so it is decoded afresh by the next call: C3 41 gives
    // the replacement character and then the letter A.
    if ((byte(at) & 0xC0) != 0x80) return kReplacement;
    c = (c << 6) | (byte(at++) & 0x3F);
  }
  const char32_t least[] = {0, 0x80, 0x800, 0x10000};
  // Refuses values written longer than needed, such as E0 80 80 for zero, as well as surrogates
  // and anything above U+10FFFF.
  if (c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return kReplacement;
  return c;
}

}  // namespace

HostError::HostError(HRESULT result, const std::string& what) : std::runtime_error(what), result_(result) {}

std::string HresultText(HRESULT result) {
  char text[48];
  const char* name = HresultName(result);
  // With no name the shorter format is used and the surplus argument is ignored.
  std::snprintf(text, sizeof text, name ? "0x%08" PRIX32 " (%s)" : "0x%08" PRIX32, static_cast<std::uint32_t>(result),
                name);
  return text;
}

// Only failure codes throw; S_FALSE passes as success, so callers that care must look at the
// result themselves.
void Check(HRESULT result, const char* what) {
  if (FAILED(result)) throw HostError(result, std::string(what) + ": " + HresultText(result));
}

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = NextCodePoint(text, at);
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // Above U+FFFF a pair is needed: U+1F600 leaves F600 after the subtraction, whose top and
      // low 10 bits give D83D and DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate counts only with a low one right after it, and the pair is taken together
    // by advancing i. A lone half becomes the replacement character.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = kReplacement;
    }
    AppendUtf8(c, out);
  }
  return out;
}

Bstr::Bstr(std::string_view utf8) {
  const std::u16string wide = Utf16FromUtf8(utf8);
  text_ = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (text_ == nullptr) throw HostError(E_OUTOFMEMORY, "out of memory for a string");
}

std::string Bstr::Utf8Of(BSTR text) {
  if (text == nullptr) return {};
  std::u16string_view view(text, SysStringLen(text));
  // The text ends at the first null character even if the stored length goes on; without one, find
  // returns npos and the whole view is kept.
  return Utf8FromUtf16(view.substr(0, view.find(u'\0')));
}

Variant Variant::U32(std::uint32_t value) {
  Variant v;
  v.value_.vt = VT_UI4;
  v.value_.ulVal = value;
  return v;
}

Variant Variant::Float(float value) {
  Variant v;
  v.value_.vt = VT_R4;
  v.value_.fltVal = value;
  return v;
}

std::string Variant::Text() const {
  char text[64];
  switch (value_.vt) {
    case VT_UI2: return std::to_string(value_.uiVal);
    case VT_I2: return std::to_string(value_.iVal);
    case VT_UI4: return std::to_string(value_.ulVal);
    case VT_I4: return std::to_string(value_.lVal);
    case VT_R4:
      std::snprintf(text, sizeof text, "%g", value_.fltVal);
      return text;
    case VT_BSTR: return "\"" + Printable(Bstr::Utf8Of(value_.bstrVal)) + "\"";
    case VT_SAFEARRAY: {
      VARTYPE element = VT_EMPTY;
      SAFEARRAY* array = value_.parray;
      // Anything but a one-dimensional array with a known element type is only named, since the
      // code below reads a single bound.
      if (array == nullptr || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &element))) {
        return "(array)";
      }
      const std::uint32_t count = array->rgsabound[0].cElements;
      if (element == VT_UI1) return WithThousands(count) + " bytes";
      // Up to four floats or 32-bit integers are written out; longer or other arrays show just
      // their count.
      if (count > 4 || (element != VT_R4 && element != VT_UI4)) return WithThousands(count) + " values";
      std::string out;
      for (std::uint32_t i = 0; i < count; ++i) {
        if (element == VT_R4) {
          std::snprintf(text, sizeof text, "%g", static_cast<const float*>(array->pvData)[i]);
        } else {
          std::snprintf(text, sizeof text, "%" PRIu32, static_cast<const std::uint32_t*>(array->pvData)[i]);
        }
        out += (i ? ", " : "") + std::string(text);
      }
      return out;
    }
    default:
      std::snprintf(text, sizeof text, "(type %u)", unsigned(value_.vt));
      return text;
  }
}

// Cuts to 64 bytes before escaping, so escapes can make the result longer. A newline shows as
// \x0a, and the note at the end gives the full length in bytes.
std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, kMaxTextShown)) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  if (text.size() > kMaxTextShown) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

// Counts digits from the right: in 12345, index 2 has three digits left, so the result is 12,345.
std::string WithThousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace kestrix::host
