#pragma once
// The decode request of one frame and the key of its colour processing.
// Both records are read by offset outside this library (the manual decoder
// flows hand the host a FrameState buffer), so their layouts are fixed.
#include <cstddef>
#include <cstdint>

#include "movie/frame_header.h"

namespace kestrix {

// Processing settings that select one ColourSetup. Floats are compared by
// their bits wherever two keys are compared.
struct ColourSetupKey {
  uint32_t cameraType;
  uint32_t cameraVariant;  // variantId of the clip's camera variant, counted from 1
  uint32_t whiteBalanceKelvin;
  uint16_t highlightRecovery;
  int16_t whiteBalanceTint;
  uint32_t gamut;
  uint32_t gamma;
  float exposure;  // stops
  uint16_t colorScienceGen;
  int16_t asShotTint;
  uint32_t asShotKelvin;
  uint32_t iso;
  float analogGain;
  float toneCurveContrast;
  float toneCurveSaturation;
  float toneCurveMidpoint;
  float toneCurveHighlights;
  float toneCurveShadows;
  float toneCurveBlackLevel;
  float toneCurveWhiteLevel;
  uint16_t toneCurveVideoBlackLevel;
  uint8_t reserved[2];
  int32_t gamutCompressionEnable;  // 1 on, 0 off, -1 decided by the generation
};

static_assert(sizeof(ColourSetupKey) == 80);
static_assert(offsetof(ColourSetupKey, cameraType) == 0);
static_assert(offsetof(ColourSetupKey, cameraVariant) == 4);
static_assert(offsetof(ColourSetupKey, whiteBalanceKelvin) == 8);
static_assert(offsetof(ColourSetupKey, highlightRecovery) == 12);
static_assert(offsetof(ColourSetupKey, whiteBalanceTint) == 14);
static_assert(offsetof(ColourSetupKey, gamut) == 16);
static_assert(offsetof(ColourSetupKey, gamma) == 20);
static_assert(offsetof(ColourSetupKey, exposure) == 24);
static_assert(offsetof(ColourSetupKey, colorScienceGen) == 28);
static_assert(offsetof(ColourSetupKey, asShotTint) == 30);
static_assert(offsetof(ColourSetupKey, asShotKelvin) == 32);
static_assert(offsetof(ColourSetupKey, iso) == 36);
static_assert(offsetof(ColourSetupKey, analogGain) == 40);
static_assert(offsetof(ColourSetupKey, toneCurveContrast) == 44);
static_assert(offsetof(ColourSetupKey, toneCurveSaturation) == 48);
static_assert(offsetof(ColourSetupKey, toneCurveMidpoint) == 52);
static_assert(offsetof(ColourSetupKey, toneCurveHighlights) == 56);
static_assert(offsetof(ColourSetupKey, toneCurveShadows) == 60);
static_assert(offsetof(ColourSetupKey, toneCurveBlackLevel) == 64);
static_assert(offsetof(ColourSetupKey, toneCurveWhiteLevel) == 68);
static_assert(offsetof(ColourSetupKey, toneCurveVideoBlackLevel) == 72);
static_assert(offsetof(ColourSetupKey, reserved) == 74);
static_assert(offsetof(ColourSetupKey, gamutCompressionEnable) == 76);

// One past the last camera type: names no camera.
inline constexpr uint32_t kPlaceholderCameraType = 41;

// The key of a newly made request and of an empty cache slot.
constexpr ColourSetupKey PlaceholderColourSetupKey() {
  ColourSetupKey key{};
  key.cameraType = kPlaceholderCameraType;
  key.cameraVariant = 1;
  key.colorScienceGen = 4;
  key.analogGain = 1.0f;
  key.gamutCompressionEnable = -1;
  return key;
}

inline constexpr uint64_t FrameStateTag = 0x05000000851AA797ull;

struct FrameState {
  uint64_t tag;  // FrameStateTag
  FrameHeader header;  // the frame's validated, native-order header
  uint32_t bitstreamSizeBytes;
  uint32_t decodedSizeBytes;
  uint32_t processedSizeBytes;
  uint32_t processedWidth;
  uint32_t processedHeight;
  uint32_t post3DLutSizeBytes;
  uint32_t post3DLutSize;
  ColourSetupKey colourSetupKey;
  uint32_t resourceFormat;  // FourCC
  uint32_t scaleIndex;      // 0 full .. 3 eighth
  uint32_t flip;
  uint8_t allowedJobFlags;
  uint8_t reserved0[3];
  uint32_t cropRect[4];  // x, y, width, height
  uint8_t reserved1[4];
};

static_assert(sizeof(FrameState) == 4760);
static_assert(offsetof(FrameState, tag) == 0);
static_assert(offsetof(FrameState, header) == 8);
static_assert(offsetof(FrameState, bitstreamSizeBytes) == 4616);
static_assert(offsetof(FrameState, decodedSizeBytes) == 4620);
static_assert(offsetof(FrameState, processedSizeBytes) == 4624);
static_assert(offsetof(FrameState, processedWidth) == 4628);
static_assert(offsetof(FrameState, processedHeight) == 4632);
static_assert(offsetof(FrameState, post3DLutSizeBytes) == 4636);
static_assert(offsetof(FrameState, post3DLutSize) == 4640);
static_assert(offsetof(FrameState, colourSetupKey) == 4644);
static_assert(offsetof(FrameState, resourceFormat) == 4724);
static_assert(offsetof(FrameState, scaleIndex) == 4728);
static_assert(offsetof(FrameState, flip) == 4732);
static_assert(offsetof(FrameState, allowedJobFlags) == 4736);
static_assert(offsetof(FrameState, reserved0) == 4737);
static_assert(offsetof(FrameState, cropRect) == 4740);
static_assert(offsetof(FrameState, reserved1) == 4756);

}  // namespace kestrix
