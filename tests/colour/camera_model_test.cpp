#include "colour/camera_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "colour/camera_tables.h"

namespace kestrix {
namespace {

constexpr std::uint32_t kLadderCamera = 1;  // one group, analog stages at steps 0, 20 ... 32
constexpr std::uint32_t kDualCamera = 7;    // two groups sharing ISO 1600
constexpr std::uint32_t kOctaveCamera = 13; // gain steps counted from a gain of 2
constexpr std::uint32_t kBakedCamera = 26;  // pre-balanced, second variant adjustable

std::vector<std::uint32_t> Isos(const CameraModel& camera, float gain, std::size_t capacity = 64) {
  std::vector<std::uint32_t> out(capacity);
  out.resize(camera.CopyIsoListForAnalogGain(gain, out.data(), capacity));
  return out;
}

TEST(LookupCameraModel, FailsForUnknownVariantsAndGenerations) {
  struct Case {
    std::uint32_t type, variant;
    std::uint16_t generation;
    bool valid;
  };
  const Case cases[] = {
      {kLadderCamera, 1, 4, true}, {kLadderCamera, 1, 5, true}, {kBakedCamera, 2, 5, true},
      {kBakedCamera, 2, 4, true},  {27, 2, 4, true},
      {0, 1, 4, false},            {0, 1, 5, false},            {0, 0, 5, false},
      {kLadderCamera, 0, 4, false}, {kLadderCamera, 2, 4, false}, {kBakedCamera, 3, 5, false},
      {kLadderCamera, 1, 3, false}, {kLadderCamera, 1, 6, false}, {41, 1, 4, false},
      {0xFFFFFFFFu, 1, 5, false},
  };
  for (const Case& c : cases) {
    const CameraModel model = LookupCameraModel(c.type, c.variant, c.generation);
    EXPECT_EQ(model.IsValid(), c.valid) << c.type << "/" << c.variant << "/" << c.generation;
    if (model.IsValid()) {
      EXPECT_EQ(model.Record()->cameraType, c.type);
      EXPECT_EQ(model.Variant()->variantId, c.variant);
      EXPECT_EQ(model.Generation()->generation, c.generation);
      EXPECT_EQ(model.Sensor()->generation, c.generation);
    } else {
      EXPECT_EQ(model.Record(), nullptr);
      EXPECT_EQ(model.Sensor(), nullptr);
      EXPECT_EQ(model.WhiteBalance(), nullptr);
    }
  }
}

TEST(LookupCameraModel, DefaultGenerationWhenNoneIsGiven) {
  const CameraModel model = LookupCameraModelOrDefault(kLadderCamera, 1, std::nullopt);
  ASSERT_TRUE(model.IsValid());
  EXPECT_EQ(model.Generation()->generation, model.Record()->defaultGeneration);
  EXPECT_EQ(LookupCameraModelOrDefault(kLadderCamera, 1, std::uint16_t{5}).Generation()->generation, 5);
  EXPECT_FALSE(LookupCameraModelOrDefault(0, 1, std::nullopt).IsValid());
}

TEST(CameraModelFlags, LocksAndHighlightRecovery) {
  const CameraModel ladder = LookupCameraModel(kLadderCamera, 1, 4);
  const CameraModel bakedFirst = LookupCameraModel(kBakedCamera, 1, 5);
  const CameraModel bakedSecond = LookupCameraModel(kBakedCamera, 2, 5);
  const CameraModel otherBakedSecond = LookupCameraModel(27, 2, 4);
  const CameraModel invalid;

  EXPECT_TRUE(ladder.SupportsHighlightRecovery());
  EXPECT_FALSE(ladder.IsPreBalanced());
  EXPECT_FALSE(ladder.IsIsoLocked());
  EXPECT_FALSE(ladder.IsWhiteBalanceLocked());

  // The flag byte of the pre-balanced sensor says locked; the second variant of
  // types 26 and 27 is unlocked whatever the byte says.
  ASSERT_EQ(bakedSecond.Sensor()->whiteBalanceAdjustable, 0);
  EXPECT_TRUE(bakedFirst.IsWhiteBalanceLocked());
  EXPECT_FALSE(bakedSecond.IsWhiteBalanceLocked());
  EXPECT_FALSE(otherBakedSecond.IsWhiteBalanceLocked());
  EXPECT_TRUE(bakedSecond.IsPreBalanced());
  EXPECT_FALSE(bakedSecond.SupportsHighlightRecovery());
  EXPECT_TRUE(bakedSecond.IsIsoLocked());

  EXPECT_FALSE(invalid.SupportsHighlightRecovery());
  EXPECT_FALSE(invalid.IsPreBalanced());
  EXPECT_TRUE(invalid.IsIsoLocked());
  EXPECT_TRUE(invalid.IsWhiteBalanceLocked());
  EXPECT_EQ(invalid.FindIsoEntry(800), nullptr);
  std::uint32_t out[4];
  EXPECT_EQ(invalid.CopyIsoList(out, 4), 0u);
  EXPECT_EQ(invalid.CountIsoForAnalogGain(1.0f), 0u);
}

TEST(GainSteps, RoundToSixthsOfAStop) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float gain;
    std::uint32_t base;
    std::optional<std::int32_t> step;
  };
  const Case cases[] = {
      {1.0f, 0, 0},      {0.999f, 0, 0},   {10.08f, 0, 20},  {12.7f, 0, 22},
      {40.3174736f, 0, 32}, {0.5f, 0, -6}, {2.0f, 6, 0},     {1.0f, 6, -6},
      {1.0593f, 0, 0},   {1.0595f, 0, 1},  // 6 * log2 crosses 0.5 between these
      {1e-30f, 0, -598}, {std::numeric_limits<float>::denorm_min(), 0, -894},
      {0.0f, 0, std::nullopt},  {-0.0f, 0, std::nullopt}, {-1.0f, 0, std::nullopt},
      {nan, 0, std::nullopt},   {inf, 0, std::nullopt},   {-inf, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GainStepForAnalogGain(c.gain, c.base), c.step) << c.gain << " base " << c.base;
  }
}

