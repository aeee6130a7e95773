// Invariants of the built-in camera database that the lookups and the colour
// set-up builder rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "colour/camera_model.h"
#include "colour/camera_tables.h"

namespace kestrix {
namespace {

std::vector<const CameraModelRecord*> AllRecords() {
  std::vector<const CameraModelRecord*> records;
  for (auto table : {GetCameraModelTable().primary, GetCameraModelTable().secondary}) {
    for (const CameraModelRecord& record : table) records.push_back(&record);
  }
  return records;
}

std::uint32_t To16Bits(std::uint32_t level, std::uint32_t bits) {
  return bits < 16 ? std::min<std::uint32_t>(level << (16 - bits), 65535) : level >> (bits - 16);
}

TEST(CameraData, PlaceholderTypeHasNothing) {
  const CameraModelRecord* record = FindCameraModelRecord(0);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->variants.empty());
  EXPECT_TRUE(record->isoGroups.empty());
}

TEST(CameraData, RecordsVariantsAndGenerations) {
  for (const CameraModelRecord* record : AllRecords()) {
    if (record->cameraType == 0) continue;
    SCOPED_TRACE(record->cameraType);
    EXPECT_TRUE(record->defaultGeneration >= 3 && record->defaultGeneration <= 5);
    EXPECT_TRUE(record->defaultIso >= 320 && record->defaultIso <= 1250);
    EXPECT_LE(record->isoGroups.size(), 4u);
    const std::size_t expectedVariants = record->cameraType == 26 || record->cameraType == 27 ? 2 : 1;
    ASSERT_EQ(record->variants.size(), expectedVariants);
    for (std::size_t v = 0; v < record->variants.size(); ++v) {
      const CameraVariant& variant = record->variants[v];
      EXPECT_EQ(variant.variantId, v + 1);
      std::multiset<std::uint16_t> generations;
      for (const CameraGeneration& generation : variant.generations) {
        generations.insert(generation.generation);
        ASSERT_NE(generation.sensor, nullptr);
        ASSERT_NE(generation.whiteBalance, nullptr);
        EXPECT_EQ(generation.sensor->generation, generation.generation);
      }
      EXPECT_EQ(generations, (std::multiset<std::uint16_t>{4, 5}));
    }
    const CameraModel model = LookupCameraModel(record->cameraType, 1, record->defaultGeneration);
    ASSERT_TRUE(model.IsValid());
    EXPECT_NE(model.FindIsoEntry(static_cast<std::uint32_t>(record->defaultIso)), nullptr);
  }
}

TEST(CameraData, IsoTablesPointAtMatchingStagesAndRows) {
  for (const CameraModelRecord* record : AllRecords()) {
    SCOPED_TRACE(record->cameraType);
    std::set<std::uint32_t> distinct;
    for (const IsoGroup& group : record->isoGroups) {
      ASSERT_FALSE(group.entries.empty());
      EXPECT_TRUE(std::any_of(group.entries.begin(), group.entries.end(),
                              [&](const IsoEntry& e) { return e.iso == group.nativeIso; }));
      for (std::size_t i = 0; i < group.entries.size(); ++i) {
        const IsoEntry& entry = group.entries[i];
        distinct.insert(entry.iso);
        if (i > 0) {
          EXPECT_GT(entry.iso, group.entries[i - 1].iso);
        }
        for (const CameraVariant& variant : record->variants) {
          for (const CameraGeneration& generation : variant.generations) {
            const SensorModelData& sensor = *generation.sensor;
            ASSERT_LT(entry.stageIndex, sensor.stages.size()) << entry.iso;
            ASSERT_LT(entry.isoGainRow, sensor.isoGainRows.size()) << entry.iso;
            // The stage's gain has the entry's gain step, so the gain that the
            // frame reader derives from the step finds both again.
            const float gain = sensor.stages[entry.stageIndex].gain;
            EXPECT_EQ(GainStepForAnalogGain(gain, record->isoStepBase), entry.gainStep) << entry.iso;
            const float derived = std::exp2(static_cast<float>(
                static_cast<std::int32_t>(record->isoStepBase) + entry.gainStep) / 6.0f);
            EXPECT_EQ(sensor.FindStageByGain(derived), &sensor.stages[entry.stageIndex]) << entry.iso;
            // Analog gain times the row's ISO gives the entry's ISO (third stops are nominal).
            const float reached =
                static_cast<float>(sensor.isoGainRows[entry.isoGainRow].iso) * gain;
            EXPECT_NEAR(reached / static_cast<float>(entry.iso), 1.0f, 0.03f) << entry.iso;
          }
        }
      }
    }
    EXPECT_EQ(record->isoCount, distinct.size());
  }
}

TEST(CameraData, SensorLevelsAndCurves) {
  std::set<const SensorModelData*> seen;
  for (const CameraModelRecord* record : AllRecords()) {
    for (const CameraVariant& variant : record->variants) {
      for (const CameraGeneration& generation : variant.generations) {
        const SensorModelData& s = *generation.sensor;
        if (!seen.insert(&s).second) continue;
        SCOPED_TRACE(record->cameraType);
        EXPECT_EQ(s.levelBits, 15u);
        EXPECT_LE(s.chromaPattern, 3u);
        EXPECT_TRUE(s.whiteLevel == 65535 || (s.whiteLevel >= 44479 && s.whiteLevel <= 62105));
        EXPECT_TRUE(s.blackLevelOut == s.blackLevelIn ||
                    (s.blackLevelOut == 80 && s.blackLevelIn == 512));
        ASSERT_TRUE(!s.stages.empty() && s.stages.size() <= 22);
        ASSERT_TRUE(!s.isoGainRows.empty() && s.isoGainRows.size() <= 30);
        EXPECT_EQ(s.stages[0].gain, 1.0f);

        // Both black models give the 16-bit black at the reference.
        const float black16 = static_cast<float>(To16Bits(s.blackLevelIn, s.levelBits));
        for (std::size_t i = 0; i < s.stages.size(); ++i) {
          const AnalogGainStage& stage = s.stages[i];
          if (i > 0) {
            EXPECT_GT(stage.gain, s.stages[i - 1].gain);
          }
          const std::int32_t r = stage.blackReference;
          const float linear = stage.blackLinear[0] * static_cast<float>(r) + stage.blackLinear[1];
          const float quadratic = stage.blackQuadratic[0] * static_cast<float>(r * r) +
                                  (stage.blackQuadratic[1] * static_cast<float>(r) + stage.blackQuadratic[2]);
          EXPECT_EQ(linear, black16);
          EXPECT_EQ(quadratic, black16);
          EXPECT_LE(stage.whiteLevel, 65535);
          EXPECT_GT(static_cast<float>(stage.whiteLevel), black16);
        }
        for (std::size_t i = 1; i < s.isoGainRows.size(); ++i) {
          EXPECT_GT(s.isoGainRows[i].iso, s.isoGainRows[i - 1].iso);
          EXPECT_GT(s.isoGainRows[i].gain, s.isoGainRows[i - 1].gain);
          EXPECT_FLOAT_EQ(s.isoGainRows[i].gain / s.isoGainRows[0].gain,
                          static_cast<float>(s.isoGainRows[i].iso) / static_cast<float>(s.isoGainRows[0].iso));
          EXPECT_LT(s.isoGainRows[i].greyLevel, s.isoGainRows[i - 1].greyLevel);
          EXPECT_GT(s.isoGainRows[i].greyLevel, static_cast<float>(s.blackLevelOut));
        }
        // Grey of row 0 above the black that the curve ramp removes, below the clip.
        EXPECT_GT(s.isoGainRows[0].greyLevel, static_cast<float>(s.blackLevelOut));
        EXPECT_LT(s.isoGainRows[0].greyLevel, static_cast<float>((1u << s.levelBits) - 1));

        // Film codes: black < grey < white; generation-4 curve parameters only in generation 4.
        EXPECT_NE(s.filmBlackCode, 64u);
        EXPECT_LT(s.filmBlackCode, s.filmGreyCode);
        EXPECT_EQ(s.satCompLevelBits, 16u);
        EXPECT_EQ(s.satCompLimit, 0.71875f);
        EXPECT_FLOAT_EQ(s.satCompThreshold, 4.0f / 7.0f);
        if (s.generation == 4) {
          EXPECT_GT(s.filmWhiteCode, static_cast<float>(s.filmGreyCode));
          EXPECT_GT(s.filmBaseIso, 0u);
          EXPECT_GT(s.filmIsoExponent, 0.0f);
          EXPECT_GT(s.filmClipScale, 0.0f);
          EXPECT_TRUE(s.extVideoContrast == 1.4f || s.extVideoContrast == 1.3f);
          EXPECT_EQ(s.lowCornerBlend, s.highCornerBlend);
          EXPECT_EQ(s.defaultSaturations.size(), 3u);
        } else {
          EXPECT_EQ(s.filmWhiteCode, 0.0f);
          EXPECT_EQ(s.filmBaseIso, 0u);
          EXPECT_EQ(s.filmIsoExponent, 0.0f);
          EXPECT_EQ(s.filmClipScale, 0.0f);
          EXPECT_EQ(s.extVideoContrast, 1.58f);
          EXPECT_EQ(s.defaultSaturations.size(), 7u);
        }
      }
    }
  }
}

TEST(CameraData, WhiteBalanceCalibrationsMapWhiteToD65) {
  std::set<const WhiteBalanceCalibration*> seen;
  for (const CameraModelRecord* record : AllRecords()) {
    for (const CameraVariant& variant : record->variants) {
      for (const CameraGeneration& generation : variant.generations) {
        const WhiteBalanceCalibration& wb = *generation.whiteBalance;
        if (!seen.insert(&wb).second) continue;
        EXPECT_EQ(wb.kelvinLow, 2856);
        EXPECT_EQ(wb.kelvinHigh, 6500);
        EXPECT_EQ(wb.gainScale, 1.0f);
        for (const Matrix3x3* m : {&wb.cameraToXyzLow, &wb.cameraToXyzHigh}) {
          EXPECT_NEAR((*m)[0] + (*m)[1] + (*m)[2], 0.312717 / 0.3290312, 1e-4);
          EXPECT_NEAR((*m)[3] + (*m)[4] + (*m)[5], 1.0, 1e-4);
          EXPECT_NEAR((*m)[6] + (*m)[7] + (*m)[8], (1 - 0.312717 - 0.3290312) / 0.3290312, 1e-4);
        }
        // Green responds most to a daylight illuminant.
        const Matrix3x3& a = wb.xyzToCameraHigh;
        const float xyz[3] = {0.950428f, 1.0f, 1.088830f};
        float response[3];
        for (int i = 0; i < 3; ++i) {
          response[i] = a[3 * i] * xyz[0] + a[3 * i + 1] * xyz[1] + a[3 * i + 2] * xyz[2];
        }
        EXPECT_GT(response[0], 0.0f);
        EXPECT_GT(response[2], 0.0f);
        EXPECT_GT(response[1], response[0]);
        EXPECT_GT(response[1], response[2]);
      }
    }
  }
  EXPECT_GE(seen.size(), 2u);
}

TEST(CameraData, SpecialCamerasAreUnique) {
  std::set<std::uint32_t> chromaBlend, stepBase6, lowBlack, contrast13;
  for (const CameraModelRecord* record : AllRecords()) {
    if (record->isoStepBase == 6) stepBase6.insert(record->cameraType);
    EXPECT_TRUE(record->isoStepBase == 0 || record->isoStepBase == 6);
    for (const CameraVariant& variant : record->variants) {
      if (variant.chromaBlend) chromaBlend.insert(record->cameraType);
      for (const CameraGeneration& generation : variant.generations) {
        if (generation.sensor->blackLevelOut != generation.sensor->blackLevelIn) {
          lowBlack.insert(record->cameraType);
        }
        if (generation.sensor->extVideoContrast == 1.3f) contrast13.insert(record->cameraType);
      }
    }
  }
  EXPECT_EQ(chromaBlend.size(), 3u);
  EXPECT_EQ(stepBase6.size(), 1u);
  EXPECT_EQ(lowBlack.size(), 1u);
  EXPECT_EQ(contrast13.size(), 1u);
}

TEST(CameraData, QuotedLadderRowsArePresent) {
  const CameraModel ladder = LookupCameraModel(1, 1, 4);
  ASSERT_TRUE(ladder.IsValid());
  ASSERT_EQ(ladder.Record()->isoStepBase, 0u);
  ASSERT_EQ(ladder.Record()->isoGroups.size(), 1u);
  struct Row {
    std::uint32_t iso;
    std::int32_t gainStep;
    std::uint64_t stage, row;
  };
  const Row rows[] = {{100, 0, 0, 0},   {400, 0, 0, 6},   {1250, 20, 1, 1},
                      {4000, 20, 1, 6}, {8000, 22, 2, 8}, {25600, 32, 7, 8}};
  for (const Row& row : rows) {
    const IsoEntry* entry = ladder.FindIsoEntry(row.iso);
    ASSERT_NE(entry, nullptr) << row.iso;
    EXPECT_EQ(entry->gainStep, row.gainStep) << row.iso;
    EXPECT_EQ(entry->stageIndex, row.stage) << row.iso;
    EXPECT_EQ(entry->isoGainRow, row.row) << row.iso;
  }
}

}  // namespace
}  // namespace kestrix
