/*
 * Checks the in-memory store of sidecar metadata at three levels: single records, the timeline
 * that keeps one key's runs in frame order, and the cache that holds clip values and timelines for
 * a camera. The timeline tests pass records to Set and read them back by position, by bound or
 * frame by frame. A run stays in force from its frame until the next run begins, which is what the
 * expected vectors spell out. The cache tests store through SidecarCacheBuilder, whose calls tell
 * whether the value was taken, and then question the cache itself.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sidecar/sidecar_cache.h"
#include "sidecar/sidecar_timeline.h"
#include "support/sidecar_cache_builder.h"
#include "support/sidecar_test_support.h"

namespace kestrix::test {
namespace {

using K = KtrxMetadataKey;
using F = KtrxMetadataPerFrameKey;

MetadataEntry U32Run(std::uint64_t frame, std::uint32_t value) {
  MetadataEntry entry;
  // EXPECT is used because ASSERT cannot return from a function that gives back a value.
  EXPECT_TRUE(MakePerFrameRecord(frame, MetadataValueType::U32, &value, sizeof value, entry));
  return entry;
}

// The value in force at each frame, -1 where there is none and 0 for an unset run.
std::vector<int> ValuesInForce(const KtrxSidecarTimeline& timeline, std::uint64_t frames) {
  std::vector<int> values;
  for (std::uint64_t f = 0; f < frames; ++f) {
    const MetadataEntry* run = timeline.InForceAt(f);
    // The null test comes first because frames before the first run have no entry to look into.
    // Values used with this helper start at 1, since 0 already stands for an unset run.
    values.push_back(run == nullptr ? -1 : run->unset ? 0 : int(ReadEntryValue<std::uint32_t>(*run)));
  }
  return values;
}

TEST(SidecarTimeline, MergeInsertsInOrderAndReplacesTheSameFrame) {
  KtrxSidecarTimeline timeline;
  ASSERT_TRUE(timeline.Set(U32Run(10, 1), true));
  ASSERT_TRUE(timeline.Set(U32Run(5, 2), true));
  // The second set at frame 10 replaces value 1 with 3, so two runs remain. Frames 0 to 4 have
  // none, 5 to 9 read 2, and 10 onwards read 3.
  ASSERT_TRUE(timeline.Set(U32Run(10, 3), true));
  ASSERT_EQ(timeline.Count(), 2u);
  EXPECT_EQ(timeline.Run(0).frame, 5u);
  EXPECT_EQ(timeline.Run(1).frame, 10u);
  EXPECT_EQ(ValuesInForce(timeline, 12), (std::vector<int>{-1, -1, -1, -1, -1, 2, 2, 2, 2, 2, 3, 3}));

  // A default entry is unset, so only its frame is filled in. It cuts the run from frame 5 short
  // instead of removing it: frames 7 to 9 read 0, and the run at 10 stands.
  MetadataEntry cleared;
  cleared.frame = 7;
  ASSERT_TRUE(timeline.Set(cleared, true));
  EXPECT_EQ(ValuesInForce(timeline, 12), (std::vector<int>{-1, -1, -1, -1, -1, 2, 2, 0, 0, 0, 3, 3}));
}

// The map is the reference: it is sorted by frame and keeps the last value written for each.
TEST(SidecarTimeline, AnyOrderOfSetsMatchesAMapOfFrames) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    KtrxSidecarTimeline timeline;
    std::map<std::uint64_t, std::uint32_t> model;
    // Only 101 frames are possible, so long rounds are certain to set some frame twice.
    const int sets = std::uniform_int_distribution<int>(1, 300)(rng);
    for (int i = 0; i < sets; ++i) {
      const std::uint64_t frame = std::uniform_int_distribution<std::uint64_t>(0, 100)(rng);
      // No value repeats within a round, so a stale run that should have been replaced shows up.
      const auto value = static_cast<std::uint32_t>(i + 1);
      ASSERT_TRUE(timeline.Set(U32Run(frame, value), true));
      model[frame] = value;
      // Reads in between put the runs in place; later sets go behind them again.
      if (i % 37 == 0) {
        ASSERT_EQ(timeline.Count(), model.size());
      }
    }
    ASSERT_EQ(timeline.Count(), model.size());
    std::uint32_t position = 0;
    // The map goes through its frames in ascending order, so the nth pair must match the run at
    // position n.
    for (const auto& [frame, value] : model) {
      EXPECT_EQ(timeline.Run(position).frame, frame);
      EXPECT_EQ(ReadEntryValue<std::uint32_t>(timeline.Run(position)), value);
      ++position;
    }
  }
}

TEST(SidecarTimeline, Bounds) {
  KtrxSidecarTimeline timeline;
  for (std::uint64_t frame : {5u, 10u, 20u}) ASSERT_TRUE(timeline.Set(U32Run(frame, 1), true));
  struct Case {
    std::uint64_t frame;
    std::uint32_t lower, upper;
  };
  // The lower bound is the position of the first run at or after the frame, the upper bound that
  // of the first run after it. Frame 10 gives 1 and 2, as the run at position 1 starts there;
  // frame 19 gives 2 for both. Past the last run both equal the count, 3. The run in force sits
  // just before the upper bound, and an upper bound of 0 means there is none.
  const Case cases[] = {{0, 0, 0}, {5, 0, 1}, {6, 1, 1}, {10, 1, 2}, {19, 2, 2}, {20, 2, 3}, {99, 3, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(timeline.LowerBound(c.frame), c.lower) << c.frame;
    EXPECT_EQ(timeline.UpperBound(c.frame), c.upper) << c.frame;
  }
}

TEST(SidecarTimeline, WithoutMergeOneRunFromFrameZero) {
  KtrxSidecarTimeline timeline;
  ASSERT_TRUE(timeline.Set(U32Run(5, 1), true));
  ASSERT_TRUE(timeline.Set(U32Run(9, 2), true));
  // With merge off, the earlier runs go and the new one starts at frame 0, whatever frame its
  // record carries (30 here).
  ASSERT_TRUE(timeline.Set(U32Run(30, 4), false));
  ASSERT_EQ(timeline.Count(), 1u);
  EXPECT_EQ(timeline.Run(0).frame, 0u);
  EXPECT_EQ(ValuesInForce(timeline, 3), (std::vector<int>{4, 4, 4}));
}

TEST(SidecarCache, StoresRefusedByKeyOrCamera) {
  KtrxSidecarCache editable(EditableTestCamera());
  KtrxSidecarCache locked(LockedTestCamera());
  // Braces are needed: with parentheses this line would declare a function.
  KtrxSidecarCache invalid{CameraModel()};
  struct Case {
    const char* what;
    KtrxSidecarCache* cache;
    // A plain function pointer, so the lambdas below must not capture anything.
    bool (*store)(SidecarCacheBuilder&);
    bool accepted;
  };
  const auto reel = [](SidecarCacheBuilder& b) { return b.ClipText(K::ReelName, "A001"); };
  const auto cameraType = [](SidecarCacheBuilder& b) { return b.ClipText(K::CameraType, "X"); };
  const auto highlight = [](SidecarCacheBuilder& b) { return b.Clip<std::uint16_t>(K::HighlightRecovery, 1); };
  const auto iso = [](SidecarCacheBuilder& b) { return b.Run<std::uint32_t>(F::Iso, 0, 800); };
  const auto kelvin = [](SidecarCacheBuilder& b) { return b.Run<std::uint32_t>(F::WhiteBalanceKelvin, 0, 5600); };
  // The locked camera takes exposure but neither ISO nor white balance, so the refusal goes by
  // key, not by camera alone. The invalid camera refuses even this one.
  const auto exposure = [](SidecarCacheBuilder& b) { return b.Run<float>(F::Exposure, 0, 1.0f); };
  const auto asShot = [](SidecarCacheBuilder& b) { return b.Run<std::uint32_t>(F::AsShotKelvin, 0, 5600); };
  const Case cases[] = {
      {"editable clip string", &editable, reel, true},
      {"clip key not editable", &editable, cameraType, false},
      {"highlight recovery allowed", &editable, highlight, true},
      {"highlight recovery forbidden", &locked, highlight, false},
      {"iso adjustable", &editable, iso, true},
      {"iso locked", &locked, iso, false},
      {"white balance locked", &locked, kelvin, false},
      {"exposure on a locked camera", &locked, exposure, true},
      {"per-frame key not editable", &editable, asShot, false},
      {"invalid camera", &invalid, reel, false},
      {"invalid camera, per frame", &invalid, exposure, false},
  };
  for (const Case& c : cases) {
    SidecarCacheBuilder builder(*c.cache);
    EXPECT_EQ(c.store(builder), c.accepted) << c.what;
  }
  // A refused store must leave its key unset, not just answer false.
  EXPECT_TRUE(editable.IsClipKeyUnset(K::CameraType));
  EXPECT_TRUE(editable.IsPerFrameKeyUnset(F::AsShotKelvin));
  EXPECT_TRUE(locked.IsPerFrameKeyUnset(F::Iso));
}

TEST(SidecarCache, EntryBytesByType) {
  KtrxSidecarCache cache(EditableTestCamera());
  SidecarCacheBuilder set(cache);
  ASSERT_TRUE(set.ClipText(K::ReelName, "A001"));
  ASSERT_TRUE(set.Clip<std::uint16_t>(K::ViewingGeneration, 5));
  ASSERT_TRUE(set.Clip(K::SafeArea, std::array<float, 2>{0.5f, 0.25f}));
  ASSERT_TRUE(set.RunText(F::Aperture, 3, "f/4"));
  const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(set.ClipBytes(K::Post3DLutSidecarData, bytes, sizeof bytes));

  const auto text = [&](const MetadataEntry& entry, MetadataValueType type) {
    const void* data = nullptr;
    // The odd starting size shows whether the call writes it.
    std::size_t size = 99;
    EXPECT_TRUE(cache.GetEntryBytes(entry, type, &data, &size));
    return std::string(static_cast<const char*>(data), size);
  };
  EXPECT_EQ(text(*cache.FindClipValue(K::ReelName), MetadataValueType::String), "A001");
  // The number's bytes come in memory order, low byte first. The length is given because the
  // second byte is zero and would end a C string.
  EXPECT_EQ(text(*cache.FindClipValue(K::ViewingGeneration), MetadataValueType::U16), std::string("\x05\x00", 2));
  EXPECT_EQ(text(*cache.FindClipValue(K::SafeArea), MetadataValueType::Float32Pair).size(), 8u);
  EXPECT_EQ(text(cache.FindTimeline(F::Aperture)->Run(0), MetadataValueType::FixedString), "f/4");
  EXPECT_EQ(text(*cache.FindClipValue(K::Post3DLutSidecarData), MetadataValueType::Bytes),
            std::string("\x01\x02\x03\x04\x05", 5));

  MetadataEntry unset;
  // Both outputs start with something else, so the call has to reset them itself: an unset entry
  // succeeds with null and size 0.
  const void* data = &unset;
  std::size_t size = 99;
  EXPECT_TRUE(cache.GetEntryBytes(unset, MetadataValueType::U32, &data, &size));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  // A String entry whose slot holds no text has no bytes.
  MetadataEntry orphan;
  // The record is built without going through the cache, so the cache has no text for this key.
  ASSERT_TRUE(MakeClipRecord(K::Location, MetadataValueType::String, "x", 1, orphan));
  EXPECT_FALSE(cache.GetEntryBytes(orphan, MetadataValueType::String, &data, &size));
  EXPECT_FALSE(cache.GetEntrySize(*cache.FindClipValue(K::ReelName), static_cast<MetadataValueType>(10), &size));
}

TEST(SidecarCache, ClearForgetsEverythingAndResizeKeepsTheEntry) {
  KtrxSidecarCache cache(EditableTestCamera());
  SidecarCacheBuilder set(cache);
  ASSERT_TRUE(set.ClipText(K::ReelName, "A001"));
  ASSERT_TRUE(set.Run<float>(F::Exposure, 0, 1.0f));
  std::uint8_t* buffer = cache.ResizeClipData(K::Post3DLutSidecarData, 96);
  ASSERT_NE(buffer, nullptr);
  std::memset(buffer, 7, 96);

  cache.Clear();
  // Every clip key is checked, not only the two that were filled.
  for (std::size_t k = 0; k < kClipMetadataKeyCount; ++k) {
    EXPECT_TRUE(cache.IsClipKeyUnset(static_cast<K>(k))) << k;
    EXPECT_EQ(cache.ClipData(static_cast<K>(k)), nullptr) << k;
  }
  EXPECT_TRUE(cache.IsPerFrameKeyUnset(F::Exposure));
  // A timeline set again after Clear starts empty.
  ASSERT_TRUE(set.Run<float>(F::Exposure, 9, 2.0f));
  // A count of 1 shows that the run at frame 0 from before Clear did not come back.
  EXPECT_EQ(cache.FindTimeline(F::Exposure)->Count(), 1u);

  // Resizing to zero gives no buffer but still makes the entry, which Clear had removed. A value
  // that is present and empty thus differs from an unset one.
  EXPECT_EQ(cache.ResizeClipData(K::Post3DLutSidecarData, 0), nullptr);
  const MetadataEntry* entry = cache.FindClipValue(K::Post3DLutSidecarData);
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->unset);
  std::size_t size = 99;
  EXPECT_TRUE(cache.GetEntrySize(*entry, MetadataValueType::Bytes, &size));
  EXPECT_EQ(size, 0u);
}

TEST(SidecarCache, RecordsRefuseWhatTheyCannotHold) {
  MetadataEntry entry;
  const std::uint8_t one = 1;
  const std::string long24(24, 'x');
  // Only one byte stands behind the stated size of 4, so this call relies on the type being
  // refused before the data is read.
  EXPECT_FALSE(MakeClipRecord(K::ReelName, MetadataValueType::S32, &one, 4, entry));
  EXPECT_FALSE(MakeClipRecord(K::ReelName, MetadataValueType::FixedString, "a", 1, entry));
  EXPECT_FALSE(MakeClipRecord(K::ViewingGeneration, MetadataValueType::U16, &one, 1, entry));  // short data
  EXPECT_FALSE(MakePerFrameRecord(0, MetadataValueType::String, "a", 1, entry));
  EXPECT_FALSE(MakePerFrameRecord(0, MetadataValueType::Bytes, "a", 1, entry));
  EXPECT_FALSE(MakePerFrameRecord(0, MetadataValueType::FixedString, long24.data(), 24, entry));
  EXPECT_TRUE(MakePerFrameRecord(0, MetadataValueType::FixedString, long24.data(), 23, entry));
  // The source has another 'x' after the 23 copied, so a length of 23 shows that the record adds
  // its own terminating zero.
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(entry.value)), 23u);
  // The type refused above is accepted with null data, since the result is an unset record with no
  // value to hold. The entry still held text, so the flag has to be written anew.
  EXPECT_TRUE(MakeClipRecord(K::ReelName, MetadataValueType::S32, nullptr, 0, entry));
  EXPECT_TRUE(entry.unset);
}

}  // namespace
}  // namespace kestrix::test