TEST(IsoLists, FilteredByTheGainStepOfTheAnalogGain) {
  const CameraModel ladder = LookupCameraModel(kLadderCamera, 1, 5);
  EXPECT_EQ(Isos(ladder, 1.0f),
            (std::vector<std::uint32_t>{100, 125, 160, 200, 250, 320, 400, 500, 640, 800, 1000}));
  EXPECT_EQ(Isos(ladder, 0.999f).size(), 11u);
  EXPECT_EQ(Isos(ladder, 10.08f),
            (std::vector<std::uint32_t>{1250, 1600, 2000, 2500, 3200, 4000, 5000, 6400}));
  EXPECT_EQ(Isos(ladder, 12.7f), (std::vector<std::uint32_t>{8000}));
  EXPECT_EQ(Isos(ladder, 3.0f), (std::vector<std::uint32_t>{}));
  EXPECT_EQ(Isos(ladder, 0.0f), (std::vector<std::uint32_t>{}));
  EXPECT_EQ(Isos(ladder, -4.0f), (std::vector<std::uint32_t>{}));
  EXPECT_EQ(Isos(ladder, std::numeric_limits<float>::quiet_NaN()), (std::vector<std::uint32_t>{}));
  EXPECT_EQ(Isos(ladder, 10.08f, 3), (std::vector<std::uint32_t>{1250, 1600, 2000}));
  EXPECT_EQ(ladder.CopyIsoListForAnalogGain(1.0f, nullptr, 8), 0u);

  EXPECT_EQ(ladder.CountIsoForAnalogGain(1.0f), 11u);
  EXPECT_EQ(ladder.CountIsoForAnalogGain(10.08f), 8u);
  EXPECT_EQ(ladder.CountIsoForAnalogGain(0.0f), 0u);
  EXPECT_EQ(ladder.CountIsoForAnalogGain(std::numeric_limits<float>::quiet_NaN()), 0u);

  // Gain steps count from the camera's step base.
  const CameraModel octave = LookupCameraModel(kOctaveCamera, 1, 4);
  EXPECT_EQ(Isos(octave, 2.0f), (std::vector<std::uint32_t>{500, 640, 800, 1000, 1250, 1600}));
  EXPECT_EQ(Isos(octave, 1.0f), (std::vector<std::uint32_t>{200, 250, 320, 400}));
}

