/*
 * Checks the sidecar holder by writing real files into a fixture's folder, driving a holder over
 * them, and comparing its values, its state, the reported errors and the bytes on disk. A holder
 * starts Untried; a load moves it to NoFile, Parsed or ParseFailed, edits change the values it
 * caches, and a save writes them out. That state is what later calls depend on: it decides whether
 * a lazy load reads again and whether a save may replace the file. Where a test must prove that
 * something reached the disk, it reads the file itself or opens a second holder on the same path,
 * because the first would answer from its cache.
 */
#include "sidecar/sidecar_holder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/failure_injection.h"
#include "sidecar/lut3d_data.h"
#include "sidecar/sidecar_file_ops.h"
#include "support/sidecar_holder_fixture.h"
#include "support/special_files.h"

namespace kestrix::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using K = KtrxMetadataKey;
using F = KtrxMetadataPerFrameKey;

// What the movie reader does before every lookup or edit.
void LazyLoad(KtrxSidecar& holder) {
  // The result of Load is dropped on purpose: a missing or broken sidecar is a normal outcome
  // here, and callers look at State() instead. Once a load has settled on NoFile, Parsed or
  // ParseFailed this does nothing, so it can be called repeatedly.
  if (holder.NeedsLoad()) holder.Load();
}

// The length goes along explicitly, so the view needs no terminating null. The result is the
// holder's own verdict on the edit.
bool SetReel(KtrxSidecar& holder, std::string_view text) {
  return holder.SetClipValue(K::ReelName, MetadataValueType::String, text.data(), text.size());
}

// The value holds from this frame onwards until a later entry of the timeline changes it, not just
// on the one frame.
bool SetIso(KtrxSidecar& holder, std::uint64_t frame, std::uint32_t iso) {
  return holder.SetPerFrameValue(frame, F::Iso, MetadataValueType::U32, &iso, sizeof iso);
}

// The last ".ktrx" is cut out wherever it stands and ".sidecar" is appended to what remains.
TEST(SidecarPath, LastExactExtensionRemoved) {
  struct Case {
    const char* clip;
    const char* sidecar;
  };
  // The match is case-sensitive, so "A.KTRX" keeps its extension. It need not be at the end
  // either: "odd.ktrxmov" loses the five characters in the middle and becomes "oddmov" before the
  // suffix is added. With two matches the first one stays, which keeps a folder called "day.ktrx"
  // intact.
  const Case cases[] = {
      {"A001_C002.ktrx", "A001_C002.sidecar"},
      {"A.KTRX", "A.KTRX.sidecar"},
      {"/clips/day.ktrx/B.ktrx", "/clips/day.ktrx/B.sidecar"},
      {"name.ktrx.ktrx", "name.ktrx.sidecar"},
      {"odd.ktrxmov", "oddmov.sidecar"},
      {"plain", "plain.sidecar"},
  };
  for (const Case& c : cases) EXPECT_EQ(SidecarPathForClip(c.clip), c.sidecar) << c.clip;
}

TEST(SidecarHolder, WithoutSidecarEditsAreKeptAndSaveCreatesTheFile) {
  SidecarHolderFixture fixture;
  KtrxSidecar& holder = fixture.holder();
  LazyLoad(holder);
  // A missing sidecar is a settled result and no error: nothing is reported, and NeedsLoad turns
  // false so that lookups do not go back to the disk.
  EXPECT_EQ(holder.State(), SidecarState::NoFile);
  EXPECT_FALSE(holder.NeedsLoad());
  EXPECT_THAT(fixture.log.reports, IsEmpty());
  EXPECT_FALSE(ClipString(holder, K::ReelName));

  ASSERT_TRUE(SetReel(holder, "A001"));
  EXPECT_TRUE(holder.HasValues());
  EXPECT_EQ(ClipString(holder, K::ReelName), "A001");
  ASSERT_TRUE(holder.Save());
  // The exact bytes are the contract: one tab of indentation, one member, and no newline after the
  // closing brace.
  EXPECT_EQ(ReadWholeFile(fixture.sidecarPath()), "{\n\t\"reel_name\": \"A001\"\n}");
}

