/*
 * Exercises the 32-slot cache of colour set-ups: which slot a miss builds into, when a key hits,
 * how failed builds are kept out and how references protect records from being rebuilt. A miss
 * fills the least recently used free slot and gives the record the next serial, so serials and
 * slot numbers reveal whether a request hit or built. The last test runs the same rules from many
 * threads and checks held records against values computed beforehand.
 */
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "colour/colour_setup_builder.h"
#include "colour/colour_setup_cache.h"
#include "colour_setup_test_keys.h"

namespace kestrix {
namespace {

using colour_test::TypicalKey;

// Exposure is the one field that varies, so different exposures give different keys that all build
// for the same camera.
ColourSetupKey KeyWithExposure(float exposure) {
  ColourSetupKey key = TypicalKey();
  key.exposure = exposure;
  return key;
}

class ColourSetupCacheTest : public ::testing::Test {
 protected:
  // TypicalKey falls back to the placeholder when no camera has an ISO entry. A fatal failure here
  // makes GoogleTest skip the test body.
  void SetUp() override { ASSERT_NE(TypicalKey().cameraType, kPlaceholderCameraType) << "no buildable camera"; }
  // GoogleTest creates a new fixture for each test, so every test starts with an empty cache and
  // the exact serials and slot numbers below hold.
  ColourSetupCache cache;
};

TEST_F(ColourSetupCacheTest, FirstBuildTakesTheTailSlotWithSerialOne) {
  const ColourSetupRef first = cache.Get(KeyWithExposure(0.0f));
  ASSERT_TRUE(first);
  EXPECT_EQ(cache.SlotIndexOf(first.get()), 31);
  EXPECT_EQ(first.serial(), 1u);
  EXPECT_EQ(ColourSetupSerial(first.get()), 1u) << "serial sits behind the record";
  // The miss took slot 31 from the tail and moved it to the front, pushing slot 0 to second place.
  EXPECT_EQ(cache.RecencyOrder()[0], 31);
  EXPECT_EQ(cache.RecencyOrder()[1], 0);

  const ColourSetupRef again = cache.Get(KeyWithExposure(0.0f));
  EXPECT_EQ(again.get(), first.get());
  EXPECT_EQ(again.serial(), 1u) << "a hit builds nothing";
}

TEST_F(ColourSetupCacheTest, The33rdKeyEvictsTheLeastRecentlyUsed) {
  std::vector<const ColourSetup*> records;
  for (int i = 0; i < 32; ++i) {
    const ColourSetupRef r = cache.Get(KeyWithExposure(i * 0.125f));
    ASSERT_TRUE(r);
    EXPECT_EQ(r.serial(), static_cast<uint64_t>(i + 1));
    // Only the raw address is kept. The reference ends with each pass and releases its pin, which
    // leaves all 32 slots open to eviction later.
    records.push_back(r.get());
  }
  // Touch the oldest record: the second oldest becomes the one to go.
  EXPECT_EQ(cache.Get(KeyWithExposure(0.0f)).get(), records[0]);
  EXPECT_EQ(cache.RecencyOrder()[0], cache.SlotIndexOf(records[0]));

  const ColourSetupRef newcomer = cache.Get(KeyWithExposure(10.0f));
  // The address is the same but the content is new: the record for exposure 0.125 has been
  // replaced by the one for 10.0.
  EXPECT_EQ(newcomer.get(), records[1]);
  EXPECT_EQ(newcomer.serial(), 33u);
  EXPECT_EQ(cache.Get(KeyWithExposure(0.0f)).get(), records[0]) << "the touched record survived";
  EXPECT_EQ(cache.Get(KeyWithExposure(0.125f)).serial(), 34u) << "the evicted key is rebuilt";
}

TEST_F(ColourSetupCacheTest, ToneCurveFieldsMatterOnlyForTheCustomGamma) {
  for (uint32_t gamma : {0u, 2u, 3u}) {
    ColourSetupKey a = TypicalKey(gamma);
    ColourSetupKey b = a;
    b.toneCurveContrast = 1.25f;
    b.toneCurveVideoBlackLevel = 1;
    // Both temporary references live until the comparison ends, so the second request cannot
    // rebuild the slot of the first and make two different records look shared.
    const bool shared = cache.Get(a).get() == cache.Get(b).get();
    EXPECT_EQ(shared, gamma != 3) << "gamma " << gamma;
  }
  ColourSetupKey a = TypicalKey();
  ColourSetupKey b = a;
  b.reserved[0] = 0x5A;
  EXPECT_EQ(cache.Get(a).get(), cache.Get(b).get()) << "reserved bytes carry nothing";
}

// By value a NaN never equals itself, so such a key would miss every time. Comparing bits lets the
// same NaN hit and keeps it apart from 0.0.
TEST_F(ColourSetupCacheTest, FloatsCompareByTheirBits) {
  const ColourSetupRef plain = cache.Get(KeyWithExposure(0.0f));
  const ColourSetupRef nan = cache.Get(KeyWithExposure(std::nanf("")));
  ASSERT_TRUE(nan);
  EXPECT_NE(nan.get(), plain.get()) << "a NaN setting must not reuse another setting's record";
  // The NaN exposure carries through into the curve, which shows that this record was really built
  // from it.
  EXPECT_TRUE(std::isnan(nan->curveLut[1000]));
  EXPECT_FALSE(std::isnan(plain->curveLut[1000]));
  EXPECT_EQ(cache.Get(KeyWithExposure(std::nanf(""))).get(), nan.get()) << "the same NaN bits hit";

  ColourSetupKey gain = TypicalKey();
  gain.analogGain = std::nanf("");
  gain.exposure = 0.5f;
  EXPECT_FALSE(cache.Get(gain)) << "a NaN gain resolves no stage";
}

TEST_F(ColourSetupCacheTest, FailedBuildLeavesAPlaceholderAndTheListAlone) {
  const ColourSetupRef kept = cache.Get(KeyWithExposure(0.0f));
  const auto orderBefore = cache.RecencyOrder();
  // The tail is the next slot to be rebuilt. Failed requests must not move it to the front, where
  // it would push usable records towards eviction.
  const int tail = orderBefore[31];

  ColourSetupKey unknown = KeyWithExposure(1.0f);
  unknown.cameraType = 0;  // listed, but without variants
  EXPECT_FALSE(cache.Get(unknown));
  EXPECT_EQ(cache.RecencyOrder(), orderBefore);

  ColourSetupKey badIso = KeyWithExposure(1.0f);
  badIso.iso = 7;
  EXPECT_FALSE(cache.Get(badIso));
  EXPECT_FALSE(cache.Get(badIso)) << "fails again, every time";

  // A request that names the placeholder itself never finds an empty or failed slot.
  EXPECT_FALSE(cache.Get(PlaceholderColourSetupKey()));

  // The gamut invariant breach propagates; the slot it was built into stays unusable.
  ColourSetupKey badGamut = KeyWithExposure(2.0f);
  badGamut.gamut = 14;
  EXPECT_THROW(cache.Get(badGamut), std::out_of_range);
  // The second request matters: if the slot still carried this key after the exception, it would
  // count as a hit and hand out an incomplete record.
  EXPECT_THROW(cache.Get(badGamut), std::out_of_range) << "not served from the half-built slot";
  EXPECT_EQ(cache.RecencyOrder()[31], tail);

  const ColourSetupRef rebuilt = cache.Get(KeyWithExposure(0.0f));
  EXPECT_EQ(rebuilt.get(), kept.get());
  EXPECT_EQ(rebuilt.serial(), kept.serial());
}

// Records held by readers survive any number of misses: the cache rebuilds
// only unpinned slots and, with every slot pinned, builds a private record.
TEST_F(ColourSetupCacheTest, HeldRecordsAreNeverRebuiltUnderTheirReaders) {
  std::vector<ColourSetupRef> held;
  std::vector<std::unique_ptr<ColourSetup>> copies;
  for (int i = 0; i < 31; ++i) {
    held.push_back(cache.Get(KeyWithExposure(i * 0.25f)));
    copies.push_back(std::make_unique<ColourSetup>(*held.back()));
  }
  // With 31 slots pinned, all these misses have to share the one free slot. Each reference ends
  // with its statement, so the slot is free again for the next.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(cache.Get(KeyWithExposure(20.0f + i)));
  held.push_back(cache.Get(KeyWithExposure(99.0f)));  // the 32nd pin
  copies.push_back(std::make_unique<ColourSetup>(*held.back()));

  // All 32 slots are now pinned and -3.0 is a new key, so the record is built outside the slots.
  // It has no slot index but still takes the next serials in line.
  const ColourSetupRef overflow = cache.Get(KeyWithExposure(-3.0f));
  ASSERT_TRUE(overflow);
  EXPECT_EQ(cache.SlotIndexOf(overflow.get()), -1);
  EXPECT_GT(overflow.serial(), held.back().serial());
  EXPECT_EQ(ColourSetupSerial(overflow.get()), overflow.serial());
  auto expected = std::make_unique<ColourSetup>();  // zeroed, like a fresh slot
  ASSERT_TRUE(BuildColourSetup(*expected, KeyWithExposure(-3.0f)));
  EXPECT_EQ(std::memcmp(overflow.get(), expected.get(), sizeof(ColourSetup)), 0);

  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(std::memcmp(held[i].get(), copies[i].get(), sizeof(ColourSetup)), 0) << i;
  }
  // After the clear, this copy is the only pin left on its slot, so the record must stay intact
  // although the original reference is gone.
  ColourSetupRef copy = held[5];
  held.clear();
  EXPECT_TRUE(cache.Get(KeyWithExposure(50.0f)));
  EXPECT_EQ(std::memcmp(copy.get(), copies[5].get(), sizeof(ColourSetup)), 0) << "a copied reference pins too";
}

// Many threads, more keys than slots: every reader sees exactly the record
// for its key for as long as it holds it.
TEST(ColourSetupCacheConcurrency, ReadersNeverSeeARecordChange) {
  // With 40 keys for 32 slots, evictions go on throughout. Twelve threads holding three references
  // each, 36 in all, can also pin more records than there are slots.
  constexpr int kKeys = 40;
  constexpr int kThreads = 12;
  constexpr int kRounds = 60;
  std::vector<ColourSetupKey> keys;
  std::vector<float> probe;  // one curve entry per key, from a private build
  auto scratch = std::make_unique<ColourSetup>();
  for (int k = 0; k < kKeys; ++k) {
    keys.push_back(KeyWithExposure(k * 0.0625f - 1.0f));
    ASSERT_TRUE(BuildColourSetup(*scratch, keys.back()));
    probe.push_back(scratch->curveLut[20000]);
  }

  ColourSetupCache cache;
  std::atomic<int> mismatches{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      struct Held {
        int key;
        uint64_t serial;
        ColourSetupRef ref;
      };
      std::vector<Held> holding;
      for (int round = 0; round < kRounds; ++round) {
        // 11 shares no factor with 40, so each thread passes through all keys in 40 rounds from
        // its own start; thread 1 asks for 7, 18, 29, 0 and so on.
        const int k = (t * 7 + round * 11) % kKeys;
        ColourSetupRef r = cache.Get(keys[k]);
        if (!r) {
          ++failures;
          continue;
        }
        // The serial is read while r still owns the reference, because the next line moves it
        // away.
        const uint64_t serial = r.serial();
        holding.push_back({k, serial, std::move(r)});
        if (holding.size() > 3) holding.erase(holding.begin());
        for (const Held& h : holding) {
          // The cast relies on the record lying at the start of its slot, and records built
          // outside the 32 slots need the same layout.
          const auto* slot = reinterpret_cast<const ColourSetupCacheSlot*>(h.ref.get());
          // Older references are checked again every round. Serial and key would reveal a rebuild
          // even if the new curve had the same value at the probed entry.
          if (h.ref->curveLut[20000] != probe[h.key] || slot->serial != h.serial ||
              !ColourSetupKeysMatch(slot->key, keys[h.key])) {
            ++mismatches;
          }
        }
        std::this_thread::yield();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  // The threads only count problems; the results are judged here, after every thread has been
  // joined.
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace kestrix
