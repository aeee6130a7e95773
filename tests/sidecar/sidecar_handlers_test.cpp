// The reader's value rules, through the whole read: the file on disk, the read
// driver, the value handlers and the cache, as the holder runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sidecar/sidecar_read_context.h"
#include "sidecar/sidecar_read_driver.h"
#include "sidecar/sidecar_value_handlers.h"
#include "support/sidecar_holder_fixture.h"

namespace kestrix::test {
namespace {

using ::testing::ElementsAreArray;
using K = KtrxMetadataKey;
using F = KtrxMetadataPerFrameKey;
using Check = std::function<void(const KtrxSidecar&)>;

// Last report expected of most failing rules. The same text also occurs as a warning, for a pair
// or scalar whose array closes too early; there the read goes on and Load still succeeds.
const SidecarReport kParseFailure = Error("PARSE FAILURE");

// One document and the outcome expected of it. Rules are filled in by position, so a new field
// belongs at the end with a default, or the existing rows shift.
struct ValueRule {
  const char* what;
  // Written to disk as it stands. It is built from a literal, so a raw NUL byte would cut the
  // document short at that point.
  std::string document;
  // Expected result of Load, and with it the holder's state and whether it has values. It stays
  // true when single values are dropped with a warning.
  bool parsed;
  // The complete list in the order reported. An empty list means the read must be silent, so an
  // extra warning fails the rule too.
  std::vector<SidecarReport> reports;
  // Runs after the common checks, for failed reads as well. Left null, it is skipped.
  Check check = nullptr;
  // Swaps in the camera that refuses highlight recovery and per-frame iso. The field comes after
  // check, so a row that sets it has to supply a check first.
  bool lockedCamera = false;
};

// Fills the check position in rows that only need to reach lockedCamera.
void Nothing(const KtrxSidecar&) {}

const std::vector<ValueRule>& ValueRules() {
  // Built on the first call and kept until the program ends, which keeps the returned reference
  // valid.
  static const std::vector<ValueRule> rules = {
      // Member names.
      {"folded name",
       R"({"Reel Name": "A001"})",
       true,
       {Warning("Reel Name")},
       [](const KtrxSidecar& h) { EXPECT_EQ(ClipString(h, K::ReelName), "A001"); }},
      {"per-frame name in capitals",
       R"({"ISO": {"01:00:00:00": 800}})",
       true,
       {Warning("ISO")},
       [](const KtrxSidecar& h) { EXPECT_EQ(FrameScalar<std::uint32_t>(h, F::Iso, 5), 800u); }},
      {"unknown member skipped",
       R"({"mystery": {"a": [1, "x", null], "b": 2}, "other": [true, 3], "reel_name": "X"})",
       true,
       {Warning("mystery"), Warning("other")},
       [](const KtrxSidecar& h) { EXPECT_EQ(ClipString(h, K::ReelName), "X"); }},
      {"unknown member nested too deep",
       R"({"mystery": {"a": {"b": 1}}})",
       false,
       {Warning("mystery"), Error("{"), kParseFailure}},
      {"comments",
       "// note\n{\"reel_name\": /* inline */ \"A\"}",
       true,
       {},
       [](const KtrxSidecar& h) { EXPECT_EQ(ClipString(h, K::ReelName), "A"); }},

      // Numbers.
      {"U16 out of range",
       R"({"viewing_hvngen": 70000})",
       true,
       {Warning("70000")},
       [](const KtrxSidecar& h) { EXPECT_FALSE(ClipScalar<std::uint16_t>(h, K::ViewingGeneration)); }},
      {"leading integer part only",
       R"({"viewing_hvngen": 4.7})",
       true,
       {},
       [](const KtrxSidecar& h) { EXPECT_EQ(ClipScalar<std::uint16_t>(h, K::ViewingGeneration), 4); }},
      {"exponent float",
       R"({"tone_curve_midpoint": 2e-1})",
       true,
       {},
       [](const KtrxSidecar& h) { EXPECT_EQ(ClipScalar<float>(h, K::ToneCurveMidpoint), 0.2f); }},
      {"float beyond single precision",
       R"({"tone_curve_midpoint": 1e39})",
       true,
       {Warning("1e39")},
       [](const KtrxSidecar& h) { EXPECT_FALSE(ClipScalar<float>(h, K::ToneCurveMidpoint)); }},
      {"subnormal float",
       R"({"tone_curve_midpoint": 1e-40, "tone_curve_saturation": 0e-50})",
       true,
       {Warning("1e-40")},
       [](const KtrxSidecar& h) {
         // 1e-40 is not zero but lies below the smallest normal float, about 1.18e-38, so it is
         // refused with a warning and the key stays empty.
         EXPECT_FALSE(ClipScalar<float>(h, K::ToneCurveMidpoint));
         // 0e-50 has an even smaller exponent, yet its value is exactly zero. It is stored without
         // a report: the range rule goes by the value, not by the exponent.
         EXPECT_EQ(ClipScalar<float>(h, K::ToneCurveSaturation), 0.0f);
       }},
      {"validator refuses",
       R"({"tone_curve_contrast": 5, "tone_curve_shadows": 1e2})",
       true,
       {Warning("5"), Warning("1e2")},
       [](const KtrxSidecar& h) { EXPECT_FALSE(ClipScalar<float>(h, K::ToneCurveContrast)); }},
      {"S16 negative",
       R"({"white_balance_tint": {"01:00:00:00": -150, "01:00:00:01": -151}})",
       true,
       {Warning("-151")},
       [](const KtrxSidecar& h) { EXPECT_EQ(FrameScalar<std::int16_t>(h, F::WhiteBalanceTint, 1), -150); }},
      {"number for a string key", R"({"reel_name": 5})", false, {Error("5"), kParseFailure}},
      {"number for a fixed-string entry",
       R"({"aperture": {"01:00:00:00": 2.8}})",
       false,
       {Error("2.8"), kParseFailure}},
      {"number for a per-frame member", R"({"iso": 800})", false, {Error("800"), kParseFailure}},

      // Strings.
      {"string for a numeric key",
       R"({"viewing_hvngen": "5", "scene": "9"})",
       true,
       {Warning("5")},
       [](const KtrxSidecar& h) { EXPECT_EQ(ClipString(h, K::Scene), "9"); }},
      {"string for a per-frame number",
       R"({"iso": {"01:00:00:00": "800", "01:00:01:00": 1600}})",
       true,
       {Warning("800")},
       [](const KtrxSidecar& h) {
         // The quoted "800" is dropped with a warning and leaves no entry at frame 0, so a lookup
         // there finds nothing to hold.
         EXPECT_FALSE(FrameScalar<std::uint32_t>(h, F::Iso, 0));
         // One refused entry does not end its member: 01:00:01:00, 24 frames after the first
         // timecode, is still read.
         EXPECT_EQ(FrameScalar<std::uint32_t>(h, F::Iso, 24), 1600u);
       }},
      {"escaped quote in a string", R"({"reel_name": "a\"b"})", false, {Warning("a\"b"), kParseFailure}},
      {"escaped control character",
       R"({"location": "a\u0001b"})",
       true,
       {},
       [](const KtrxSidecar& h) {
         // The literal is split because a hex escape takes every hex digit that follows. Joined
         // up, \x01b would be the single character 0x1B instead of 0x01 and then b.
         EXPECT_EQ(ClipString(h, K::Location), std::string("a\x01"
                                                           "b"));
       }},
      {"fixed string too long",
       R"({"aperture": {"01:00:00:00": "123456789012345678901234"}})",
       false,
       {Warning("123456789012345678901234"), kParseFailure}},
      {"fixed string at its limit",
       R"({"aperture": {"01:00:00:00": "12345678901234567890123"}})",
       true,
       {},
       [](const KtrxSidecar& h) { EXPECT_EQ(FrameString(h, F::Aperture, 0), "12345678901234567890123"); }},
      {"name refused by its validator",
       R"({"viewing_gamma": "corwyn film", "viewing_gamut": "Rec.2020"})",
       true,
       {Warning("corwyn film")},
       [](const KtrxSidecar& h) {
         // A name its validator refuses costs only its own key.
         EXPECT_FALSE(ClipString(h, K::ViewingGamma));
         EXPECT_EQ(ClipString(h, K::ViewingGamut), "Rec.2020");
       }},

      // Nulls and pairs.
      // The value before a null must not be stored for the null's key.
      {"clip null",
       R"({"tone_curve_contrast": 1.5, "safe_area": null, "reel_name": null})",
       true,
       {},
       [](const KtrxSidecar& h) {
         EXPECT_EQ(ClipScalar<float>(h, K::ToneCurveContrast), 1.5f);
         EXPECT_FALSE(ClipString(h, K::ReelName));
         // This null comes straight after the 1.5, so a leftover number would show up here. The
         // extra parentheses keep the comma in the template arguments from splitting the macro's
         // argument.
         EXPECT_FALSE((ClipScalar<std::array<float, 2>>(h, K::SafeArea)));
       }},
      {"pair",
       R"({"safe_area": [0.5, 2.5e-1]})",
       true,
       {},
       [](const KtrxSidecar& h) {
         // 0.5 and 0.25 are exact in binary, so comparing with equality is sound.
         EXPECT_EQ((ClipScalar<std::array<float, 2>>(h, K::SafeArea)), (std::array<float, 2>{0.5f, 0.25f}));
       }},
      {"short pair stores nothing",
       R"({"safe_area": [0.5], "scene": "1"})",
       true,
       {Warning("PARSE FAILURE")},
       [](const KtrxSidecar& h) { EXPECT_FALSE((ClipScalar<std::array<float, 2>>(h, K::SafeArea))); }},
      {"pair element out of range",
       R"({"safe_area": [1e39, 1]})",
       true,
       {Warning("1e39")},
       [](const KtrxSidecar& h) { EXPECT_FALSE((ClipScalar<std::array<float, 2>>(h, K::SafeArea))); }},
      {"third number", R"({"safe_area": [1, 2, 3]})", false, {Error("3"), kParseFailure}},
      {"array for a scalar key", R"({"reel_name": [1]})", false, {Error("1"), kParseFailure}},
      {"empty array for a scalar key",
       R"({"reel_name": [], "scene": "2"})",
       true,
       {Warning("PARSE FAILURE")},
       [](const KtrxSidecar& h) {
         // The array closes before any value came, which gives a warning and stores nothing; the
         // next member is then read as usual.
         EXPECT_FALSE(ClipString(h, K::ReelName));
         EXPECT_EQ(ClipString(h, K::Scene), "2");
       }},
      {"object for a clip key", R"({"reel_name": {}})", false, {Error("{"), kParseFailure}},
      {"boolean leaves its handler waiting",
       R"({"highlight_recovery": true, "reel_name": "A"})",
       false,
       {Error("reel_name"), kParseFailure}},

      // Timecodes.
      {"timecode before the base",
       R"({"exposure": {"00:59:59:23": 1.0, "01:00:00:00": 2.0}})",
       true,
       {Warning("00:59:59:23")},
       [](const KtrxSidecar& h) { EXPECT_EQ(FrameScalar<float>(h, F::Exposure, 0), 2.0f); }},
      {"timecode that does not convert",
       R"({"exposure": {"soon": [1, 2], "01:00:00:00": 1.5}})",
       true,
       {Warning("soon")},
       [](const KtrxSidecar& h) { EXPECT_EQ(FrameScalar<float>(h, F::Exposure, 3), 1.5f); }},
      {"entries in any order, null clears",
       R"({"exposure": {"01:00:02:00": null, "01:00:01:00": 2.0, "01:00:00:00": 1.0}})",
       true,
       {},
       [](const KtrxSidecar& h) {
         // A value holds until the next entry: frame 23 still has the 1.0 set at frame 0, although
         // that entry is written last in the file.
         EXPECT_EQ(FrameScalar<float>(h, F::Exposure, 23), 1.0f);
         EXPECT_EQ(FrameScalar<float>(h, F::Exposure, 24), 2.0f);
         // The null at 01:00:02:00 is an entry of its own. It ends the 2.0 from frame 48 on
         // instead of letting it run further.
         EXPECT_FALSE(FrameScalar<float>(h, F::Exposure, 48));
       }},
      {"repeated timecode replaces",
       R"({"iso": {"01:00:00:00": 800, "01:00:00:00": 3200}})",
       true,
       {},
       [](const KtrxSidecar& h) { EXPECT_EQ(FrameScalar<std::uint32_t>(h, F::Iso, 0), 3200u); }},

      // Whole-file failures: nothing of the file survives.
      {"duplicate member", R"({"reel_name": "A", "scene": "S", "reel_name": "B"})", false, {kParseFailure}},
      {"duplicate per-frame member", R"({"iso": {"01:00:00:00": 800}, "iso": {}})", false, {kParseFailure}},
      {"empty per-frame member stores nothing", R"({"iso": {}, "iso": {}})", true, {}},
      {"key not user-editable", R"({"camera_type": "X"})", false, {kParseFailure}},
      {"key in both tables is the clip key", R"({"analog_gain": 2.0})", false, {kParseFailure}},
      {"highlight recovery on a camera without it",
       R"({"highlight_recovery": 1})",
       false,
       {kParseFailure},
       Nothing,
       true},
      {"iso on a camera with locked iso", R"({"iso": {"01:00:00:00": 800}})", false, {kParseFailure}, Nothing, true},
      {"top level not an object", R"([1])", false, {Error("["), kParseFailure}},
      {"unfinished document", R"({"reel_name": "A")", false, {kParseFailure}},
      {"syntax error", R"({"reel_name": "A",})", false, {kParseFailure}},
      {"byte-order mark", "\xEF\xBB\xBF{}", false, {kParseFailure}},
      {"empty file", "", false, {}},
  };
  return rules;
}