TEST(SidecarHolder, LazyLoadRuleAndReload) {
  SidecarHolderFixture fixture;
  fixture.WriteSidecar(R"({"reel_name": "A"})");
  KtrxSidecar& holder = fixture.holder();
  EXPECT_EQ(holder.State(), SidecarState::Untried);
  LazyLoad(holder);
  EXPECT_EQ(holder.State(), SidecarState::Parsed);
  EXPECT_FALSE(holder.NeedsLoad());

  // Loaded once: a changed file is seen only through a reload, which drops
  // unsaved edits.
  fixture.WriteSidecar(R"({"reel_name": "B"})");
  // This edit is not saved, so it shows below whether the reload starts from the file alone or
  // mixes in what was held.
  ASSERT_TRUE(holder.SetClipValue(K::Scene, MetadataValueType::String, "7", 1));
  LazyLoad(holder);
  EXPECT_EQ(ClipString(holder, K::ReelName), "A");
  // Unlike LazyLoad, a direct Load reads the file whatever the state is.
  ASSERT_TRUE(holder.Load());
  EXPECT_EQ(ClipString(holder, K::ReelName), "B");
  EXPECT_FALSE(ClipString(holder, K::Scene));
}

TEST(SidecarHolder, BrokenSidecarIsNotRetriedUntilReload) {
  SidecarHolderFixture fixture;
  fixture.WriteSidecar("{\n\"reel_name\": \"A\",\n]");
  KtrxSidecar& holder = fixture.holder();
  LazyLoad(holder);
  EXPECT_EQ(holder.State(), SidecarState::ParseFailed);
  EXPECT_THAT(fixture.log.reports, ElementsAre(Error("PARSE FAILURE", 3)));
  EXPECT_FALSE(ClipString(holder, K::ReelName));

  fixture.WriteSidecar(R"({"reel_name": "fixed"})");
  // The file is good by now, but ParseFailed counts as tried. Two lazy loads neither read it nor
  // add a second report; an explicit Load is what picks it up.
  LazyLoad(holder);
  LazyLoad(holder);
  EXPECT_EQ(holder.State(), SidecarState::ParseFailed);
  EXPECT_EQ(fixture.log.reports.size(), 1u);
  ASSERT_TRUE(holder.Load());
  EXPECT_EQ(ClipString(holder, K::ReelName), "fixed");
}

TEST(SidecarHolder, InvalidCameraRetriesAndKeepsItsState) {
  // A default-constructed camera model is not a valid one. Load then gives up without settling on
  // a state, so the holder stays Untried and a later load is still due, and edits are refused as
  // well.
  SidecarHolderFixture fixture{CameraModel()};
  fixture.WriteSidecar(R"({"reel_name": "A"})");
  KtrxSidecar& holder = fixture.holder();
  EXPECT_FALSE(holder.Load());
  EXPECT_EQ(holder.State(), SidecarState::Untried);
  EXPECT_TRUE(holder.NeedsLoad());
  EXPECT_FALSE(SetReel(holder, "B"));
}

