/*
 * Pins down the exact text that WriteSidecarText returns for a metadata cache, down to tabs,
 * commas and the absent final newline. A test fills a cache through the builder, runs the writer
 * on a temporary folder and compares the returned string, with the ok flag checked apart from the
 * text. Frames are stored relative to the clip's start and come out as timecode keys, so the start
 * frame and rate given to the writer shape the expected text. Further tests cover refused values,
 * the token writer used directly, and the number and text helpers.
 */
#include "sidecar/sidecar_writer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "movie/timecode.h"
#include "platform/file.h"
#include "sidecar/lut3d_data.h"
#include "sidecar/sidecar_cache.h"
#include "sidecar/sidecar_value_text.h"
#include "support/sidecar_cache_builder.h"
#include "support/sidecar_test_support.h"
#include "support/temp_directory.h"

namespace kestrix::test {
namespace {

using K = KtrxMetadataKey;
using F = KtrxMetadataPerFrameKey;

class SidecarWriterTest : public ::testing::Test {
 protected:
  SidecarWriterTest() : cache_(EditableTestCamera()), set_(cache_) {}

  // Uses the writer's default start and rate, under which frame 0 reads 01:00:00:00 and frame 108
  // reads 01:00:04:12, since 108 is 4 * 24 + 12. The cache is not used up, so a test may store
  // more values and call this again.
  std::string Written(bool expectOk = true) {
    bool ok = false;
    std::string text = WriteSidecarText(cache_, folder_.path().string(), &ok);
    EXPECT_EQ(ok, expectOk);
    return text;
  }

