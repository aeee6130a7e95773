#pragma once
// The per-frame noise amplitudes that the tile decoders' noise fill reads.
#include <cstdint>

namespace kestrix {

inline constexpr int kNoiseAmplitudeRows = 12;
// Row 5 belongs to the job state's owner: it is cleared when the state is
// created and never written here.
inline constexpr int kUnwrittenNoiseRow = 5;

// Amplitude a (plane 0) and b (difference planes) of the header's noise
// levels, both 0 when noise is off: truncations toward zero of
// (level / 256) x 86.05042 and x 172.10085 in single precision.
struct NoiseAmplitudes {
  int16_t plane0;
  int16_t diff;
};
NoiseAmplitudes NoiseAmplitudesOf(uint16_t lumaNoiseLevel, uint16_t chromaNoiseLevel, bool noiseEnabled);

// Writes every row but row 5 from a and b; 2a is formed in 16 bits and wraps.
void FillNoiseAmplitudeRows(int16_t rows[kNoiseAmplitudeRows][8], NoiseAmplitudes amplitudes);

}  // namespace kestrix