TEST(SidecarHolder, EqualValuesChangeNothing) {
  SidecarHolderFixture fixture;
  KtrxSidecar& holder = fixture.holder();
  // Traced on the timeline: 800 at frame 10 adds an entry, 800 at 30 adds none, the clear at 50
  // adds an entry meaning unset, and the clear at 60 adds none. That leaves two entries.
  ASSERT_TRUE(SetIso(holder, 10, 800));
  ASSERT_TRUE(SetIso(holder, 30, 800));  // 800 is already in force there
  ASSERT_TRUE(holder.ClearPerFrameValue(50, F::Iso));
  ASSERT_TRUE(holder.ClearPerFrameValue(60, F::Iso));  // already unset there
  EXPECT_EQ(holder.Cache()->FindTimeline(F::Iso)->Count(), 2u);

  ASSERT_TRUE(SetReel(holder, "A001"));
  // Copied by value, since the second edit could change the entry in place. Comparing the whole
  // entry byte by byte notices any rewritten field, not just a different text.
  const MetadataEntry before = *holder.Cache()->FindClipValue(K::ReelName);
  ASSERT_TRUE(SetReel(holder, "A001"));
  EXPECT_EQ(std::memcmp(&before, holder.Cache()->FindClipValue(K::ReelName), sizeof before), 0);

  // Frame 9 lies before the first entry and has no value. Frame 49 is the last one that 800
  // covers, because a clear takes effect on its own frame.
  EXPECT_EQ(FrameScalar<std::uint32_t>(holder, F::Iso, 9), std::nullopt);
  EXPECT_EQ(FrameScalar<std::uint32_t>(holder, F::Iso, 49), 800u);
  EXPECT_EQ(FrameScalar<std::uint32_t>(holder, F::Iso, 50), std::nullopt);
}

TEST(SidecarHolder, PerFrameTextReplacesTheWholeField) {
  SidecarHolderFixture fixture;
  KtrxSidecar& holder = fixture.holder();
  ASSERT_TRUE(holder.SetPerFrameValue(0, F::Aperture, MetadataValueType::FixedString, "f/2.8", 5));
  // The record field as the movie filled it, with a longer text.
  char field[kFixedStringFieldSize + 4];
  // The filler makes both mistakes visible: a tail of the old text left inside the field, and a
  // write into the four guard bytes behind it.
  std::memset(field, 'x', sizeof field);
  std::size_t copied = 0;
  ASSERT_TRUE(holder.ApplyPerFrameValue(7, F::Aperture, MetadataValueType::FixedString, field, kFixedStringFieldSize,
                                        &copied));
  // The count covers the text without its padding. The field is 24 bytes, so the 5 of "f/2.8" are
  // followed by 19 nulls, and the guard bytes keep their filler.
  EXPECT_EQ(copied, 5u);
  EXPECT_EQ(std::string(field, kFixedStringFieldSize), std::string("f/2.8") + std::string(19, '\0'));
  EXPECT_EQ(std::string(field + kFixedStringFieldSize, 4), "xxxx");
}

TEST(SidecarHolder, ShorterTextIsNotTakenForTheTextInForce) {
  struct Case {
    std::uint64_t frame;
    const char* text;
  };
  // Each text begins with the one in force at its frame.
  const Case cases[] = {{0, "f/2"}, {0, ""}, {5, "f/2"}};
  // A comparison over the new text's length alone would find "f/2" equal to "f/2.8", and an empty
  // text equal to anything, and would drop the edit as unchanged. Lengths have to match too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SidecarHolderFixture fixture;
    KtrxSidecar& holder = fixture.holder();
    ASSERT_TRUE(holder.SetPerFrameValue(0, F::Aperture, MetadataValueType::FixedString, "f/2.8", 5));
    ASSERT_TRUE(
        holder.SetPerFrameValue(c.frame, F::Aperture, MetadataValueType::FixedString, c.text, std::strlen(c.text)));
    EXPECT_EQ(FrameString(holder, F::Aperture, c.frame), c.text);
    // Frame 9 comes after both the original entry and the edit, so it shows that the shorter text
    // stays in force and the old one does not return.
    EXPECT_EQ(FrameString(holder, F::Aperture, 9), c.text);
  }
}