TEST(IsoLists, DistinctAcrossGroupsAndSorted) {
  const CameraModel dual = LookupCameraModel(kDualCamera, 1, 4);
  std::vector<std::uint32_t> all(64);
  all.resize(dual.CopyIsoList(all.data(), all.size()));
  EXPECT_EQ(all, (std::vector<std::uint32_t>{250, 320, 400, 500, 640, 800, 1000, 1250, 1600, 2000,
                                             2500, 3200, 4000, 5000, 6400, 8000, 10000, 12800}));
  EXPECT_EQ(all.size(), dual.Record()->isoCount);
  std::uint32_t none[1] = {77};
  EXPECT_EQ(dual.CopyIsoList(none, 0), 0u);
  EXPECT_EQ(none[0], 77u);

  // ISO 1600 is listed at two gains: each lookup finds the entry of its own gain.
  const IsoEntry* first = dual.FindIsoEntry(1600);
  const IsoEntry* high = dual.FindIsoEntryForGain(1600, 4.0f);
  const IsoEntry* low = dual.FindIsoEntryForGain(1600, 1.0f);
  ASSERT_TRUE(first && high && low);
  EXPECT_EQ(first, low);
  EXPECT_EQ(high->gainStep, 12);
  EXPECT_EQ(dual.FindIsoEntryForGain(1600, 2.0f), nullptr);
  EXPECT_EQ(dual.FindIsoEntryForGain(1600, 0.0f), nullptr);
  EXPECT_EQ(dual.FindIsoEntry(1601), nullptr);
}

TEST(IsoLists, CapacityKeepsTheFirstMetInTableOrder) {
  // A table whose order is not ascending: capacity 3 keeps 800, 200, 3200.
  const IsoEntry entries[] = {{800, 0, 0, 0, 0, 0}, {200, 0, 0, 0, 0, 0}, {800, 0, 0, 0, 0, 0},
                              {3200, 0, 0, 0, 0, 0}, {100, 0, 0, 0, 0, 0}};
  const IsoGroup groups[] = {{800, entries}};
  const CameraGeneration generations[] = {{5, nullptr, nullptr}};
  const CameraVariant variants[] = {{1, generations, 0}};
  const CameraModelRecord record = {99, 0, 5, variants, 800, groups, 4, 0, 0};
  const CameraModel model(record, variants[0], generations[0]);
  std::uint32_t out[3];
  ASSERT_EQ(model.CopyIsoList(out, 3), 3u);
  EXPECT_EQ(std::vector<std::uint32_t>(out, out + 3), (std::vector<std::uint32_t>{200, 800, 3200}));
  EXPECT_EQ(model.CountIsoForAnalogGain(1.0f), 4u);
}

TEST(SensorRecords, StagesAndDefaultSaturations) {
  const CameraModel ladder4 = LookupCameraModel(kLadderCamera, 1, 4);
  const CameraModel ladder5 = LookupCameraModel(kLadderCamera, 1, 5);
  const SensorModelData& sensor = *ladder4.Sensor();
  EXPECT_EQ(sensor.FindStageByGain(1.0f), &sensor.stages[0]);
  EXPECT_EQ(sensor.FindStageByGain(10.0794f), &sensor.stages[1]);
  EXPECT_EQ(sensor.FindStageByGain(10.08f), &sensor.stages[1]);  // within 0.001
  EXPECT_EQ(sensor.FindStageByGain(10.081f), nullptr);
  EXPECT_EQ(sensor.FindStageByGain(std::numeric_limits<float>::quiet_NaN()), nullptr);

  EXPECT_EQ(sensor.FindDefaultSaturation(1), 1.15f);
  EXPECT_EQ(sensor.FindDefaultSaturation(3), std::nullopt);
  EXPECT_EQ(ladder5.Sensor()->FindDefaultSaturation(2), 1.4f);
  EXPECT_EQ(ladder5.Sensor()->FindDefaultSaturation(14), 1.0f);
  EXPECT_EQ(ladder5.Sensor()->FindDefaultSaturation(11), std::nullopt);
}

}  // namespace
}  // namespace kestrix
