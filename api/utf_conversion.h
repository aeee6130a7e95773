#pragma once
// UTF-8 <-> UTF-16 for the boundary. Ill-formed input never fails: each
// maximal ill-formed UTF-8 subsequence becomes one U+FFFD, and so does each
// unpaired UTF-16 surrogate.
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrix::api {

// UTF-16 code units that Utf8ToUtf16Into writes for the text.
std::size_t Utf16LengthOfUtf8(std::string_view text);
// Writes exactly Utf16LengthOfUtf8(text) code units to out.
void Utf8ToUtf16Into(std::string_view text, char16_t* out);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace kestrix::api