TEST(SidecarReadRules, ValueRules) {
  for (const ValueRule& rule : ValueRules()) {
    SCOPED_TRACE(rule.what);
    // A new fixture for each rule, so no value or report carries over from the one before.
    SidecarHolderFixture fixture(rule.lockedCamera ? LockedTestCamera() : EditableTestCamera());
    fixture.WriteSidecar(rule.document);
    KtrxSidecar& holder = fixture.holder();
    EXPECT_EQ(holder.Load(), rule.parsed);
    EXPECT_EQ(holder.State(), rule.parsed ? SidecarState::Parsed : SidecarState::ParseFailed);
    EXPECT_EQ(holder.HasValues(), rule.parsed);
    EXPECT_THAT(fixture.log.Texts(), ElementsAreArray(rule.reports));
    if (!rule.parsed) {
      // Values read before the failure must be gone as well. In the duplicate member rule "A" and
      // "S" are read before the second reel_name fails the file, and neither may remain. The cache
      // itself is still there to be asked after a failed read.
      for (std::size_t k = 0; k < kClipMetadataKeyCount; ++k) {
        EXPECT_EQ(holder.Cache()->FindClipValue(static_cast<K>(k)), nullptr) << k;
      }
      EXPECT_FALSE(ClipString(holder, K::ReelName));
    }
    // Calling an empty std::function throws, hence the test.
    if (rule.check) rule.check(holder);
  }
}