  TempDirectory folder_;
  // Has to stay above set_: members are built in declaration order, and the builder takes this
  // cache in its constructor.
  KtrxSidecarCache cache_;
  SidecarCacheBuilder set_;
};

TEST_F(SidecarWriterTest, EmptyCacheIsThreeBytes) { EXPECT_EQ(Written(), "{\n}"); }

// safe_area is stored last yet written second, so the member that ends without a comma is the last
// one written, not the last one stored.
TEST_F(SidecarWriterTest, ClipMembersOnlyEndWithTheLastValue) {
  ASSERT_TRUE(set_.ClipText(K::Scene, "12"));
  ASSERT_TRUE(set_.Clip<std::uint16_t>(K::AnamorphicEnable, 1));
  ASSERT_TRUE(set_.Clip<float>(K::ToneCurveBlackLevel, -0.5f));
  ASSERT_TRUE(set_.Clip(K::SafeArea, std::array<float, 2>{0.9f, 0.1f}));
  EXPECT_EQ(Written(),
            "{\n"
            "\t\"scene\": \"12\",\n"
            "\t\"safe_area\": [0.900000, 0.100000],\n"
            "\t\"anamorphic_enable\": 1,\n"
            "\t\"tone_curve_black_level\": -0.500000\n"
            "}");
}

TEST_F(SidecarWriterTest, ClipAndPerFrameMembersInTableOrder) {
  // Stored out of order: the writer follows the key tables.
  ASSERT_TRUE(set_.Run<std::uint32_t>(F::Iso, 108, 1600));
  // Frame 0 is stored after frame 108 and still comes out first: entries within a member are
  // ordered by frame.
  ASSERT_TRUE(set_.Run<std::uint32_t>(F::Iso, 0, 800));
  ASSERT_TRUE(set_.Clip<float>(K::ToneCurveContrast, 1.2f));
  ASSERT_TRUE(set_.ClipText(K::ReelName, "A001"));
  EXPECT_EQ(Written(),
            "{\n"
            "\t\"reel_name\": \"A001\",\n"
            "\t\"tone_curve_contrast\": 1.200000,\n"
            "\t\"iso\": {\n"
            "\t\t\"01:00:00:00\": 800,\n"
            "\t\t\"01:00:04:12\": 1600\n"
            "\t}\n"
            "}");
}

// An entry is compared with the one before it in the same member. ISO 800 at frame 24 repeats
// frame 0 and drops out, while 3200 at frame 48 stays and reads 01:00:02:00, as 48 / 24 is 2
// seconds.
TEST_F(SidecarWriterTest, RunsWithTheValueOfTheEntryBeforeAreLeftOut) {
  ASSERT_TRUE(set_.Run<std::uint32_t>(F::Iso, 0, 800));
  ASSERT_TRUE(set_.Run<std::uint32_t>(F::Iso, 24, 800));
  ASSERT_TRUE(set_.Run<std::uint32_t>(F::Iso, 48, 3200));
  // The next member starts with the same bytes: it is written all the same.
  ASSERT_TRUE(set_.Run<std::uint32_t>(F::WhiteBalanceKelvin, 0, 3200));
  // Unset counts as a value of its own, written as null: frame 10 differs from the 3200 before it
  // and is kept, frame 11 repeats the null and is left out.
  ASSERT_TRUE(set_.RunUnset(F::WhiteBalanceKelvin, 10));
  ASSERT_TRUE(set_.RunUnset(F::WhiteBalanceKelvin, 11));
  // A member may begin after frame 0; nothing is filled in for the frames before its first entry.
  ASSERT_TRUE(set_.Run<std::int16_t>(F::WhiteBalanceTint, 1, -150));
  ASSERT_TRUE(set_.RunText(F::Aperture, 2, "f/2.8"));
  ASSERT_TRUE(set_.RunText(F::Aperture, 3, "f/2.8"));
  EXPECT_EQ(Written(),
            "{\n"
            "\t\"aperture\": {\n"
            "\t\t\"01:00:00:02\": \"f/2.8\"\n"
            "\t},\n"
            "\t\"iso\": {\n"
            "\t\t\"01:00:00:00\": 800,\n"
            "\t\t\"01:00:02:00\": 3200\n"
            "\t},\n"
            "\t\"white_balance_kelvin\": {\n"
            "\t\t\"01:00:00:00\": 3200,\n"
            "\t\t\"01:00:00:10\": null\n"
            "\t},\n"
            "\t\"white_balance_tint\": {\n"
            "\t\t\"01:00:00:01\": -150\n"
            "\t}\n"
            "}");
}

// Drop frame counting skips the labels ;00 and ;01 at the start of a minute unless the minute is a
// multiple of ten. Frame 1800 is 60 * 30 frames in, so it takes the label ;02 of minute one.
TEST_F(SidecarWriterTest, DropFrameTimecodesUseASemicolon) {
  ASSERT_TRUE(set_.Run<float>(F::Exposure, 1800, 0.25f));
  bool ok = false;
  // 30 fps drop frame from 00:00:00;00: frame 1800 is 00:01:00;02.
  EXPECT_EQ(WriteSidecarText(cache_, folder_.path().string(), &ok, 0, 30, true),
            "{\n\t\"exposure\": {\n\t\t\"00:01:00;02\": 0.250000\n\t}\n}");
  EXPECT_TRUE(ok);
}

TEST_F(SidecarWriterTest, LutOfSizeTwoIsEightLinesRedFastest) {
  std::vector<Lut3DEntry> lattice(8);
  for (std::uint32_t r = 0; r < 2; ++r) {
    for (std::uint32_t g = 0; g < 2; ++g) {
      for (std::uint32_t b = 0; b < 2; ++b) {
        // The channels step by 1, 0.5 and 0.25, so a swapped axis or channel changes the text. Red
        // moves on the second line, green on the third and blue on the fifth.
        lattice[Lut3DEntryIndex(2, r, g, b)] = {float(r), 0.5f * float(g), 0.25f * float(b)};
      }
    }
  }
  ASSERT_TRUE(set_.Clip<std::uint16_t>(K::Post3DLutSidecarSize, 2));
  ASSERT_TRUE(set_.ClipBytes(K::Post3DLutSidecarData, lattice.data(), lattice.size() * sizeof(Lut3DEntry)));
  // Table lines are parted by a raw newline and eight tabs inside the quoted string, unlike text
  // values, whose control characters are escaped.
  const std::string sep = "\n\t\t\t\t\t\t\t\t";
  EXPECT_EQ(Written(),
            "{\n"
            "\t\"post_3dlut_sidecar_size\": 2,\n"
            "\t\"post_3dlut_sidecar_data\": \"0.000000 0.000000 0.000000" +
                sep + "1.000000 0.000000 0.000000" + sep + "0.000000 0.500000 0.000000" + sep +
                "1.000000 0.500000 0.000000" + sep + "0.000000 0.000000 0.250000" + sep + "1.000000 0.000000 0.250000" +
                sep + "0.000000 0.500000 0.250000" + sep +
                "1.000000 0.500000 0.250000\"\n"
                "}");
}

// The data member is written even when no table can be: null while the size is absent or 0, and an
// empty string when the size is usable but the byte count does not match. Size 2 calls for 2 * 2 *
// 2 = 8 entries, and the bytes stored here hold one. The write still reports ok in these cases.
TEST_F(SidecarWriterTest, LutDataWithoutUsableSizeOrOfTheWrongLength) {
  const float entry[3] = {0.1f, 0.2f, 0.3f};
  ASSERT_TRUE(set_.ClipBytes(K::Post3DLutSidecarData, entry, sizeof entry));
  EXPECT_EQ(Written(), "{\n\t\"post_3dlut_sidecar_data\": null\n}");
  ASSERT_TRUE(set_.Clip<std::uint16_t>(K::Post3DLutSidecarSize, 0));
  EXPECT_EQ(Written(), "{\n\t\"post_3dlut_sidecar_size\": 0,\n\t\"post_3dlut_sidecar_data\": null\n}");
  // Storing the size again replaces the 0, as the expected text has a single size member.
  ASSERT_TRUE(set_.Clip<std::uint16_t>(K::Post3DLutSidecarSize, 2));
  EXPECT_EQ(Written(), "{\n\t\"post_3dlut_sidecar_size\": 2,\n\t\"post_3dlut_sidecar_data\": \"\"\n}");
}

TEST_F(SidecarWriterTest, LargeLutIsWrittenWhole) {
  constexpr std::uint32_t n = 17;
  std::vector<Lut3DEntry> lattice(Lut3DEntryCount(n), Lut3DEntry{0.5f, 0.25f, 1.0f});
  ASSERT_TRUE(set_.Clip<std::uint16_t>(K::Post3DLutSidecarSize, n));
  ASSERT_TRUE(set_.ClipBytes(K::Post3DLutSidecarData, lattice.data(), lattice.size() * sizeof(Lut3DEntry)));
  const std::string text = Written();
  const std::string line = "0.500000 0.250000 1.000000";
  const std::size_t lines = Lut3DEntryCount(n);
  const std::size_t header =
      std::string("{\n\t\"post_3dlut_sidecar_size\": 17,\n\t\"post_3dlut_sidecar_data\": \"").size();
  // The 9 is the separator, one newline and eight tabs; it stands between lines, hence one fewer
  // than there are lines.
  EXPECT_EQ(text.size(), header + lines * line.size() + (lines - 1) * 9 + std::string("\"\n}").size());
  // The 3 covers the closing quote, the newline and the brace, so this shows that the last line is
  // not cut short.
  EXPECT_EQ(text.substr(text.size() - line.size() - 3), line + "\"\n}");
}

TEST(SidecarValueText, FloatFormatsIndependentOfLocale) {
  struct Case {
    float value;
    const char* text;
  };
  // Fixed notation with six decimals at any magnitude: 1e-7 rounds to zero but keeps its sign, and
  // 123456.789f shows the nearest float, 123456.7890625, rather than the literal. The largest
  // float needs 39 digits before the point.
  const Case cases[] = {
      {0.1f, "0.100000"},
      {1.0f, "1.000000"},
      {-0.5f, "-0.500000"},
      {1.2f, "1.200000"},
      {1e-7f, "0.000000"},
      {-1e-7f, "-0.000000"},
      {123456.789f, "123456.789062"},
      {3.4028234663852886e38f, "340282346638528859811704183484516925440.000000"},
  };
  // A locale with a decimal comma must not change the text.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied, because a later setlocale call may overwrite the string that the returned pointer
  // refers to.
  const std::string saved = previous ? previous : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  for (const Case& c : cases) EXPECT_EQ(FloatToString(c.value), c.text) << c.value;
  // The locale belongs to the whole process, so it is put back for the tests that run afterwards.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(S32ToString(-150), "-150");
  EXPECT_EQ(U32ToString(4294967295u), "4294967295");
}

// A clip of 48 frames at 24 frames a second from 23:59:59:00: a frame a
// day's frames on (2,073,600) would be written at frame 0's timecode, and
// one past the clip's end after midnight (48) at a timecode that names no
// frame of the clip. Those entries are left out, listed, and the rest is
// written, after midnight too; a key with no entry left is not written at all.
TEST_F(SidecarWriterTest, EntriesOfFramesWithoutATimecodeAreLeftOutAndTheRestWritten) {
  // The clip starts at absolute frame 2,073,576, one second before midnight. Its frame 47 is
  // therefore 23 frames past midnight and reads 00:00:00:23.
  constexpr std::uint32_t kBase = 24 * 86400 - 24;
  constexpr std::uint64_t kFrames = 48, kADayOn = 24 * 86400;
  struct Case {
    const char* what;
    bool withWritableEntries;
    std::string written;
    std::vector<std::string> leftOut;
  };
  const Case cases[] = {
      {"beside a clip member and entries of frames 0 and 47", true,
       "{\n\t\"reel_name\": \"A001\",\n\t\"iso\": {\n\t\t\"23:59:59:00\": 800,\n"
       "\t\t\"00:00:00:23\": 3200\n\t}\n}",
       {"iso 2073600", "white_balance_tint 48"}},
      {"alone", false, "{\n}", {"iso 2073600", "white_balance_tint 48"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A cache per case, so that the writable entries of the first case do not turn up in the
    // second.
    KtrxSidecarCache cache(EditableTestCamera());
    SidecarCacheBuilder set(cache);
    if (c.withWritableEntries) {
      ASSERT_TRUE(set.ClipText(K::ReelName, "A001"));
      ASSERT_TRUE(set.Run<std::uint32_t>(F::Iso, 0, 800));
      ASSERT_TRUE(set.Run<std::uint32_t>(F::Iso, 47, 3200));
    }
    ASSERT_TRUE(set.Run<std::uint32_t>(F::Iso, kADayOn, 1600));
    ASSERT_TRUE(set.Run<std::int16_t>(F::WhiteBalanceTint, kFrames, -150));
    bool ok = false;
    std::vector<SidecarLeftOutEntry> leftOut;
    EXPECT_EQ(WriteSidecarText(cache, folder_.path().string(), &ok, kBase, 24, false, &leftOut, kFrames), c.written);
    // Leaving entries out does not fail the write; the list is how the caller learns of them.
    EXPECT_TRUE(ok);
    std::vector<std::string> named;
    for (const SidecarLeftOutEntry& entry : leftOut) named.push_back(entry.key + (" " + std::to_string(entry.frame)));
    EXPECT_EQ(named, c.leftOut);
  }
}

TEST_F(SidecarWriterTest, ControlCharactersAreEscaped) {
  // The length is given by hand to match the six characters. Tab and newline come out in the
  // four-digit form, not as the short escapes.
  ASSERT_TRUE(set_.ClipText(K::Location, std::string("a\tb\nc\x01", 6)));
  EXPECT_EQ(Written(), "{\n\t\"location\": \"a\\u0009b\\u000ac\\u0001\"\n}");
}

TEST_F(SidecarWriterTest, ValuesTheReaderWouldRefuseFailTheWrite) {
  struct Case {
    const char* what;
    K key;
    std::string bytes;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"NaN float", K::ToneCurveSaturation, std::string(reinterpret_cast<const char*>(&nan), 4)},
      {"infinite pair element", K::SafeArea,
       std::string(reinterpret_cast<const char*>(&inf), 4) + std::string(4, '\0')},
      {"lone continuation byte", K::Location, "caf\x80"},
      {"cut multi-byte sequence", K::Location, "caf\xc3"},
  };
  for (const Case& c : cases) {
    KtrxSidecarCache cache(EditableTestCamera());
    SidecarCacheBuilder set(cache);
    ASSERT_TRUE(set.ClipBytes(c.key, c.bytes.data(), c.bytes.size())) << c.what;
    // Starts as true, so the writer has to clear it for the case to pass.
    bool ok = true;
    const std::string text = WriteSidecarText(cache, folder_.path().string(), &ok);
    EXPECT_FALSE(ok) << c.what;
    // JSON has no literal for NaN or infinity, so neither may show up even in the text of a failed
    // write.
    EXPECT_EQ(text.find("nan"), std::string::npos) << c.what;
    EXPECT_EQ(text.find("inf"), std::string::npos) << c.what;
  }
}

TEST_F(SidecarWriterTest, TokenSequencesOutsideTheTablesFail) {
  KtrxSidecarWriter writer;
  std::string payload;
  EXPECT_FALSE(writer.Emit(SidecarTokenKind::ClipKey, payload));  // nothing opened yet
  // A fresh writer keeps the refused token above out of this check. A token out of order returns
  // false, whereas opening without a file throws.
  KtrxSidecarWriter second;
  EXPECT_THROW(second.Emit(SidecarTokenKind::Open, payload), std::system_error);  // no file
}

TEST(SidecarTextRule, WritableTexts) {
  struct Case {
    std::string text;
    bool writable;
  };
  // Multi-byte characters must be complete: a lead byte without its continuation bytes, or a
  // continuation byte without a lead, is refused. Quote and backslash are refused too, while a tab
  // passes because the writer escapes it.
  const Case cases[] = {
      {"", true},        {"A001", true},     {"caf\xc3\xa9", true},  {"\xe2\x82\xac", true}, {"\xf0\x9f\x8e\xa5", true},
      {"tab\tok", true}, {"quote\"", false}, {"back\\slash", false}, {"\xc3", false},        {"\xe2\x82", false},
      {"\x80", false},   {"\xff", false},    {"\xc3\x28", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsWritableSidecarText(c.text.data(), c.text.size()), c.writable) << c.text;
}

}  // namespace
}  // namespace kestrix::test