TEST(SidecarHolder, EditsRefused) {
  SidecarHolderFixture fixture;
  KtrxSidecar& holder = fixture.holder();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // One bad element is enough to refuse a pair, even when the other is a usable number.
  const std::array<float, 2> badPair = {1.0f, inf};
  const std::uint16_t one = 1;
  const std::uint32_t iso = 850;
  const float contrast = 1.999f;
  struct Case {
    const char* what;
    bool accepted;
  };
  // The edits run while this array is being initialised, one after another on the same holder. The
  // loop below merely checks the recorded results.
  const Case cases[] = {
      {"value type of another key", holder.SetClipValue(K::ReelName, MetadataValueType::U16, &one, 2)},
      {"key not user-editable", holder.SetClipValue(K::CameraType, MetadataValueType::String, "X", 1)},
      {"validator", holder.SetClipValue(K::ToneCurveContrast, MetadataValueType::Float32, &contrast, 4)},
      {"NaN", holder.SetClipValue(K::ToneCurveSaturation, MetadataValueType::Float32, &nan, 4)},
      {"infinite pair element", holder.SetClipValue(K::SafeArea, MetadataValueType::Float32Pair, badPair.data(), 8)},
      {"double quote", holder.SetClipValue(K::Scene, MetadataValueType::String, "a\"b", 3)},
      {"not UTF-8", holder.SetClipValue(K::Scene, MetadataValueType::String, "\xff", 1)},
      {"4096 bytes", holder.SetClipValue(K::Scene, MetadataValueType::String, std::string(4096, 'a').data(), 4096)},
      {"short scalar", holder.SetClipValue(K::AnamorphicEnable, MetadataValueType::U16, &one, 1)},
      {"iso not in the camera's list", holder.SetPerFrameValue(0, F::Iso, MetadataValueType::U32, &iso, 4)},
      {"24-byte fixed string",
       holder.SetPerFrameValue(0, F::Aperture, MetadataValueType::FixedString, std::string(24, 'f').data(), 24)},
      {"per-frame key not user-editable", holder.SetPerFrameValue(0, F::AsShotKelvin, MetadataValueType::U32, &iso, 4)},
      {"key outside the table", holder.SetClipValue(static_cast<K>(71), MetadataValueType::String, "a", 1)},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.accepted) << c.what;
  // Checked after the whole series: a refused edit must leave nothing behind in the cache, not
  // just return false.
  EXPECT_FALSE(holder.HasValues());
  // The counterpart of the 4096-byte case: 4095 bytes is the longest clip string accepted.
  EXPECT_TRUE(holder.SetClipValue(K::Scene, MetadataValueType::String, std::string(4095, 'a').data(), 4095));
}

TEST(SidecarHolder, LockedCameraRefusesItsKeys) {
  SidecarHolderFixture fixture(LockedTestCamera());
  KtrxSidecar& holder = fixture.holder();
  const std::uint16_t on = 1;
  // The locked camera is what refuses these, not the values: an ISO of 800 is accepted by the
  // fixture's usual camera. Exposure remains editable, so the lock applies key by key.
  EXPECT_FALSE(holder.SetClipValue(K::HighlightRecovery, MetadataValueType::U16, &on, 2));
  EXPECT_FALSE(SetIso(holder, 0, 800));
  const std::int16_t tint = 5;
  EXPECT_FALSE(holder.SetPerFrameValue(0, F::WhiteBalanceTint, MetadataValueType::S16, &tint, 2));
  const float exposure = 1.0f;
  EXPECT_TRUE(holder.SetPerFrameValue(0, F::Exposure, MetadataValueType::Float32, &exposure, 4));
}

TEST(SidecarHolder, WithoutMergeAnEditReplacesTheTimeline) {
  SidecarHolderFixture fixture;
  // Built by hand because merging is switched off through the last argument of Initialise. The
  // holder reports to the fixture's log, which outlives it since the fixture is declared first.
  std::unique_ptr<KtrxSidecar> holder = std::make_unique<KtrxSidecar>(fixture.folder.File("clip"), &fixture.log);
  holder->Initialise(kTestTimecodeBase, kTestTimecodeRate, 0, EditableTestCamera(), 1.0f, false);
  ASSERT_TRUE(SetIso(*holder, 10, 800));
  ASSERT_TRUE(SetIso(*holder, 40, 1600));
  // Without merging, an edit discards the timeline and its value applies from frame 0, whatever
  // frame was passed. The edit at 40 thus removes the 800 set at 10 and already answers for frame
  // 0.
  EXPECT_EQ(holder->Cache()->FindTimeline(F::Iso)->Count(), 1u);
  EXPECT_EQ(FrameScalar<std::uint32_t>(*holder, F::Iso, 0), 1600u);
}

