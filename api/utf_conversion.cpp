#include "api/utf_conversion.h"

#include <cstdint>

namespace kestrix::api {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[at], advancing at; an ill-formed sequence
// yields U+FFFD and advances past its maximal subpart (at least one byte).
char32_t DecodeUtf8(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at++);
  if (lead < 0x80) return lead;
  int continuation = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // range of the first continuation byte
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2, value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kReplacement;
  }
  for (int i = 0; i < continuation; ++i) {
    if (at >= text.size()) return kReplacement;
    const std::uint8_t b = byte(at);
    if (b < low || b > high) return kReplacement;
    value = (value << 6) | (b & 0x3F);
    ++at;
    low = 0x80, high = 0xBF;
  }
  return value;
}

template <typename Sink>
void WalkUtf8(std::string_view text, Sink&& sink) {
  std::size_t at = 0;
  while (at < text.size()) {
    const char32_t c = DecodeUtf8(text, at);
    if (c >= 0x10000) {
      sink(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      sink(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      sink(static_cast<char16_t>(c));
    }
  }
}

void AppendUtf8(std::string& out, char32_t c) {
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

}  // namespace

std::size_t Utf16LengthOfUtf8(std::string_view text) {
  std::size_t n = 0;
  WalkUtf8(text, [&](char16_t) { ++n; });
  return n;
}

void Utf8ToUtf16Into(std::string_view text, char16_t* out) {
  WalkUtf8(text, [&](char16_t unit) { *out++ = unit; });
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  WalkUtf8(text, [&](char16_t unit) { out += unit; });
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

}  // namespace kestrix::api
