#include "sidecar/sidecar_value_text.h"

#include <charconv>

namespace kestrix {
namespace {

// A float widened to double has at most 39 integer digits; with a sign, the
// point and six decimals that stays well below this.
constexpr std::size_t kNumberTextCapacity = 64;

template <typename Format>
void AppendWith(std::string& out, Format format) {
  char buffer[kNumberTextCapacity];
  const std::to_chars_result result = format(buffer, buffer + sizeof buffer);
  out.append(buffer, result.ptr);
}

}  // namespace

void AppendFloat(std::string& out, float value) {
  AppendWith(out, [value](char* first, char* last) {
    return std::to_chars(first, last, static_cast<double>(value), std::chars_format::fixed, 6);
  });
}

void AppendS32(std::string& out, std::int32_t value) {
  AppendWith(out, [value](char* first, char* last) { return std::to_chars(first, last, value); });
}

void AppendU32(std::string& out, std::uint32_t value) {
  AppendWith(out, [value](char* first, char* last) { return std::to_chars(first, last, value); });
}

std::string FloatToString(float value) {
  std::string text;
  AppendFloat(text, value);
  return text;
}

std::string S32ToString(std::int32_t value) {
  std::string text;
  AppendS32(text, value);
  return text;
}

std::string U32ToString(std::uint32_t value) {
  std::string text;
  AppendU32(text, value);
  return text;
}

}  // namespace kestrix