TEST(SidecarHolder, LeftoversAreNeitherReadNorKept) {
  SidecarHolderFixture fixture;
  WriteWholeFile(fixture.sidecarPath() + ".new", R"({"reel_name": "half written"})");
  KtrxSidecar& holder = fixture.holder();
  EXPECT_FALSE(holder.Load());
  EXPECT_EQ(holder.State(), SidecarState::NoFile);
  ASSERT_TRUE(SetReel(holder, "A"));
  ASSERT_TRUE(holder.Save());
  // The second save replaces an existing sidecar where the first created one. Both paths must
  // clean up, including the ".new" file that was there beforehand.
  ASSERT_TRUE(SetReel(holder, "B"));
  ASSERT_TRUE(holder.Save());
  EXPECT_THAT(FolderEntries(fixture.folder), ElementsAre("A001_C002.sidecar"));
  std::unique_ptr<KtrxSidecar> reader = fixture.MakeHolder();
  ASSERT_TRUE(reader->Load());
  EXPECT_EQ(ClipString(*reader, K::ReelName), "B");
}

// Reading a sidecar creates, renames and removes nothing: what an interrupted
// save left under ".new" or ".recover" is no sidecar, whatever it holds.
TEST(SidecarHolder, LeftoversOfASaveAreNeverTakenForTheSidecar) {
  // Each case lists suffix and content pairs to place beside the absent sidecar. Valid, empty and
  // cut-off contents are covered, as the content must make no difference.
  const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
      {{".recover", R"({"reel_name": "deleted by the user"})"}},
      {{".recover", ""}},
      {{".new", R"({"reel_name": "half)"}, {".recover", R"({"reel_name": "deleted by the user"})"}},
  };
  for (const auto& leftovers : cases) {
    SidecarHolderFixture fixture;
    for (const auto& [suffix, content] : leftovers) WriteWholeFile(fixture.sidecarPath() + suffix, content);
    // The listing is taken before the load, so a leftover that was renamed, removed or added to
    // shows up in the comparison below.
    const std::vector<std::string> before = FolderEntries(fixture.folder);
    KtrxSidecar& holder = fixture.holder();
    EXPECT_FALSE(holder.Load());
    EXPECT_EQ(holder.State(), SidecarState::NoFile);
    EXPECT_EQ(ClipString(holder, K::ReelName), std::nullopt);
    EXPECT_EQ(FolderEntries(fixture.folder), before);
    EXPECT_THAT(fixture.log.reports, IsEmpty());
  }
}

// Builds the data member's text: one line per lattice point, joined by a newline and eight tabs,
// with no separator after the last line.
std::string LutLines(std::uint32_t lines, const char* line = "0.000000 0.501961 1.000000") {
  std::string text;
  for (std::uint32_t i = 0; i < lines; ++i) {
    if (i) text += "\n\t\t\t\t\t\t\t\t";
    text += line;
  }
  return text;
}

// The size is passed as text and inserted unquoted, so a case can write a number that is out of
// range. The line breaks and tabs of the data go in raw, which strict JSON forbids inside a string
// but this reader accepts.
std::string LutDocument(const std::string& size, const std::string& lines) {
  return "{\n\t\"reel_name\": \"R\",\n\t\"post_3dlut_sidecar_name\": \"look\",\n\t\"post_3dlut_sidecar_size\": " +
         size + ",\n\t\"post_3dlut_sidecar_data\": \"" + lines + "\"\n}";
}

