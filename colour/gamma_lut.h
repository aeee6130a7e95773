#pragma once
// The curve table of a colour set-up and the tone-curve defaults offered to hosts.
#include <cstdint>

#include "api/frame_state.h"
#include "colour/camera_records.h"
#include "colour/colour_setup.h"
#include "colour/tone_curve.h"

namespace kestrix {

enum Gamma : uint32_t {
  kGammaFilm = 0,
  kGammaVideo = 1,
  kGammaExtendedVideo = 2,
  kGammaCustom = 3,
  kGammaLinear = 4,
  kGammaHybridLogGamma = 5,
  kGammaPq = 6,
  kGammaRec709 = 7,
  kGammaAcesCct = 8,
  kGammaVLog = 9,
  kGammaCanonLog2 = 10,
  kGammaLogC3 = 11,
  kGammaNLog = 12,
  kGammaMontrelIntermediate = 13,
  kGammaLLog = 14,
  kGammaLogC4 = 15,
};

// Fills `setup.curveLut`: the black-removing, exposed ramp over raw codes in
// steps of `codeStep` (1, or 8 with highlight recovery), normalised so that
// grey of `rowIso` lands at 0.18, then the key's output gamma. Reads
// `setup.saturation`. False for a gamma above 15.
bool BuildGammaLut(ColourSetup& setup, const SensorModelData& sensor, const ColourSetupKey& key,
                   uint32_t codeStep, uint32_t rowIso);

// The default tone-curve values of a gamma for a camera; the custom gamma
// answers `custom` unchanged. False for gammas without a tone curve, an
// unknown camera, or no default saturation for Extended Video.
bool GetDefaultToneCurve(ToneCurveParameters& out, uint32_t gamma, uint32_t cameraType,
                         uint16_t generation, const ToneCurveParameters& custom);

// The controls of the Extended Video curve of a sensor.
ToneCurveControls ExtendedVideoControls(const SensorModelData& sensor);

bool ResolveGamutCompressionEnable(int32_t setting, uint16_t generation);

}  // namespace kestrix
