/*
 * Pins down which metadata values are accepted, from the hash of a string to the bounds of a
 * number. The hash and string tests call their functions on raw text, while the range tests wrap
 * numbers into entries with Candidate or Cleared and go through validators of one shared
 * signature: a context pointer, a 64-bit range word and the entry. Bounds are packed into that
 * word by the Pack function for the same number type, and an unset entry passes whatever its
 * value.
 */
#include "movie/metadata_validators.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "movie/metadata_hash.h"
#include "movie/per_frame_record.h"
#include "tests/movie/metadata_test_values.h"

namespace kestrix {
namespace {

using test::Candidate;
using test::Cleared;

TEST(MetadataHash, PublishedFnv1a64Vectors) {
  EXPECT_EQ(HashString(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(HashString("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(HashString("foobar"), 0x85944171f73967e8ull);
  // Bytes from 0x80 up are mixed in unsigned.
  const char high[] = "\xff";
  // One step of FNV-1a is the basis XOR the byte, times the prime. A sign-extended char would XOR
  // in 0xFFFFFFFFFFFFFFFF instead of 0xFF and give another hash.
  EXPECT_EQ(HashChars(high, 1), (0xcbf29ce484222325ull ^ 0xffull) * 0x100000001b3ull);
  // Embedded NULs count: the hash covers the given length.
  const char withNul[] = {'a', '\0', 'b'};
  EXPECT_NE(HashChars(withNul, 3), HashString("a"));
  EXPECT_TRUE(HashEquals(HashString("Sidecar"), "Sidecar", 7));
  EXPECT_FALSE(HashEquals(HashString("Sidecar"), "Sidecar", 6));
}

TEST(StringChecks, QuotesBackslashesAndLengthLimits) {
  struct Case {
    std::string text;
    bool clip;   // ValidateStringChars / ValidateString
    bool frame;  // ValidateFixedStringChars
  };
  // A fixed field has 24 bytes, so 23 characters leave room for the NUL and 24 do not. Clip
  // strings stop at 4095. The last case is 4095 long as well, so its refusal comes from the
  // backslash in the final position and shows that the scan covers the whole text.
  const Case cases[] = {
      {"", true, true},
      {"plain text", true, true},
      {"say \"cut\"", false, false},
      {"C:\\clips", false, false},
      {std::string(23, 'x'), true, true},
      {std::string(24, 'x'), true, false},
      {std::string(4095, 'x'), true, false},
      {std::string(4096, 'x'), false, false},
      {std::string(4094, 'x') + "\\", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidateStringChars(c.text.data(), c.text.size()), c.clip) << c.text.size();
    EXPECT_EQ(ValidateString(c.text.c_str()), c.clip) << c.text.size();
    EXPECT_EQ(ValidateFixedStringChars(c.text.data(), c.text.size()), c.frame) << c.text.size();
  }
}

TEST(StringChecks, UnterminatedTextIsNotReadPastTheLimit) {
  // Exactly the limit and no terminating NUL: refused without reading beyond.
  const std::vector<char> text(kMaxClipStringLength, 'x');
  EXPECT_FALSE(ValidateString(text.data()));
}

TEST(StringChecks, FixedFieldTextStopsAtTheField) {
  PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
  std::memset(record.aperture, 'f', sizeof record.aperture);  // no NUL, as a file may hold
  EXPECT_EQ(FixedStringText(record.aperture), std::string(24, 'f'));
  // The nine bytes take in the inner NUL and "junk", so the text has to end at the first NUL and
  // not at the end of the field.
  std::memcpy(record.focalLength, "50mm\0junk", 9);
  EXPECT_EQ(FixedStringText(record.focalLength), "50mm");
  EXPECT_EQ(FixedStringText(record.shutterValue), "");
}

TEST(RangeValidators, PackedInclusiveBounds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    MetadataValidator validator;
    std::uint64_t range;
    MetadataEntry value;
    bool accepted;
  };
  // Values on a bound pass. NaN compares false with both bounds, so a check written as "refuse if
  // below or above" would let it through.
  const Case cases[] = {
      {ValidateFloatRange, PackFloatRange(-2.0f, 3.5f), Candidate(-2.0f), true},
      {ValidateFloatRange, PackFloatRange(-2.0f, 3.5f), Candidate(3.5f), true},
      {ValidateFloatRange, PackFloatRange(-2.0f, 3.5f), Candidate(3.5001f), false},
      {ValidateFloatRange, PackFloatRange(-2.0f, 3.5f), Candidate(-2.0001f), false},
      {ValidateFloatRange, PackFloatRange(-2.0f, 3.5f), Candidate(nan), false},
      {ValidateS16Range, PackS16Range(-150, 150), Candidate<std::int16_t>(-150), true},
      {ValidateS16Range, PackS16Range(-150, 150), Candidate<std::int16_t>(-151), false},
      {ValidateS16Range, PackS16Range(-150, 150), Candidate<std::int16_t>(151), false},
      {ValidateS16Range, PackS16Range(-32768, -1), Candidate<std::int16_t>(-32768), true},
      {ValidateS16Range, PackS16Range(-32768, -1), Candidate<std::int16_t>(0), false},
      {ValidateU16Range, PackU16Range(1, 65535), Candidate<std::uint16_t>(65535), true},
      {ValidateU16Range, PackU16Range(1, 65535), Candidate<std::uint16_t>(0), false},
      {ValidateU32Range, PackU32Range(100, 0xFFFFFFFFu), Candidate<std::uint32_t>(0xFFFFFFFFu), true},
      {ValidateU32Range, PackU32Range(100, 0xFFFFFFFFu), Candidate<std::uint32_t>(99), false},
      {ValidateU32Range, PackU32Range(5, 5), Candidate<std::uint32_t>(5), true},
      {ValidateU32Range, PackU32Range(5, 5), Candidate<std::uint32_t>(6), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.validator(nullptr, c.range, &c.value), c.accepted) << std::hex << c.range;
  }
  // Both ranges are upside down, so no number could lie in them: the entry passes on its unset
  // flag alone.
  const MetadataEntry cleared = Cleared();
  EXPECT_TRUE(ValidateFloatRange(nullptr, PackFloatRange(1.0f, 0.0f), &cleared));
  EXPECT_TRUE(ValidateU32Range(nullptr, PackU32Range(1, 0), &cleared));
}

TEST(RangeValidators, TableValidatorsIgnoreTheRange) {
  // 5600 lies outside 0 to 0, so its acceptance shows that the range word plays no part.
  const MetadataEntry kelvin = Candidate<std::uint32_t>(5600);
  EXPECT_TRUE(ValidateKelvin(nullptr, PackU32Range(0, 0), &kelvin));
  EXPECT_TRUE(ValidateKelvin(nullptr, ~0ull, &kelvin));
}

}  // namespace
}  // namespace kestrix