TEST(SidecarHolder, PostLutLoadsWithTheFile) {
  SidecarHolderFixture fixture;
  // The size member may follow the data.
  fixture.WriteSidecar("{\"post_3dlut_sidecar_data\": \"" + LutLines(17 * 17 * 17) +
                       "\", \"post_3dlut_sidecar_size\": 17}");
  KtrxSidecar& holder = fixture.holder();
  ASSERT_TRUE(holder.Load());
  // One entry more than the lattice needs, so that the size returned is shown to be that of the
  // data and not of the buffer.
  std::vector<Lut3DEntry> lattice(17 * 17 * 17 + 1);
  std::size_t size = 0;
  ASSERT_TRUE(holder.GetClipValueBytes(K::Post3DLutSidecarData, MetadataValueType::Bytes, lattice.data(),
                                       lattice.size() * sizeof(Lut3DEntry), &size));
  // 17 * 17 * 17 is 4913 entries, and at three 4-byte floats each that makes 58956 bytes. The last
  // entry is therefore index 4912.
  EXPECT_EQ(size, 58956u);
  EXPECT_EQ(lattice[4912].green, 0.501961f);
  EXPECT_EQ(lattice[4912].blue, 1.0f);
}

TEST(SidecarHolder, UnusableLutRemovesTheLutKeysOnly) {
  struct Case {
    const char* what;
    std::string document;
  };
  // Several cases are wrong in one respect only. A size of 1 comes with its one line, and the
  // infinite entry is the eighth of the eight that size 2 needs, so the line count cannot be what
  // rejects them. Size 3 needs 27 lines and gets 26.
  const Case cases[] = {
      {"fewer lines than the size", LutDocument("3", LutLines(26))},
      {"size of one point", LutDocument("1", LutLines(1))},
      {"size above 255", LutDocument("256", LutLines(8))},
      {"size without data", "{\"reel_name\": \"R\", \"post_3dlut_sidecar_size\": 2}"},
      {"data null", "{\"reel_name\": \"R\", \"post_3dlut_sidecar_size\": 2, \"post_3dlut_sidecar_data\": null}"},
      {"empty data", LutDocument("2", "")},
      {"infinite entry", LutDocument("2", LutLines(7) + "\n-inf 0 0")},
      {"lattice far larger than the file", LutDocument("255", LutLines(8))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SidecarHolderFixture fixture;
    fixture.WriteSidecar(c.document);
    KtrxSidecar& holder = fixture.holder();
    // A bad LUT does not fail the load. The file counts as parsed and its other values are kept,
    // while name, size and data go together.
    ASSERT_TRUE(holder.Load());
    EXPECT_EQ(holder.State(), SidecarState::Parsed);
    EXPECT_EQ(ClipString(holder, K::ReelName), "R");
    EXPECT_FALSE(ClipString(holder, K::Post3DLutSidecarName));
    EXPECT_FALSE(ClipScalar<std::uint16_t>(holder, K::Post3DLutSidecarSize));
    std::size_t size = 0;
    // Looked up in two ways, through the iterator call and directly in the cache, so that no data
    // stays reachable after its size was dropped.
    EXPECT_FALSE(holder.GetClipValueForIterator(K::Post3DLutSidecarData, &size));
    EXPECT_EQ(holder.Cache()->ClipData(K::Post3DLutSidecarData), nullptr);
    // Saved again, the LUT members are gone.
    ASSERT_TRUE(holder.Save());
    EXPECT_EQ(ReadWholeFile(fixture.sidecarPath()), "{\n\t\"reel_name\": \"R\"\n}");
  }
}

TEST(SidecarHolder, ReadsThatStopEarlyKeepNoValues) {
  // Values before the failure point were delivered; none of them may stay.
  std::string document = "{\"reel_name\": \"A\", \"scene\": \"" + std::string(600, 's') + "\"";
  {
    SidecarHolderFixture fixture;
    fixture.WriteSidecar(document + ", \"take\": \"3\"}");
    // The second read fails with an I/O error, after the first has succeeded. A partial read ends
    // as ParseFailed, the same as bad syntax, and the report's text tells them apart.
    platform::ScopedFailure failure(platform::FileOp::Read, 2, EIO);
    EXPECT_FALSE(fixture.holder().Load());
    EXPECT_EQ(fixture.holder().State(), SidecarState::ParseFailed);
    EXPECT_FALSE(fixture.holder().HasValues());
    EXPECT_FALSE(fixture.holder().Cache()->FindClipValue(K::ReelName));
    EXPECT_EQ(fixture.log.reports.back().text, "READ FAILURE");
  }
  {
    SidecarHolderFixture fixture;
    // An unknown member is not simply ignored whatever its length: a value of 400000 bytes ends
    // the load with an allocation report, and the values before it go too.
    fixture.WriteSidecar(document + ", \"mystery\": \"" + std::string(400000, 'm') + "\"}");
    EXPECT_FALSE(fixture.holder().Load());
    EXPECT_EQ(fixture.holder().State(), SidecarState::ParseFailed);
    EXPECT_FALSE(fixture.holder().Cache()->FindClipValue(K::ReelName));
    EXPECT_EQ(fixture.log.reports.back().text, "ALLOCATION FAILURE");
  }
  {
    SidecarHolderFixture fixture;
    fixture.WriteSidecar(document + ",\n\"take\": \"3\"");
    EXPECT_FALSE(fixture.holder().Load());
    EXPECT_FALSE(fixture.holder().Cache()->FindClipValue(K::ReelName));
    EXPECT_EQ(fixture.log.reports.back(), Error("PARSE FAILURE", 2));
  }
}

TEST(SidecarHolder, EmptyFileFailsSilently) {
  SidecarHolderFixture fixture;
  fixture.WriteSidecar("");
  EXPECT_FALSE(fixture.holder().Load());
  // An empty file is not treated as a missing one: the state is ParseFailed and not NoFile, even
  // though no report is made.
  EXPECT_EQ(fixture.holder().State(), SidecarState::ParseFailed);
  EXPECT_THAT(fixture.log.reports, IsEmpty());
}

}  // namespace
}  // namespace kestrix::test

