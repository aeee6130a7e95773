#pragma once
// Output transfer functions of the curve table, one scene-linear value at a
// time (0.18 = mid grey). Every function is defined for all finite inputs,
// negative ones included, and keeps its logarithm arguments positive.
#include <cmath>

#include "colour/transfer_constants.h"

namespace kestrix::transfer {

inline float Rec709(float x) {
  if (x < 0.018f) return 4.5f * x;
  return 1.099f * powf(x, 0.45f) - 0.099f;
}

// The camera's own video curve before generation 5: Rec.709 with a log shoulder.
inline float VideoGen4(float x) {
  if (x < 0.018f) return 4.5f * x;
  if (x < 0.72f) return 1.099f * powf(x, 0.45f) - 0.099f;
  const TransferConstants& c = GetTransferConstants();
  return c.videoShoulderSlope * logf(x - 0.52331275f) + c.videoShoulderOffset;
}

inline float VideoGen5(float x) {
  if (x < 0.018f) return 4.5f * x;
  if (x < 0.12727922f) return 1.099f * powf(x, 0.45f) - 0.099f;
  if (x < 1.44f) return 0.195592f * logf(x) + 0.73883677f;
  if (x < 11.52f) {
    const float l = logf(x);
    return 0.008849969f * (l * l * l) - 0.08055327f * (l * l) + 0.25080818f * l + 0.7289842f;
  }
  return 0.0026768667f * logf(x - 9.54922f) + 0.9881839f;
}

inline float HybridLogGamma(float x) {
  const float e = x * 0.083333336f;
  if (e < 0.0f) return -sqrtf(-3.0f * e);
  if (e < 0.083333336f) return sqrtf(3.0f * e);
  return 0.17883277f * logf(12.0f * e - 0.28466892f) + 0.5599107f;
}

// Scene light through the broadcast OOTF onto a 100-nit display, then ST 2084.
inline float Pq(float x) {
  const TransferConstants& c = GetTransferConstants();
  const float e = x * c.pqInputScale;
  const float v = e > c.ootfThreshold ? 1.099f * powf(e * c.ootfScale, 0.45f) - 0.099f
                                      : e * c.ootfLinearSlope;
  const float magnitude = powf(fabsf(v), 2.4f);
  const float luminance = (v < 0.0f ? -magnitude : magnitude) / 100.0f;
  return fminf(c.pqLimit, EncodePq(luminance));
}

inline float AcesCct(float x) {
  if (x <= 0.0078125f) return 10.540237f * x + 0.072905533f;
  return (log2f(x) + 9.72f) / 17.52f;
}

inline float VLog(float x) {
  if (x < 0.01f) return 5.6f * x + 0.125f;
  return 0.241514f * log10f(x + 0.00873f) + 0.598206f;
}

inline float CanonLog2(float x) {
  if (x < 0.0f) return 0.092864126f - 0.24136077f * log10f(1.0f - 87.09937f * x);
  return 0.24136077f * log10f(87.09937f * x + 1.0f) + 0.092864126f;
}

inline float LogC3(float x) {
  if (x > 0.010591f) return 0.24719f * log10f(5.555556f * x + 0.052272f) + 0.385537f;
  return 5.367655f * x + 0.092809f;
}

inline float NLog(float x) {
  if (x < 0.328f) return 650.0f * cbrtf(x + 0.0075f) / 1023.0f;
  return (150.0f * logf(x) + 619.0f) / 1023.0f;
}

inline float MontrelIntermediate(float x) {
  if (x > 0.00262409f) return (log2f(x + 0.0075f) + 7.0f) * 0.07329248f;
  return 10.444268f * x;
}

inline float LLog(float x) {
  if (x <= 0.006f) return 8.0f * x + 0.09f;
  return 0.27f * log10f(1.3f * x + 0.0115f) + 0.6f;
}

inline float LogC4(float x) {
  const TransferConstants& c = GetTransferConstants();
  if (x >= c.logC4T) return (log2f(c.logC4A * x + 64.0f) - 6.0f) / 14.0f * 0.9071359f + 0.092864126f;
  return (x - c.logC4T) / c.logC4S;
}

// The generation-5 film curve; `videoBlack` selects the variant whose black
// sits at code 64 of 1024.
inline float FilmGen5(float x, bool videoBlack) {
  if (videoBlack) {
    if (x < 0.005f) return 15.992304f * x;
    return 0.08658999f * logf(x + 0.00041447912f) + 0.5318469f;
  }
  if (x < 0.005f) return 8.283606f * x + 0.09246575f;
  return 0.08692876f * logf(x + 0.0054940726f) + 0.5300133f;
}

}  // namespace kestrix::transfer
