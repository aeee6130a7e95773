#include "colour/film_curve.h"

#include <cmath>

namespace kestrix {

namespace {

constexpr int kIterations = 100;
constexpr float kToeEnd = 1.0f / 36.0f;  // x = 0.005, in units of mid grey

// One step of the conditions that stay fixed when S is rescaled: the toe
// meets the log segment with equal slope at the toe end, and grey lands on g.
void SolveToeAndGrey(FilmCurveParameters& p, float grey) {
  const float ln10 = logf(10.0f);
  p.offset = powf(10.0f, (p.slope / 36.0f + p.black - p.level) / p.scale) - kToeEnd;
  p.level = grey - p.scale * log10f(p.offset + 1.0f);
  p.slope = p.scale / ((p.offset + kToeEnd) * ln10);
}

}  // namespace

FilmCurveParameters SolveFilmCurveParameters(const FilmCurveCodes& codes, uint32_t iso) {
  const float grey = static_cast<float>(codes.greyCode) / 1024.0f;
  const float white = codes.whiteCode / 1024.0f;
  const float clipLevel = static_cast<float>(codes.baseIso) / 1600.0f * 64.0f * codes.clipScale;

  FilmCurveParameters p{};
  p.black = static_cast<float>(codes.blackCode) / 1024.0f;
  p.slope = 0.83f;
  p.level = 0.37f;
  p.scale = 0.33f;
  for (int i = 0; i < kIterations; ++i) {
    SolveToeAndGrey(p, grey);
    p.scale = (white - p.level) / log10f(p.offset + clipLevel);
  }
  p.scale = p.scale * powf(static_cast<float>(codes.baseIso) / static_cast<float>(iso), codes.isoExponent);
  for (int i = 0; i < kIterations; ++i) SolveToeAndGrey(p, grey);
  return p;
}

float EvaluateFilmCurveGen4(const FilmCurveParameters& p, float x) {
  const float u = x / 0.18f;
  const float y = x < 0.005f ? u * p.slope + p.black : p.scale * log10f(u + p.offset) + p.level;
  return (y - 0.0627451f) * 1.1643835f;
}

}  // namespace kestrix
