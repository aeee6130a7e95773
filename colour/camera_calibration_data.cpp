// The built-in camera database. Five sensor archetypes, each described once
// for generation 4 and once for generation 5, are shared by the 40 camera
// types that have data; type 0 is a placeholder without variants.
//
// Levels are 15-bit sensor codes (black 512, i.e. 1024 in 16 bits). Every
// ISO entry points at the analog-gain stage whose gain has the entry's gain
// step and at the ISO-gain row of its remaining digital gain (a third-stop
// ladder from the row-0 ISO). Film-curve parameters place 18 % grey at code
// 420/1024 and the sensor's clip at the film white code for the base ISO.
#include "colour/camera_tables.h"

namespace kestrix {
namespace {

// ---- Analog-gain stages ---------------------------------------------------

// Both black models evaluate to `black16` at the reference (40), exactly:
// slopes and quadratic terms are dyadic so the constants come out exact.
constexpr std::int32_t kBlackReference = 40;
constexpr float kBlack16 = 1024.0f;

// Solves each model's constant term so that it meets kBlack16 at 40. With slope 0.5 the linear
// constant is 1024 - 20 = 1004; with quadratic 0.015625 the other is 1024 - (25 + 10) = 989.
// Changing a slope therefore tilts the curve without moving the reference point.
constexpr AnalogGainStage Stage(float gain, std::int32_t code, float slope, float quadratic,
                                std::int32_t whiteLevel) {
  const float r = static_cast<float>(kBlackReference);
  const float linearB = 0.25f;
  return AnalogGainStage{
      .gain = gain,
      .auxiliary = {0.0f, 0.0f, 0.0f},
      .stageCode = code,
      .blackLinear = {slope, kBlack16 - slope * r},
      .blackQuadratic = {quadratic, linearB, kBlack16 - (quadratic * r * r + linearB * r)},
      .blackReference = kBlackReference,
      .whiteLevel = whiteLevel,
  };
}

// 2^(step / 6) for the gain steps used below.
constexpr float kGainStep6 = 2.0f;
constexpr float kGainStep12 = 4.0f;
constexpr float kGainStep18 = 8.0f;
// Six steps double the gain and two make a third of a stop, so step 20 is 3 1/3 stops, or about
// 10.08.
constexpr float kGainStep20 = 10.0793684f;
constexpr float kGainStep22 = 12.6992084f;
constexpr float kGainStep24 = 16.0f;
constexpr float kGainStep26 = 20.1587368f;
constexpr float kGainStep28 = 25.3984168f;
constexpr float kGainStep30 = 32.0f;
constexpr float kGainStep32 = 40.3174736f;

// IsoEntry finds a stage by its position here, so the order is part of the data and the stage code
// repeats the index. Nothing lies between gain 1 and step 20: the ISO-gain rows bridge that gap up
// to a digital gain of 10.
constexpr AnalogGainStage kLadderStages[] = {
    Stage(1.0f, 0, 0.5f, 0.015625f, 65535),        Stage(kGainStep20, 1, 0.75f, 0.03125f, 65535),
    Stage(kGainStep22, 2, 0.75f, 0.03125f, 65535), Stage(kGainStep24, 3, 1.0f, 0.046875f, 65535),
    Stage(kGainStep26, 4, 1.0f, 0.046875f, 65535), Stage(kGainStep28, 5, 1.25f, 0.0625f, 65535),
    Stage(kGainStep30, 6, 1.25f, 0.0625f, 65535),  Stage(kGainStep32, 7, 1.5f, 0.078125f, 65535),
};

// Two gains two stops apart, one for each group in kDualGroups. The white level is the one in
// kDualBasis and has to change with it.
constexpr AnalogGainStage kDualStages[] = {
    Stage(1.0f, 0, 0.5f, 0.015625f, 62105),
    Stage(kGainStep12, 1, 0.75f, 0.03125f, 62105),
};

// One stage per stop. The ISO table numbers these gains from the second one, as steps -6, 0, 6 and
// 12.
constexpr AnalogGainStage kOctaveStages[] = {
    Stage(1.0f, 0, 0.5f, 0.015625f, 65535),
    Stage(kGainStep6, 1, 0.5f, 0.015625f, 65535),
    Stage(kGainStep12, 2, 0.75f, 0.03125f, 65535),
    Stage(kGainStep18, 3, 1.0f, 0.046875f, 65535),
};

// A single stage, so every ISO of this archetype differs in its digital row alone.
constexpr AnalogGainStage kBakedStages[] = {
    Stage(1.0f, 0, 0.5f, 0.015625f, 44479),
};

constexpr AnalogGainStage kLowBlackStages[] = {
    Stage(1.0f, 0, 0.5f, 0.015625f, 65535),
    Stage(kGainStep6, 1, 0.75f, 0.03125f, 65535),
};

// ---- ISO-gain rows ------------------------------------------------------------
// Third-stop ladders. Grey is the raw code of 18 % grey when the scene is
// exposed for the row's ISO: the first row's grey, scaled down with the gain.

constexpr IsoGainRow GreyRow(float gain, std::uint32_t iso, float firstGain, float firstGrey,
                             float black) {
  // Only the signal above black scales with exposure, so black is taken off first and put back
  // afterwards. For the ladder at gain 2 that is 512 + 2851 / 2 = 1937.5. A higher ISO means less
  // light on the sensor, hence a lower grey. The gain must not be zero.
  return {gain, iso, black + (firstGrey - black) * (firstGain / gain)};
}

// The gain is the ISO over 100, with ISO 160 as 1.6; the first row's gain of 1 leaves its grey at
// 3363.
constexpr IsoGainRow LadderRow(float gain, std::uint32_t iso) {
  return GreyRow(gain, iso, 1.0f, 3363.0f, 512.0f);
}
// Rows are addressed by index from the ISO tables, and Iso() relies on each being a third of a
// stop above the one before. Inserting or dropping a row shifts every later entry and breaks both.
constexpr IsoGainRow kLadderRows[] = {
    LadderRow(1.0f, 100), LadderRow(1.25f, 125), LadderRow(1.6f, 160), LadderRow(2.0f, 200),
    LadderRow(2.5f, 250), LadderRow(3.2f, 320),  LadderRow(4.0f, 400), LadderRow(5.0f, 500),
    LadderRow(6.4f, 640), LadderRow(8.0f, 800),  LadderRow(10.0f, 1000),
};

// Here gain 1 stands at ISO 800 and the ladder starts below it, at 250 / 800 = 0.3125. Grey at ISO
// 800 becomes 512 + 1008 * 0.3125 = 827.
constexpr IsoGainRow DualRow(float gain, std::uint32_t iso) {
  return GreyRow(gain, iso, 0.3125f, 1520.0f, 512.0f);
}
constexpr IsoGainRow kDualRows[] = {
    DualRow(0.3125f, 250), DualRow(0.4f, 320),    DualRow(0.5f, 400),     DualRow(0.625f, 500),
    DualRow(0.8f, 640),    DualRow(1.0f, 800),    DualRow(1.25f, 1000),   DualRow(1.5625f, 1250),
    DualRow(2.0f, 1600),   DualRow(2.5f, 2000),   DualRow(3.125f, 2500),  DualRow(4.0f, 3200),
};

// Gain 1 stands at ISO 400, where grey is 512 + 1427 * 0.5 = 1225.5.
constexpr IsoGainRow OctaveRow(float gain, std::uint32_t iso) {
  return GreyRow(gain, iso, 0.5f, 1939.0f, 512.0f);
}
constexpr IsoGainRow kOctaveRows[] = {
    OctaveRow(0.5f, 200),  OctaveRow(0.625f, 250), OctaveRow(0.8f, 320), OctaveRow(1.0f, 400),
    OctaveRow(1.25f, 500), OctaveRow(1.6f, 640),   OctaveRow(2.0f, 800),
};

// Gain 1 stands at ISO 800, two stops above the first row, so grey there is 512 + 1388 / 4 = 859.
constexpr IsoGainRow BakedRow(float gain, std::uint32_t iso) {
  return GreyRow(gain, iso, 0.25f, 1900.0f, 512.0f);
}
// Reaches four stops, from 0.25 to 4, because no analog stage takes over part of the range.
constexpr IsoGainRow kBakedRows[] = {
    BakedRow(0.25f, 200),    BakedRow(0.3125f, 250), BakedRow(0.4f, 320),    BakedRow(0.5f, 400),
    BakedRow(0.625f, 500),   BakedRow(0.8f, 640),    BakedRow(1.0f, 800),    BakedRow(1.25f, 1000),
    BakedRow(1.5625f, 1250), BakedRow(2.0f, 1600),   BakedRow(2.5f, 2000),   BakedRow(3.125f, 2500),
    BakedRow(4.0f, 3200),
};

// Uses 80 as black, the blackLevelOut of kLowBlackBasis, and not the raw 512. At gain 1, which is
// ISO 640, grey is 80 + 1720 / 4 = 510; the two blacks must be kept in step.
constexpr IsoGainRow LowBlackRow(float gain, std::uint32_t iso) {
  return GreyRow(gain, iso, 0.25f, 1800.0f, 80.0f);
}
constexpr IsoGainRow kLowBlackRows[] = {
    LowBlackRow(0.25f, 160), LowBlackRow(0.3125f, 200),  LowBlackRow(0.390625f, 250),
    LowBlackRow(0.5f, 320),  LowBlackRow(0.625f, 400),   LowBlackRow(0.78125f, 500),
    LowBlackRow(1.0f, 640),  LowBlackRow(1.25f, 800),    LowBlackRow(1.5625f, 1000),
};

// ---- Sensor records ---------------------------------------------------------

constexpr GammaSaturation kGen4Saturations[] = {{0, 1.0f}, {1, 1.15f}, {2, 1.15f}};
// The keys are not in ascending order, 12 coming before 9, so an entry has to be found by
// comparing keys and not by bisection.
constexpr GammaSaturation kGen5Saturations[] = {{0, 1.0f},  {1, 1.0f}, {2, 1.4f}, {10, 1.0f},
                                                {12, 1.0f}, {9, 1.0f}, {14, 1.0f}};

// What distinguishes one sensor archetype from another.
struct SensorBasis {
  std::uint32_t chromaPattern;
  // Black on the way out and on the way in, both in 15-bit codes. They are equal except in
  // kLowBlackBasis.
  std::uint32_t blackLevelOut;
  std::uint32_t blackLevelIn;
  // On the 16-bit scale, unlike the black levels: 65535 would not fit in 15 bits. Each stage of
  // the archetype repeats the value.
  std::uint32_t whiteLevel;
  // The spans own nothing. They have to point at arrays that live as long as the program, as the
  // constants above do.
  std::span<const AnalogGainStage> stages;
  std::span<const IsoGainRow> isoGainRows;
  // Generation-4 film curve.
  float filmWhiteCode;
  // This, the white code, the exponent and the clip scale reach generation 4 alone; Sensor()
  // writes zeros for generation 5.
  std::uint32_t filmBaseIso;
  float filmIsoExponent;
  float filmClipScale;
  // The black and grey codes are copied for both generations, so a change here also alters the
  // generation 5 record.
  std::uint32_t filmBlackCode;
  std::uint32_t filmGreyCode;
  float gen4Contrast;
  // One value for both the low and the high corner; generation 5 has 0.7 for each instead.
  float gen4CornerBlend;
  std::uint32_t satCompLevel;  // 16-bit
  // Flags held as 0 or 1. The baked sensor is the one with this set and the two adjustable flags
  // cleared.
  std::uint8_t preBalanced;
  std::uint8_t whiteBalanceAdjustable;
  std::uint8_t isoAdjustable;
};

// Builds one generation's record from the shared basis. Levels, stages, rows and flags are the
// same in both, while the film curve and the video-curve defaults depend on the generation.
constexpr SensorModelData Sensor(const SensorBasis& basis, std::uint16_t generation) {
  // Anything below 5 takes the generation 4 branch, so a new, higher generation would get the
  // values of generation 5.
  const bool gen4 = generation < 5;
  return SensorModelData{
      .generation = generation,
      .chromaPattern = basis.chromaPattern,
      .filmWhiteCode = gen4 ? basis.filmWhiteCode : 0.0f,
      .filmBaseIso = gen4 ? basis.filmBaseIso : 0u,
      .filmIsoExponent = gen4 ? basis.filmIsoExponent : 0.0f,
      .blackLevelOut = basis.blackLevelOut,
      .blackLevelIn = basis.blackLevelIn,
      .filmBlackCode = basis.filmBlackCode,
      .filmGreyCode = basis.filmGreyCode,
      .levelBits = 15,
      .filmClipScale = gen4 ? basis.filmClipScale : 0.0f,
      .extVideoBlackLevel = 0.0f,
      .extVideoWhiteLevel = 1.0f,
      .extVideoContrast = gen4 ? basis.gen4Contrast : 1.58f,
      .extVideoShadows = gen4 ? 1.8f : 1.25f,
      .extVideoHighlights = gen4 ? 0.6f : 1.0f,
      .lowCornerBlend = gen4 ? basis.gen4CornerBlend : 0.7f,
      .highCornerBlend = gen4 ? basis.gen4CornerBlend : 0.7f,
      .defaultSaturations = gen4 ? std::span<const GammaSaturation>(kGen4Saturations)
                                 : std::span<const GammaSaturation>(kGen5Saturations),
      .satCompThreshold = 4.0f / 7.0f,
      .satCompLevel = basis.satCompLevel,
      .satCompLevelBits = 16,
      .satCompLimit = 0.71875f,
      .preBalanced = basis.preBalanced,
      .whiteBalanceAdjustable = basis.whiteBalanceAdjustable,
      .isoAdjustable = basis.isoAdjustable,
      .stages = basis.stages,
      .isoGainRows = basis.isoGainRows,
      .whiteLevel = basis.whiteLevel,
  };
}

// The white level equals that of all eight ladder stages, and satCompLevel stays below it on the
// same 16-bit scale.
constexpr SensorBasis kLadderBasis = {
    .chromaPattern = 0, .blackLevelOut = 512, .blackLevelIn = 512, .whiteLevel = 65535,
    .stages = kLadderStages, .isoGainRows = kLadderRows,
    .filmWhiteCode = 940.0f, .filmBaseIso = 800, .filmIsoExponent = 0.2f, .filmClipScale = 2.8f,
    .filmBlackCode = 95, .filmGreyCode = 420, .gen4Contrast = 1.4f, .gen4CornerBlend = 0.5f,
    .satCompLevel = 58000, .preBalanced = 0, .whiteBalanceAdjustable = 1, .isoAdjustable = 1,
};

// This sensor clips at 62105, below the 16-bit maximum, so its satCompLevel is lower than the
// ladder's as well: 55000 against 58000.
constexpr SensorBasis kDualBasis = {
    .chromaPattern = 1, .blackLevelOut = 512, .blackLevelIn = 512, .whiteLevel = 62105,
    .stages = kDualStages, .isoGainRows = kDualRows,
    .filmWhiteCode = 944.0f, .filmBaseIso = 800, .filmIsoExponent = 0.22f, .filmClipScale = 3.2f,
    .filmBlackCode = 96, .filmGreyCode = 416, .gen4Contrast = 1.4f, .gen4CornerBlend = 0.55f,
    .satCompLevel = 55000, .preBalanced = 0, .whiteBalanceAdjustable = 1, .isoAdjustable = 1,
};

// The film base ISO of 400 is also the ISO at which this archetype's digital rows have gain 1.
constexpr SensorBasis kOctaveBasis = {
    .chromaPattern = 0, .blackLevelOut = 512, .blackLevelIn = 512, .whiteLevel = 65535,
    .stages = kOctaveStages, .isoGainRows = kOctaveRows,
    .filmWhiteCode = 936.0f, .filmBaseIso = 400, .filmIsoExponent = 0.18f, .filmClipScale = 4.0f,
    .filmBlackCode = 94, .filmGreyCode = 424, .gen4Contrast = 1.4f, .gen4CornerBlend = 0.65f,
    .satCompLevel = 58000, .preBalanced = 0, .whiteBalanceAdjustable = 1, .isoAdjustable = 1,
};

// Raw data arrives balanced to the as-shot white balance, at a fixed ISO.
constexpr SensorBasis kBakedBasis = {
    .chromaPattern = 2, .blackLevelOut = 512, .blackLevelIn = 512, .whiteLevel = 44479,
    .stages = kBakedStages, .isoGainRows = kBakedRows,
    .filmWhiteCode = 940.0f, .filmBaseIso = 400, .filmIsoExponent = 0.2f, .filmClipScale = 4.0f,
    .filmBlackCode = 95, .filmGreyCode = 420, .gen4Contrast = 1.4f, .gen4CornerBlend = 0.55f,
    .satCompLevel = 40000, .preBalanced = 1, .whiteBalanceAdjustable = 0, .isoAdjustable = 0,
};

// Processed output black sits below the raw black.
constexpr SensorBasis kLowBlackBasis = {
    .chromaPattern = 3, .blackLevelOut = 80, .blackLevelIn = 512, .whiteLevel = 65535,
    .stages = kLowBlackStages, .isoGainRows = kLowBlackRows,
    .filmWhiteCode = 950.0f, .filmBaseIso = 640, .filmIsoExponent = 0.2f, .filmClipScale = 3.0f,
    .filmBlackCode = 100, .filmGreyCode = 410, .gen4Contrast = 1.3f, .gen4CornerBlend = 0.5f,
    .satCompLevel = 58000, .preBalanced = 0, .whiteBalanceAdjustable = 1, .isoAdjustable = 1,
};

// Named constants and not temporaries, because the generation tables below keep their addresses.
constexpr SensorModelData kLadderGen4 = Sensor(kLadderBasis, 4);
constexpr SensorModelData kLadderGen5 = Sensor(kLadderBasis, 5);
constexpr SensorModelData kDualGen4 = Sensor(kDualBasis, 4);
constexpr SensorModelData kDualGen5 = Sensor(kDualBasis, 5);
constexpr SensorModelData kOctaveGen4 = Sensor(kOctaveBasis, 4);
constexpr SensorModelData kOctaveGen5 = Sensor(kOctaveBasis, 5);
constexpr SensorModelData kBakedGen4 = Sensor(kBakedBasis, 4);
constexpr SensorModelData kBakedGen5 = Sensor(kBakedBasis, 5);
constexpr SensorModelData kLowBlackGen4 = Sensor(kLowBlackBasis, 4);
constexpr SensorModelData kLowBlackGen5 = Sensor(kLowBlackBasis, 5);

// ---- White-balance calibrations (illuminant A and D65) -----------------------
// Camera-to-XYZ maps balanced camera RGB, white (1, 1, 1), to D65 XYZ;
// XYZ-to-camera gives the unbalanced raw response.

constexpr WhiteBalanceCalibration kWideCalibration = {
    .kelvinLow = 2856, .kelvinHigh = 6500, .clampKelvinLow = 2856, .clampKelvinHigh = 6500,
    .xyzToCameraLow = {0.943655f, -0.234614f, -0.130649f, -0.695963f, 1.622291f, 0.035971f,
                       -0.011203f, 0.010815f, 0.651936f},
    .xyzToCameraHigh = {0.908549f, -0.211990f, -0.120784f, -0.673829f, 1.598261f, 0.038720f,
                        -0.008856f, 0.009987f, 0.650648f},
    .cameraToXyzLow = {0.617767f, 0.170285f, 0.162366f, 0.264884f, 0.689653f, 0.045463f,
                       0.006222f, -0.008514f, 1.091100f},
    .cameraToXyzHigh = {0.635427f, 0.160723f, 0.154268f, 0.267787f, 0.693646f, 0.038567f,
                        0.004539f, -0.008459f, 1.092728f},
    .gainScale = 1.0f,
};

constexpr WhiteBalanceCalibration kCompactCalibration = {
    .kelvinLow = 2856, .kelvinHigh = 6500, .clampKelvinLow = 2856, .clampKelvinHigh = 6500,
    .xyzToCameraLow = {0.947022f, -0.267109f, -0.140482f, -0.801539f, 1.732996f, 0.026451f,
                       -0.013610f, 0.003839f, 0.614522f},
    .xyzToCameraHigh = {0.907695f, -0.241286f, -0.129870f, -0.779257f, 1.708382f, 0.029607f,
                        -0.010251f, 0.002725f, 0.612613f},
    .cameraToXyzLow = {0.584758f, 0.187171f, 0.178489f, 0.270288f, 0.663605f, 0.066107f,
                       0.011262f, 0.000000f, 1.077546f},
    .cameraToXyzHigh = {0.603176f, 0.177069f, 0.170172f, 0.274977f, 0.666117f, 0.058906f,
                        0.008870f, 0.000000f, 1.079938f},
    .gainScale = 1.0f,
};

// The same row sums hold here, 0.9504, 1.0000 and 1.0888, while D65 white gives a raw response of
// about (0.60, 1, 0.78). The clamp range equals the calibrated range, as in the other two
// calibrations.
constexpr WhiteBalanceCalibration kBakedCalibration = {
    .kelvinLow = 2856, .kelvinHigh = 6500, .clampKelvinLow = 2856, .clampKelvinHigh = 6500,
    .xyzToCameraLow = {1.284597f, -0.397119f, -0.205531f, -0.888042f, 1.803782f, 0.036948f,
                       -0.024992f, -0.002023f, 0.740053f},
    .xyzToCameraHigh = {1.245251f, -0.374324f, -0.192122f, -0.862823f, 1.777109f, 0.039432f,
                        -0.020680f, -0.003447f, 0.737597f},
    .cameraToXyzLow = {0.554449f, 0.203722f, 0.192246f, 0.272569f, 0.654510f, 0.072921f,
                       0.019469f, 0.008669f, 1.060670f},
    .cameraToXyzHigh = {0.567141f, 0.199558f, 0.183719f, 0.274977f, 0.659409f, 0.065614f,
                        0.017186f, 0.008676f, 1.062945f},
    .gainScale = 1.0f,
};

// ---- Generations and variants ---------------------------------------------------

constexpr CameraGeneration kLadderGenerations[] = {{4, &kLadderGen4, &kWideCalibration},
                                                   {5, &kLadderGen5, &kWideCalibration}};
// The number in front has to match the generation the record was built with, since nothing checks
// one against the other. Both generations share one calibration, so the choice of generation does
// not change the white balance matrices.
constexpr CameraGeneration kDualGenerations[] = {{4, &kDualGen4, &kWideCalibration},
                                                 {5, &kDualGen5, &kWideCalibration}};
constexpr CameraGeneration kOctaveGenerations[] = {{4, &kOctaveGen4, &kCompactCalibration},
                                                   {5, &kOctaveGen5, &kCompactCalibration}};
// The only archetype that uses kBakedCalibration; both of its variants point at this table.
constexpr CameraGeneration kBakedGenerations[] = {{4, &kBakedGen4, &kBakedCalibration},
                                                  {5, &kBakedGen5, &kBakedCalibration}};
constexpr CameraGeneration kLowBlackGenerations[] = {{4, &kLowBlackGen4, &kCompactCalibration},
                                                     {5, &kLowBlackGen5, &kCompactCalibration}};

constexpr CameraVariant kLadderVariants[] = {{1, kLadderGenerations, 0}};
// Differs from kLadderVariants in the last value alone. Sensor records, calibration and ISO groups
// are shared, so a change to the ladder reaches these cameras too.
constexpr CameraVariant kLadderBlendVariants[] = {{1, kLadderGenerations, 1}};
constexpr CameraVariant kDualVariants[] = {{1, kDualGenerations, 0}};
constexpr CameraVariant kDualBlendVariants[] = {{1, kDualGenerations, 1}};
constexpr CameraVariant kOctaveVariants[] = {{1, kOctaveGenerations, 0}};
// The second variant's white balance can be adjusted relative to the as-shot one.
constexpr CameraVariant kBakedVariants[] = {{1, kBakedGenerations, 0}, {2, kBakedGenerations, 0}};
constexpr CameraVariant kLowBlackVariants[] = {{1, kLowBlackGenerations, 0}};

// ---- ISO tables ------------------------------------------------------------------

// digitalStep: the row's digital gain over the row-0 ISO, in sixths of a stop.
constexpr IsoEntry Iso(std::uint32_t iso, std::int32_t gainStep, std::uint64_t stage,
                       std::uint64_t row) {
  // Rows are third stops and the step counts sixths, hence twice the row: row 8 gives 16 sixths, 2
  // 2/3 stops or about 6.35, which the ladder rounds to 6.4. Gain step and stage are both passed
  // in and have to name the same analog gain.
  return {iso, gainStep, static_cast<std::int32_t>(2 * row), 0, stage, row};
}

// Gain step plus twice the row rises by 2 from entry to entry, which checks the table: ISO 1000
// has 0 + 20, ISO 1250 has 20 + 2. At 1250 the analog stage of 10.08 takes over and the row falls
// back to 1.25, 12.6 in all. From ISO 8000 on the row stays at 8 and only the analog gain grows.
constexpr IsoEntry kLadderIsos[] = {
    Iso(100, 0, 0, 0),    Iso(125, 0, 0, 1),    Iso(160, 0, 0, 2),    Iso(200, 0, 0, 3),
    Iso(250, 0, 0, 4),    Iso(320, 0, 0, 5),    Iso(400, 0, 0, 6),    Iso(500, 0, 0, 7),
    Iso(640, 0, 0, 8),    Iso(800, 0, 0, 9),    Iso(1000, 0, 0, 10),  Iso(1250, 20, 1, 1),
    Iso(1600, 20, 1, 2),  Iso(2000, 20, 1, 3),  Iso(2500, 20, 1, 4),  Iso(3200, 20, 1, 5),
    Iso(4000, 20, 1, 6),  Iso(5000, 20, 1, 7),  Iso(6400, 20, 1, 8),  Iso(8000, 22, 2, 8),
    Iso(10000, 24, 3, 8), Iso(12800, 26, 4, 8), Iso(16000, 28, 5, 8), Iso(20000, 30, 6, 8),
    Iso(25600, 32, 7, 8),
};
// The number in front of a group is an ISO that the group itself contains, here and in the tables
// below.
constexpr IsoGroup kLadderGroups[] = {{800, kLadderIsos}};

constexpr IsoEntry kDualLowIsos[] = {
    Iso(250, 0, 0, 0), Iso(320, 0, 0, 1),  Iso(400, 0, 0, 2),  Iso(500, 0, 0, 3),  Iso(640, 0, 0, 4),
    Iso(800, 0, 0, 5), Iso(1000, 0, 0, 6), Iso(1250, 0, 0, 7), Iso(1600, 0, 0, 8),
};
// ISO 1600 is in both dual groups with the same total gain: 1 * 2.0 at the end of the low group
// and 4 * 0.5 here. A search by ISO alone therefore has two matches, and the group decides which
// analog stage is used.
constexpr IsoEntry kDualHighIsos[] = {
    Iso(1600, 12, 1, 2),  Iso(2000, 12, 1, 3), Iso(2500, 12, 1, 4), Iso(3200, 12, 1, 5),
    Iso(4000, 12, 1, 6),  Iso(5000, 12, 1, 7), Iso(6400, 12, 1, 8), Iso(8000, 12, 1, 9),
    Iso(10000, 12, 1, 10), Iso(12800, 12, 1, 11),
};
constexpr IsoGroup kDualGroups[] = {{800, kDualLowIsos}, {3200, kDualHighIsos}};

// Gain steps count from the sensor's usual gain of 2 (isoStepBase 6).
constexpr IsoEntry kOctaveUnityIsos[] = {Iso(200, -6, 0, 0), Iso(250, -6, 0, 1), Iso(320, -6, 0, 2),
                                         Iso(400, -6, 0, 3)};
// Each group keeps one analog stage and moves through the rows. ISO 500 is gain 2 times row 1,
// 0.625, which makes 1.25, or 500 / 400.
constexpr IsoEntry kOctaveDoubleIsos[] = {Iso(500, 0, 1, 1),  Iso(640, 0, 1, 2),  Iso(800, 0, 1, 3),
                                          Iso(1000, 0, 1, 4), Iso(1250, 0, 1, 5), Iso(1600, 0, 1, 6)};
// Adding the base of 6 to step 6 gives 12, the gain of 4 at stage 2. ISO 2000 is then 4 * 1.25 = 5
// times ISO 400.
constexpr IsoEntry kOctaveFourfoldIsos[] = {Iso(2000, 6, 2, 4), Iso(2500, 6, 2, 5), Iso(3200, 6, 2, 6)};
// Step 12 and the base make 18, the gain of 8 at stage 3; the rows are the same three as in the
// fourfold group.
constexpr IsoEntry kOctaveEightfoldIsos[] = {Iso(4000, 12, 3, 4), Iso(5000, 12, 3, 5),
                                             Iso(6400, 12, 3, 6)};
constexpr IsoGroup kOctaveGroups[] = {{400, kOctaveUnityIsos},
                                      {800, kOctaveDoubleIsos},
                                      {3200, kOctaveFourfoldIsos},
                                      {6400, kOctaveEightfoldIsos}};

// Stage 0 throughout, so the row index is simply the entry's position.
constexpr IsoEntry kBakedIsos[] = {
    Iso(200, 0, 0, 0),   Iso(250, 0, 0, 1),   Iso(320, 0, 0, 2),   Iso(400, 0, 0, 3),
    Iso(500, 0, 0, 4),   Iso(640, 0, 0, 5),   Iso(800, 0, 0, 6),   Iso(1000, 0, 0, 7),
    Iso(1250, 0, 0, 8),  Iso(1600, 0, 0, 9),  Iso(2000, 0, 0, 10), Iso(2500, 0, 0, 11),
    Iso(3200, 0, 0, 12),
};
constexpr IsoGroup kBakedGroups[] = {{800, kBakedIsos}};

constexpr IsoEntry kLowBlackUnityIsos[] = {
    Iso(160, 0, 0, 0), Iso(200, 0, 0, 1), Iso(250, 0, 0, 2), Iso(320, 0, 0, 3),  Iso(400, 0, 0, 4),
    Iso(500, 0, 0, 5), Iso(640, 0, 0, 6), Iso(800, 0, 0, 7), Iso(1000, 0, 0, 8),
};
// The doubled analog gain lets the row fall from 8 to 6: ISO 1250 is 2 * 1.0 and ISO 2000 is 2 *
// 1.5625 = 3.125, or 2000 / 640.
constexpr IsoEntry kLowBlackDoubleIsos[] = {Iso(1250, 6, 1, 6), Iso(1600, 6, 1, 7), Iso(2000, 6, 1, 8)};
constexpr IsoGroup kLowBlackGroups[] = {{640, kLowBlackUnityIsos}, {1600, kLowBlackDoubleIsos}};

// ---- Camera records -----------------------------------------------------------------

struct Archetype {
  std::span<const CameraVariant> variants;
  std::span<const IsoGroup> groups;
  // Counts distinct ISO values, not entries: the dual groups hold 9 + 10 entries but share ISO
  // 1600, which makes 18. It is entered by hand and has to follow any change to the groups.
  std::uint64_t isoCount;
  // The gain step that the entries' own steps count from. Added to an entry's step, it gives the
  // analog gain in sixths of a stop.
  std::uint32_t isoStepBase;
};

constexpr Archetype kLadder = {kLadderVariants, kLadderGroups, 25, 0};
constexpr Archetype kLadderBlend = {kLadderBlendVariants, kLadderGroups, 25, 0};
constexpr Archetype kDual = {kDualVariants, kDualGroups, 18, 0};
constexpr Archetype kDualBlend = {kDualBlendVariants, kDualGroups, 18, 0};
// The 16 ISOs are 4 + 6 + 3 + 3 over the four groups. The base of 6 turns the first group's step
// of -6 into 0, the gain of 1.
constexpr Archetype kOctave = {kOctaveVariants, kOctaveGroups, 16, 6};
constexpr Archetype kBaked = {kBakedVariants, kBakedGroups, 13, 0};
constexpr Archetype kLowBlack = {kLowBlackVariants, kLowBlackGroups, 12, 0};

// Copies the archetype's spans, so cameras of one archetype share its tables. The initializer goes
// by position and has to follow the member order of CameraModelRecord.
constexpr CameraModelRecord Camera(std::uint32_t type, std::uint16_t listFlag,
                                   std::uint16_t defaultGeneration, std::uint64_t defaultIso,
                                   const Archetype& archetype) {
  return {type,           listFlag,        defaultGeneration,
          archetype.variants, defaultIso,  archetype.groups,
          archetype.isoCount, archetype.isoStepBase, 0};
}

// Primary and Secondary differ only in the list flag, 1 or 0, which has to agree with the array
// the record is put in.
constexpr CameraModelRecord Primary(std::uint32_t type, std::uint16_t generation,
                                    std::uint64_t defaultIso, const Archetype& archetype) {
  return Camera(type, 1, generation, defaultIso, archetype);
}
constexpr CameraModelRecord Secondary(std::uint32_t type, std::uint16_t generation,
                                      std::uint64_t defaultIso, const Archetype& archetype) {
  return Camera(type, 0, generation, defaultIso, archetype);
}

// Types run from 0 without a gap, so a record's position is its type. Every default ISO appears in
// the ISO table of the camera's archetype; a new camera's default should do so too.
constexpr CameraModelRecord kPrimaryCameras[] = {
    // The placeholder type: listed, but without variants no lookup succeeds.
    {0, 1, 3, {}, 800, {}, 0, 0, 0},
    Primary(1, 4, 800, kLadder),
    Primary(2, 4, 800, kLadder),
    Primary(3, 4, 640, kLadder),
    Primary(4, 4, 640, kLadder),
    Primary(5, 4, 400, kLadder),
    Primary(6, 4, 400, kLadder),
    Primary(7, 4, 800, kDual),
    Primary(8, 4, 800, kDual),
    Primary(9, 4, 800, kDual),
    Primary(10, 4, 1250, kDual),
    Primary(11, 4, 800, kDual),
    Primary(12, 4, 800, kDual),
    Primary(13, 4, 800, kOctave),
    Primary(14, 4, 320, kLadder),
    Primary(15, 4, 800, kLadder),
    Primary(16, 4, 800, kLadder),
    Primary(17, 4, 640, kLowBlack),
};

// Carries on at type 18, so position here is the type less 18. The default generation is 5
// throughout, though each archetype also holds a generation 4 record.
constexpr CameraModelRecord kSecondaryCameras[] = {
    Secondary(18, 5, 800, kDual),
    Secondary(19, 5, 800, kDual),
    Secondary(20, 5, 800, kLadder),
    Secondary(21, 5, 800, kDual),
    Secondary(22, 5, 1250, kDual),
    Secondary(23, 5, 800, kLadder),
    Secondary(24, 5, 800, kLadder),
    Secondary(25, 5, 800, kDual),
    Secondary(26, 5, 800, kBaked),
    Secondary(27, 5, 800, kBaked),
    Secondary(28, 5, 800, kLadder),
    Secondary(29, 5, 800, kLadder),
    Secondary(30, 5, 800, kLadderBlend),
    Secondary(31, 5, 800, kLadderBlend),
    Secondary(32, 5, 800, kDualBlend),
    Secondary(33, 5, 800, kDual),
    Secondary(34, 5, 800, kDual),
    Secondary(35, 5, 1250, kDual),
    Secondary(36, 5, 640, kLadder),
    Secondary(37, 5, 640, kLadder),
    Secondary(38, 5, 800, kDual),
    Secondary(39, 5, 800, kDual),
    Secondary(40, 5, 1250, kDual),
};

// 18 and 23 make 41 records: the placeholder and the 40 cameras. This catches a record lost or
// added, but not a repeated type or a wrong order.
static_assert(std::size(kPrimaryCameras) == 18 && std::size(kSecondaryCameras) == 23);

}  // namespace

// The table is a compile-time constant, so the reference stays valid for the whole run and can be
// used from other static initializers and from several threads without locking.
const CameraModelTable& GetCameraModelTable() noexcept {
  static constexpr CameraModelTable kTable = {kPrimaryCameras, kSecondaryCameras};
  return kTable;
}

}  // namespace kestrix
