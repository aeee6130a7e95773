/*
 * Builds the curve table by passing one array through successive in-place steps: a linear ramp,
 * ISO normalisation, then the curve of the key's gamma. Each step reads what the previous one
 * left, so their order is fixed. The film curve has two forms, chosen by sensor generation, and
 * also serves as the base for the two gammas that add a tone curve. GetDefaultToneCurve reports
 * sensor defaults to hosts without touching a table.
 */
#include "colour/gamma_lut.h"

#include <cmath>

#include "colour/camera_model.h"
#include "colour/film_curve.h"
#include "colour/transfer_functions.h"

namespace kestrix {

namespace {

// The curve receives only the current value, not its index, so anything that depends on the raw
// code belongs in BuildRamp.
template <typename Curve>
void ApplyToAll(float* lut, Curve curve) {
  for (size_t i = 0; i < kCurveLutSize; ++i) lut[i] = curve(lut[i]);
}

FilmCurveCodes FilmCodesOf(const SensorModelData& s) {
  // Initialised by position, so this list must follow the member order of FilmCurveCodes.
  return {s.filmBlackCode, s.filmGreyCode, s.filmWhiteCode, s.filmBaseIso, s.filmClipScale, s.filmIsoExponent};
}

void ApplyFilmCurveGen5(float* lut, uint32_t blackCode) {
  // Generation 5 takes just this yes or no from the codes; a sensor whose own black code is 64
  // selects video black too.
  const bool videoBlack = blackCode == kVideoBlackFilmCode;
  ApplyToAll(lut, [videoBlack](float x) { return transfer::FilmGen5(x, videoBlack); });
}

void ApplyFilmCurveGen4(float* lut, const FilmCurveCodes& codes, uint32_t iso) {
  // Solved once per table, as the solver runs 200 iterations. Capturing p by reference works
  // because the pass ends before this function returns.
  const FilmCurveParameters p = SolveFilmCurveParameters(codes, iso);
  ApplyToAll(lut, [&p](float x) { return EvaluateFilmCurveGen4(p, x); });
}

void ApplyFilmCurve(float* lut, const SensorModelData& sensor, const FilmCurveCodes& codes, uint32_t rowIso) {
  if (sensor.generation >= 5) {
    ApplyFilmCurveGen5(lut, codes.blackCode);
  } else {
    ApplyFilmCurveGen4(lut, codes, rowIso);
  }
}

// Gammas 2 and 3 start from the film curve, on video black where asked.
void ApplyFilmBaseCurve(float* lut, const SensorModelData& sensor, bool videoBlack, uint32_t rowIso) {
  FilmCurveCodes codes = FilmCodesOf(sensor);
  // Only black moves; the grey and white codes stay the sensor's. For generation 4, 64 / 1024 =
  // 0.0625 puts zero input within about 0.0003 of zero output.
  if (videoBlack) codes.blackCode = kVideoBlackFilmCode;
  ApplyFilmCurve(lut, sensor, codes, rowIso);
}

// The key supplies the adjustable controls and the sensor the corner blends. Custom saturation is
// not among them: it arrives through setup.saturation.
ToneCurveControls CustomControls(const SensorModelData& sensor, const ColourSetupKey& key) {
  return {key.toneCurveBlackLevel,  key.toneCurveWhiteLevel, kToneCurvePivot,
          key.toneCurveMidpoint,    key.toneCurveContrast,   key.toneCurveShadows,
          key.toneCurveHighlights,  sensor.lowCornerBlend,   sensor.highCornerBlend};
}

// Compresses to the (16..235)/255 range unless the saturation is exactly 1.
void ApplyVideoRange(float* lut, float saturation) {
  if (saturation == 1.0f) return;
  // Maps 0 to 0.0627451 and 1 to about 0.9215686.
  ApplyToAll(lut, [](float v) { return v * 0.85882354f + 0.0627451f; });
}

// Puts grey of the sensor's first ISO row at 0.18 and scales other rows in proportion.
bool ApplyIsoNormalisation(float* lut, const SensorModelData& sensor, uint32_t rowIso) {
  // Guards the read of row 0 below.
  if (sensor.isoGainRows.empty()) return false;
  const IsoGainRow& first = sensor.isoGainRows[0];
  const float isoRatio = static_cast<float>(rowIso) / static_cast<float>(first.iso);
  const float greyAboveBlack = first.greyLevel - static_cast<float>(sensor.blackLevelOut);
  // With black 512, first-row grey 912 and no exposure change, code 912 enters as 400 and leaves
  // as 0.18. A row of twice the first ISO gives 0.36 for the same code.
  ApplyToAll(lut, [=](float v) { return v * isoRatio * 0.18f / greyAboveBlack; });
  return true;
}

void BuildRamp(float* lut, uint32_t codeStep, uint32_t black, float exposure) {
  // Exposure counts in stops: +1 doubles every entry, -1 halves it.
  const float gain = powf(2.0f, exposure);
  const float b = static_cast<float>(black);
  // Black is subtracted before the gain, so it stays at zero for any exposure. Codes below black
  // stay negative: entry 0 with black 512 holds -512 at exposure 0.
  for (uint32_t i = 0; i < kCurveLutSize; ++i) lut[i] = (static_cast<float>(i * codeStep) - b) * gain;
}

}  // namespace

ToneCurveControls ExtendedVideoControls(const SensorModelData& sensor) {
  return {sensor.extVideoBlackLevel, sensor.extVideoWhiteLevel, kToneCurvePivot,
          kExtendedVideoMidpoint,    sensor.extVideoContrast,   sensor.extVideoShadows,
          sensor.extVideoHighlights, sensor.lowCornerBlend,     sensor.highCornerBlend};
}

bool BuildGammaLut(ColourSetup& setup, const SensorModelData& sensor, const ColourSetupKey& key,
                   uint32_t codeStep, uint32_t rowIso) {
  // The switch below has no default, so a higher value would otherwise pass as a bare ramp with
  // video range applied.
  if (key.gamma > kGammaLogC4) return false;
  float* lut = setup.curveLut;
  // ApplyIsoNormalisation subtracts the same blackLevelOut from its grey level; the two must agree
  // for grey to land on 0.18.
  BuildRamp(lut, codeStep, sensor.blackLevelOut, key.exposure);
  if (!ApplyIsoNormalisation(lut, sensor, rowIso)) return false;

  const bool gen5 = sensor.generation >= 5;
  // Cases that break go on to the video-range step; those that return keep their curve as it is.
  switch (key.gamma) {
    case kGammaFilm:
      ApplyFilmCurve(lut, sensor, FilmCodesOf(sensor), rowIso);
      return true;
    case kGammaVideo:
      if (gen5) {
        ApplyToAll(lut, transfer::VideoGen5);
      } else {
        ApplyToAll(lut, transfer::VideoGen4);
      }
      break;
    case kGammaExtendedVideo:
      // Video black applies below generation 5, matching the flag GetDefaultToneCurve reports for
      // this gamma.
      ApplyFilmBaseCurve(lut, sensor, !gen5, rowIso);
      ApplyToneCurve(lut, kCurveLutSize, ExtendedVideoControls(sensor));
      break;
    case kGammaCustom:
      ApplyFilmBaseCurve(lut, sensor, key.toneCurveVideoBlackLevel != 0, rowIso);
      ApplyToneCurve(lut, kCurveLutSize, CustomControls(sensor, key));
      break;
    case kGammaLinear:
      // Keeps the normalised ramp, including values below 0 and above 1.
      return true;
    case kGammaHybridLogGamma:
      ApplyToAll(lut, transfer::HybridLogGamma);
      return true;
    case kGammaPq:
      ApplyToAll(lut, transfer::Pq);
      return true;
    case kGammaRec709:
      ApplyToAll(lut, transfer::Rec709);
      return true;
    case kGammaAcesCct:
      ApplyToAll(lut, transfer::AcesCct);
      return true;
    case kGammaVLog:
      ApplyToAll(lut, transfer::VLog);
      return true;
    case kGammaCanonLog2:
      ApplyToAll(lut, transfer::CanonLog2);
      return true;
    case kGammaLogC3:
      ApplyToAll(lut, transfer::LogC3);
      return true;
    case kGammaNLog:
      ApplyToAll(lut, transfer::NLog);
      return true;
    case kGammaMontrelIntermediate:
      ApplyToAll(lut, transfer::MontrelIntermediate);
      return true;
    case kGammaLLog:
      ApplyToAll(lut, transfer::LLog);
      return true;
    case kGammaLogC4:
      ApplyToAll(lut, transfer::LogC4);
      return true;
  }
  ApplyVideoRange(lut, setup.saturation);
  return true;
}

bool GetDefaultToneCurve(ToneCurveParameters& out, uint32_t gamma, uint32_t cameraType,
                         uint16_t generation, const ToneCurveParameters& custom) {
  switch (gamma) {
    case kGammaFilm:
      // Neutral values, in the same field order as the Extended Video case. BuildGammaLut applies
      // no tone curve to the film gamma.
      out = {1.0f, 1.0f, kToneCurvePivot, 1.0f, 1.0f, 0.0f, 1.0f, 0};
      return true;
    case kGammaExtendedVideo: {
      const CameraModel model = LookupCameraModel(cameraType, 1, generation);
      if (!model.IsValid()) return false;
      const SensorModelData& sensor = *model.Sensor();
      const std::optional<float> saturation = sensor.FindDefaultSaturation(kGammaExtendedVideo);
      // Stricter than BuildColourSetup, which falls back to a saturation of 1.
      if (!saturation) return false;
      out = {sensor.extVideoContrast,   *saturation,
             kExtendedVideoMidpoint,    sensor.extVideoHighlights,
             sensor.extVideoShadows,    sensor.extVideoBlackLevel,
             sensor.extVideoWhiteLevel, static_cast<uint16_t>(generation < 5 ? 1 : 0)};
      return true;
    }
    case kGammaCustom:
      out = custom;
      return true;
    default:
      return false;
  }
}

// A setting of 1 forces compression on and -1 leaves it to the generation; any other value, 0
// included, turns it off.
bool ResolveGamutCompressionEnable(int32_t setting, uint16_t generation) {
  return setting == 1 || (setting == -1 && generation >= 5);
}

}  // namespace kestrix