namespace kestrix::test {
namespace {

TEST(SidecarHolder, SaveNeverWipesAFileItHasNotRead) {
  // Saved before anything was looked at: the file is read first, so its
  // values survive.
  {
    SidecarHolderFixture fixture;
    fixture.WriteSidecar(R"({"reel_name": "A", "scene": "7"})");
    // The holder is still Untried here, so Save has to load before it writes. Writing its empty
    // cache straight away would lose both values.
    ASSERT_TRUE(fixture.holder().Save());
    auto reopened = fixture.MakeHolder();
    LazyLoad(*reopened);
    EXPECT_EQ(ClipString(*reopened, K::ReelName), "A");
    EXPECT_EQ(ClipString(*reopened, K::Scene), "7");
  }
  // A file that does not read stays exactly as it is, edits or not, until it
  // reads again.
  {
    SidecarHolderFixture fixture;
    const std::string broken = "{\n\"reel_name\": \"A\",\n\"scene\": 7 7\n}";
    fixture.WriteSidecar(broken);
    KtrxSidecar& holder = fixture.holder();
    LazyLoad(holder);
    ASSERT_EQ(holder.State(), SidecarState::ParseFailed);
    EXPECT_FALSE(holder.Save());
    // The edit's own result does not matter here. What counts is that holding an edit does not
    // entitle the holder to replace a file it could not read.
    SetReel(holder, "B");
    EXPECT_FALSE(holder.Save());
    EXPECT_EQ(ReadWholeFile(fixture.sidecarPath()), broken);

    fixture.WriteSidecar(R"({"reel_name": "A"})");
    ASSERT_TRUE(holder.Load());
    // The edit is made again because the reload dropped the earlier one.
    ASSERT_TRUE(SetReel(holder, "B"));
    ASSERT_TRUE(holder.Save());
    EXPECT_EQ(ReadWholeFile(fixture.sidecarPath()), "{\n\t\"reel_name\": \"B\"\n}");
  }
}

}  // namespace
}  // namespace kestrix::test