// Per-frame entries name their frame by its timecode, counted from the clip's
// base modulo a day: in a clip that passes midnight a time of day before the
// base's is a frame after midnight. An entry that names no frame of the clip
// is dropped with a warning; a clip that does not pass midnight reads as it
// always did.
TEST(SidecarReadRules, TimecodesNameTheirFrameAlsoAfterMidnight) {
  // Frames in a day at each rate. Drop frame skips two numbers in each minute except every tenth:
  // 30 * 86400 = 2592000, less 2 * (1440 - 144) = 2592, gives 2589408.
  constexpr std::uint32_t kDay25 = 25 * 86400, kDay24 = 24 * 86400, kDay30Drop = 2589408;
  // A frame to look up and the exposure in force there, which may come from an earlier entry.
  struct FrameValue {
    std::uint64_t frame;
    float exposure;
  };
  struct Case {
    const char* what;
    // The base is the first frame's number counted from midnight. It may be a whole day or more,
    // so it has to be reduced modulo the day before a timecode is compared with it.
    std::uint32_t base, rate;
    bool drop;
    // Bounds the entries of a clip that passes midnight: with 10 frames from 23:59:59:20,
    // 00:00:00:05 counts as frame 10 and is dropped. The last case does not pass midnight, and
    // there an entry at frame 240 is kept although the clip has 48 frames.
    std::uint64_t frameCount;
    std::string document;
    std::vector<SidecarReport> reports;
    std::vector<FrameValue> values;
  };
  // The largest base shows the reduction: 4294967295 modulo 2073600 is 541695, which is
  // 06:16:10:15 at 24 fps. The next timecode is frame 1, though base + 1 no longer fits 32 bits.
  // In the 24-rate case with drop-frame text, 00:01:00;00 is a real frame, number 1440.
  const Case cases[] = {
      {"25 fps from 23:59:59:20, 10 frames",
       kDay25 - 5,
       25,
       false,
       10,
       R"({"exposure": {"23:59:59:20": 1.0, "23:59:59:24": 1.5, "00:00:00:00": 2.0, "00:00:00:04": 2.5,)"
       R"( "00:00:00:05": 3.0, "23:59:59:19": 3.5}})",
       {Warning("00:00:00:05"), Warning("23:59:59:19")},
       {{0, 1.0f}, {3, 1.0f}, {4, 1.5f}, {5, 2.0f}, {8, 2.0f}, {9, 2.5f}}},
      {"29.97 drop frame from 23:59:59;25, 10 frames",
       kDay30Drop - 5,
       30,
       true,
       10,
       R"({"exposure": {"23:59:59;25": 1.0, "00:00:00;00": 2.0, "00:00:00;04": 2.5}})",
       {},
       {{0, 1.0f}, {4, 1.0f}, {5, 2.0f}, {9, 2.5f}}},
      {"23.976 without a track: drop-frame text, no frame number skipped",
       0,
       24,
       true,
       1442,
       R"({"exposure": {"00:00:00;00": 1.0, "00:01:00;00": 2.0, "00:01:00;01": 2.5}})",
       {},
       {{0, 1.0f}, {1439, 1.0f}, {1440, 2.0f}, {1441, 2.5f}}},
      {"24 fps from a base of a day",
       kDay24,
       24,
       false,
       2,
       R"({"exposure": {"00:00:00:00": 1.0, "00:00:00:01": 2.0}})",
       {},
       {{0, 1.0f}, {1, 2.0f}}},
      {"24 fps from a base of 4,294,967,295",
       4294967295u,
       24,
       false,
       4,
       R"({"exposure": {"06:16:10:15": 1.0, "06:16:10:16": 2.0, "06:16:10:14": 3.0}})",
       {Warning("06:16:10:14")},
       {{0, 1.0f}, {1, 2.0f}, {3, 2.0f}}},
      {"24 fps from 01:00:00:00, 48 frames: as always",
       86400,
       24,
       false,
       48,
       R"({"exposure": {"00:59:59:23": 3.0, "01:00:00:00": 1.0, "01:00:10:00": 2.0, "00:00:00:00": 3.0}})",
       {Warning("00:59:59:23"), Warning("00:00:00:00")},
       {{0, 1.0f}, {239, 1.0f}, {240, 2.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder and the log are declared before the holder, so they outlive it; the holder is
    // given the log's address.
    TempDirectory folder;
    SidecarReportLog log;
    // The holder takes the path without its suffix, while the file is written with ".sidecar"
    // added.
    const std::string stem = folder.File("clip");
    WriteWholeFile(stem + ".sidecar", c.document);
    KtrxSidecar holder(stem, &log);
    // Has to come before Load, since the timecodes in the file can only be turned into frames once
    // base, rate, drop flag and length are known.
    holder.Initialise(c.base, c.rate, c.drop ? 1 : 0, EditableTestCamera(), 1.0f, true, c.frameCount);
    // Entries outside the clip are dropped one by one and never fail the file.
    EXPECT_TRUE(holder.Load());
    EXPECT_THAT(log.Texts(), ElementsAreArray(c.reports));
    for (const FrameValue& value : c.values) {
      EXPECT_EQ(FrameScalar<float>(holder, F::Exposure, value.frame), value.exposure) << "frame " << value.frame;
    }
  }
}

TEST(SidecarReadRules, ReportsNameTheLineAndTheFile) {
  SidecarHolderFixture fixture;
  fixture.WriteSidecar("{\n\t\"reel_name\": \"A\",\n\t\"Scene\": \"1\",\n\t\"iso\": 5\n}");
  EXPECT_FALSE(fixture.holder().Load());
  EXPECT_THAT(fixture.log.reports, ElementsAreArray({Warning("Scene", 3), Error("5", 4), Error("PARSE FAILURE", 4)}));
  EXPECT_THAT(fixture.log.fileNames, ::testing::Each(fixture.sidecarPath()));
}

// Calls the number conversion directly, without a file, to pin the exact limits of each type and
// the two separate results it gives.
TEST(SidecarReadRules, NumberTexts) {
  // Arena, reader and context each build on the one before, so this order of declaration also has
  // them destroyed in reverse.
  SidecarParserArena arena;
  KtrxSidecarReader reader(arena);
  SidecarReportLog log;
  reader.SetReporter(&log);
  KtrxSidecarReadContext context(&reader);
  using T = MetadataValueType;
  struct Case {
    T type;
    std::string text;
    bool converted;
    // Floats are given as their bit patterns, so 1e2 must come out as exactly 0x42c80000. Refused
    // rows hold a 0 that is not compared.
    std::uint32_t bits;  // the value field's first four bytes when converted
  };
  // Integers are read up to the first character that is not a digit: "3.9" gives 3 and "1e3" gives
  // 1, not 1000. A minus sign alone does not rule out an unsigned type, as "-0" passes and "-1"
  // does not.
  const Case cases[] = {
      {T::U16, "65535", true, 65535},
      {T::U16, "65536", false, 0},
      {T::U16, "-1", false, 0},
      {T::U16, "3.9", true, 3},
      {T::U16, "1e3", true, 1},
      {T::U16, "-0", true, 0},
      {T::U32, "4294967295", true, 4294967295u},
      {T::U32, "4294967296", false, 0},
      {T::U32, "99999999999999999999", false, 0},
      {T::S16, "-32768", true, 0x8000},
      {T::S16, "32768", false, 0},
      {T::Float32, "1e2", true, 0x42c80000},
      {T::Float32, "-0.5", true, 0xbf000000},
      {T::Float32, "1e39", false, 0},
      {T::Float32, "1e-40", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SidecarParseProgress progress;
    // All rows share one context, so each starts a new value before converting.
    BeginValue(context, progress);
    log.reports.clear();
    // Starts as the opposite of what is expected, so the row passes only if the call really sets
    // it.
    bool converted = !c.converted;
    // Returns true even for a number out of range: the return value says whether the type takes
    // numbers at all, converted says whether this one fitted.
    EXPECT_TRUE(ParseNumberText(context, c.type, c.text.data(), c.text.size(), converted));
    EXPECT_EQ(converted, c.converted);
    EXPECT_EQ(context.currentValue.unset, c.converted ? 0 : 1);
    if (c.converted) {
      // A 16-bit value is compared in its low 16 bits only, so whatever the rest of the field
      // holds does not matter. For -32768 that leaves 0x8000.
      const std::uint32_t mask = c.type == T::U16 || c.type == T::S16 ? 0xFFFFu : 0xFFFFFFFFu;
      EXPECT_EQ(ReadEntryValue<std::uint32_t>(context.currentValue) & mask, c.bits);
      EXPECT_TRUE(log.reports.empty());
    } else {
      EXPECT_THAT(log.Texts(), ElementsAreArray({Warning(c.text)}));
    }
  }
  // Types that take no number text. Here the call returns false and reports an error instead of a
  // warning, matching the rules above in which a number for a string key fails the whole file.
  for (const T type : {T::String, T::FixedString, T::U32Pair, T::Bytes, T::S32}) {
    log.reports.clear();
    // Starts true so that the call has to clear it.
    bool converted = true;
    EXPECT_FALSE(ParseNumberText(context, type, "7", 1, converted));
    EXPECT_FALSE(converted);
    EXPECT_THAT(log.Texts(), ElementsAreArray({Error("7")}));
  }
}

TEST(SidecarReadRules, NameFolding) {
  struct Case {
    std::string written, folded;
  };
  // Capitals become small letters and every space becomes its own underscore, so two spaces give
  // two. The UTF-8 bytes of the accented capital stay as they are: only ASCII letters are folded.
  const Case cases[] = {
      {"Reel Name", "reel_name"}, {"ISO", "iso"}, {"a b  C", "a_b__c"}, {"\xc3\x89t\xc3\xa9", "\xc3\x89t\xc3\xa9"}};
  for (const Case& c : cases) {
    // Folding overwrites the buffer in place and cannot change its length, so it works on a copy
    // of the constant case.
    std::string text = c.written;
    FoldMemberName(text.data(), text.size());
    EXPECT_EQ(text, c.folded);
  }
}

}  // namespace
}  // namespace kestrix::test
