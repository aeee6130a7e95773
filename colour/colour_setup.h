/*
 * Lays out one flat record of 262320 bytes: sensor levels, white-balance gains, two colour
 * matrices and two 32768-entry tables. BuildColourSetup fills it in place, and BuildGammaLut adds
 * curveLut last because it reads saturation. The assertions turn a moved or resized field into a
 * compile error.
 */
#pragma once
// Everything the pixel pipeline needs for one combination of processing
// settings. Pipeline plug-ins read the record in place, so every field keeps
// its byte offset.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrix {

inline constexpr size_t kCurveLutSize = 32768;

struct ColourSetup {
  uint32_t chromaPattern;
  float blackModelLinear[2];     // slope, offset
  float blackModelQuadratic[3];  // a, b, c
  float blackModelReference;
  // The quadratic black model evaluated at blackModelReference: a * r * r + b * r + c.
  float blackAtReference;
  float stageWhiteLevel;
  uint32_t inputBlackLevel;   // 16-bit scale
  uint32_t outputBlackLevel;  // 16-bit scale
  uint32_t whiteLevel;
  float whiteBalanceGains[3];  // red, green, blue
  float satCompThreshold;
  // Three times the sensor's level after rescaling to 16 bits.
  float satCompRange;
  float satCompLimit;
  float satCompOffset;
  int32_t stageCode;
  uint32_t requestedGamut;  // the key's gamut, before any substitution
  std::array<float, 9> colourMatrix;
  // Equal to colourMatrix when gamutCompression is 0.
  std::array<float, 9> compressedColourMatrix;
  float curveLut[kCurveLutSize];
  float saturation;
  // 0.5 / code step: 0.5 normally, 0.0625 with highlight recovery. curveIndexShift states the same
  // division as a right shift, 1 or 4, so the two must change together.
  float curveIndexScale;
  uint32_t curveIndexShift;
  // BuildColourSetup leaves this array alone, so its zeros come from the zero-filled storage the
  // cache supplies.
  float reservedLut[kCurveLutSize];  // never written: all zero
  uint16_t generation;
  uint8_t gamutCompression;
  uint8_t highlightRecovery;
  uint8_t chromaBlend;
  // Names the tail bytes so that the builder can clear them; 262317 + 3 gives the full size.
  uint8_t padding[3];
};

static_assert(sizeof(ColourSetup) == 262320);
static_assert(alignof(ColourSetup) == 4);
static_assert(offsetof(ColourSetup, chromaPattern) == 0);
static_assert(offsetof(ColourSetup, blackModelLinear) == 4);
static_assert(offsetof(ColourSetup, blackModelQuadratic) == 12);
static_assert(offsetof(ColourSetup, blackModelReference) == 24);
static_assert(offsetof(ColourSetup, blackAtReference) == 28);
static_assert(offsetof(ColourSetup, stageWhiteLevel) == 32);
static_assert(offsetof(ColourSetup, inputBlackLevel) == 36);
static_assert(offsetof(ColourSetup, outputBlackLevel) == 40);
static_assert(offsetof(ColourSetup, whiteLevel) == 44);
static_assert(offsetof(ColourSetup, whiteBalanceGains) == 48);
static_assert(offsetof(ColourSetup, satCompThreshold) == 60);
static_assert(offsetof(ColourSetup, satCompRange) == 64);
static_assert(offsetof(ColourSetup, satCompLimit) == 68);
static_assert(offsetof(ColourSetup, satCompOffset) == 72);
static_assert(offsetof(ColourSetup, stageCode) == 76);
static_assert(offsetof(ColourSetup, requestedGamut) == 80);
static_assert(offsetof(ColourSetup, colourMatrix) == 84);
static_assert(offsetof(ColourSetup, compressedColourMatrix) == 120);
// Each table takes 4 * 32768 = 131072 bytes, so the next field starts at 156 + 131072 = 131228.
static_assert(offsetof(ColourSetup, curveLut) == 156);
static_assert(offsetof(ColourSetup, saturation) == 131228);
static_assert(offsetof(ColourSetup, curveIndexScale) == 131232);
static_assert(offsetof(ColourSetup, curveIndexShift) == 131236);
static_assert(offsetof(ColourSetup, reservedLut) == 131240);
static_assert(offsetof(ColourSetup, generation) == 262312);
static_assert(offsetof(ColourSetup, gamutCompression) == 262314);
static_assert(offsetof(ColourSetup, highlightRecovery) == 262315);
static_assert(offsetof(ColourSetup, chromaBlend) == 262316);
static_assert(offsetof(ColourSetup, padding) == 262317);

}  // namespace kestrix
