#pragma once
// The generation-4 film curve: a line through black that meets a log segment
// with equal slope at a 36th of mid grey (x = 0.005), with grey and the clip level
// pinned to the camera's codes. Its five parameters come from a fixed-point
// iteration over the sensor's film codes.
#include <cstdint>

namespace kestrix {

struct FilmCurveCodes {
  uint32_t blackCode;  // in 1024ths
  uint32_t greyCode;   // in 1024ths
  float whiteCode;     // in 1024ths
  uint32_t baseIso;
  float clipScale;
  float isoExponent;
};

struct FilmCurveParameters {
  float black;   // b: output at zero
  float slope;   // k: slope of the linear toe, per unit of x / 0.18
  float scale;   // S: log-segment gain
  float offset;  // c: log-segment input offset
  float level;   // O: log-segment output offset
};

FilmCurveParameters SolveFilmCurveParameters(const FilmCurveCodes& codes, uint32_t iso);

// The film black code of the video-black curve variants.
inline constexpr uint32_t kVideoBlackFilmCode = 64;

float EvaluateFilmCurveGen4(const FilmCurveParameters& p, float x);

}  // namespace kestrix