namespace kestrix::test {
namespace {

// A pipe, a socket, a folder or a device at the sidecar's name: no read or
// save waits on it, it is reported unreadable, and nothing is saved over it.
TEST(SidecarHolder, ANameThatHoldsNoRegularFileIsReportedUnreadableAndNeverSavedOver) {
  for (const SpecialFile kind : {SpecialFile::Fifo, SpecialFile::Socket, SpecialFile::Folder, SpecialFile::Device}) {
    SCOPED_TRACE(SpecialFileName(kind));
    SidecarHolderFixture fixture;
    const std::string& path = fixture.sidecarPath();
    MakeSpecialFile(kind, path);
    KtrxSidecar& holder = fixture.holder();
    // These start as true so that a call which never assigns its result is not mistaken for one
    // that refused.
    bool loaded = true, saved = true, lut = true;
    // Opening a pipe that has no writer blocks by default, so the calls run under a time limit and
    // a hang becomes a failed expectation instead of a stuck test.
    EXPECT_TRUE(ReturnsWithin(kBlockedCallBound, [&] { loaded = holder.Load(); }, {path}));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(holder.State(), SidecarState::ParseFailed);
    EXPECT_THAT(fixture.log.reports, ElementsAre(Error("READ FAILURE", 0)));
    EXPECT_THAT(fixture.log.fileNames, ElementsAre(path));
    EXPECT_TRUE(ReturnsWithin(kBlockedCallBound, [&] { lut = holder.LoadPost3DLUT(40); }, {path}));
    EXPECT_FALSE(lut);
    // Editing stays possible after a failed read; it is the save that is refused.
    ASSERT_TRUE(SetReel(holder, "B"));
    EXPECT_TRUE(ReturnsWithin(kBlockedCallBound, [&] { saved = holder.Save(); }, {path}));
    EXPECT_FALSE(saved);
    EXPECT_TRUE(HoldsSpecialFile(kind, path));
    // The refused save must not leave a ".new" or ".recover" file beside the name either.
    EXPECT_THAT(FolderEntries(fixture.folder), ElementsAre("A001_C002.sidecar"));

    // Put there after the sidecar was read: the save still leaves it alone.
    SidecarHolderFixture read;
    read.WriteSidecar(R"({"reel_name": "A"})");
    // This holder is Parsed, so its state would permit a save. The refusal has to come from
    // looking at what the name holds at the time of saving.
    ASSERT_TRUE(read.holder().Load());
    std::filesystem::remove(read.sidecarPath());
    MakeSpecialFile(kind, read.sidecarPath());
    ASSERT_TRUE(SetReel(read.holder(), "B"));
    EXPECT_TRUE(ReturnsWithin(kBlockedCallBound, [&] { saved = read.holder().Save(); }, {read.sidecarPath()}));
    EXPECT_FALSE(saved);
    EXPECT_TRUE(HoldsSpecialFile(kind, read.sidecarPath()));
    EXPECT_THAT(FolderEntries(read.folder), ElementsAre("A001_C002.sidecar"));
  }
}

// A sidecar that is there but may not be opened is unreadable too, not a
// missing one that a save would create over it.
TEST(SidecarHolder, ASidecarThatCannotBeOpenedIsReportedAndNeverSavedOver) {
  SidecarHolderFixture fixture;
  const std::string content = R"({"reel_name": "A"})";
  fixture.WriteSidecar(content);
  KtrxSidecar& holder = fixture.holder();
  {
    // The first open is refused for lack of permission. This settles as ParseFailed, whereas a
    // shortage of descriptors throws and leaves the state as it was.
    platform::ScopedFailure refused(platform::FileOp::Open, 1, EACCES);
    EXPECT_FALSE(holder.Load());
  }
  EXPECT_EQ(holder.State(), SidecarState::ParseFailed);
  EXPECT_THAT(fixture.log.reports, ElementsAre(Error("READ FAILURE", 0)));
  ASSERT_TRUE(SetReel(holder, "B"));
  // The injected failure ended with its scope, so the file could be opened again by now. The save
  // is still refused, because the failed load is remembered until a new Load succeeds.
  EXPECT_FALSE(holder.Save());
  EXPECT_EQ(ReadWholeFile(fixture.sidecarPath()), content);
}

}  // namespace
}  // namespace kestrix::test
