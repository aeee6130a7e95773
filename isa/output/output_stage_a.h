#pragma once
// Table-A row bodies: eight pixels of one output row of a coding-mode-0
// frame, from plane samples at full resolution to finished pixels in one
// resource format. One template, OutputStageA<Lanes, Column, Key>, gives all
// 144 members: Key is a subset of the row-kernel flags HighlightRecovery (1),
// Curve (2), Lut3D (8) and SatComp (16); Column is the resource format's
// column (isa/output/output_formats.h).
//
// Steps: colour difference to red, green, blue (clamped to 0..4095), input
// curve, white balance (or highlight recovery with bit 1), colour matrix,
// saturation compression (bit 16); then either the direct path (keys without
// 2 and 8: the format's output-table writer) or the LUT path: the output
// table read as 32768 floats (nearest entry for the integer formats, linear
// for the float formats), the saturation step and range expansion (bit 2),
// the post 3D LUT (bit 8), and a normalised store.
//
// A body writes exactly its eight pixels (eight samples in each of three
// planes for the planar formats, planeSize elements apart) and reads eight
// samples of each input plane. Lut3D bodies read only inside the N x N x N
// lattice, for every N >= 1.
//
// Kernels see only these declarations; output_stage_a_*_{scalar,sse41}.cpp
// instantiate every member for scalar::Lanes and for the vector lane sets.
#include <cstdint>
#include <string>

#include "isa/lane_sets.h"
#include "isa/output/output_formats.h"
#include "isa/output/output_params.h"

namespace kestrix {

struct FrameProcessingConstants;

// Built by the row kernel once per call; every pointer stays valid and
// unchanged until the kernel returns. The three table views hold the same
// address (the record's output table).
struct OutputStageAContext {
  const CurveParams* inputCurve;
  const HighlightRecoveryParams* highlightParams;
  const WhiteBalanceParams* whiteBalance;
  const MatrixParams* colourMatrix;
  const MatrixParams* satCompMatrix;
  const SatCompParams* satCompParams;
  const Float4* blackLevelOut;
  const Float4* outputScale;
  const float* const* outputTableF32;
  const FrameProcessingConstants* constants;  // read for desaturation (Curve bodies)
  const float* const* lut3d;                  // the lattice: N * N * N entries of three floats
  const std::uint32_t* lut3dSize;             // N
  const Float4* lut3dMaxIndex;                // float(N) - 1
  const std::uint32_t* planeSize;             // elements from one plane to the next (planar formats)
  const std::uint8_t* const* outputTableU8;
  const std::uint16_t* const* outputTableU16;
};
static_assert(sizeof(OutputStageAContext) == 16 * sizeof(void*));

// The body keys' flag bits.
inline constexpr int kBodyKeyHighlightRecovery = 1;
inline constexpr int kBodyKeyCurve = 2;
inline constexpr int kBodyKeyLut3D = 8;
inline constexpr int kBodyKeySatComp = 16;
inline constexpr int kBodyKeyMask = 27;
inline constexpr int kOutputStageAKeyCount = 16;

// Keys as dense indices 0..15 (bits HR, Curve, Lut3D, SatComp) and back.
constexpr int OutputStageAKeyIndex(int key) { return (key & 3) | ((key & 24) >> 1); }
constexpr int OutputStageAKeyOfIndex(int index) { return (index & 3) | ((index & 12) << 1); }

using OutputStageABody = void (*)(const OutputStageAContext* context, std::uint8_t* out,
                                  const std::uint16_t* plane0, const std::int16_t* diffA,
                                  const std::int16_t* diffB);

template <class Lanes, int Column, int Key>
void OutputStageA(const OutputStageAContext* context, std::uint8_t* out, const std::uint16_t* plane0,
                  const std::int16_t* diffA, const std::int16_t* diffB);

// [key index][column] -> the body of that key and format.
#define KX_DECLARE_OUTPUT_STAGE_A_TABLE \
  extern const OutputStageABody OutputStageATable[kOutputStageAKeyCount][kOutputColumnCount];
KX_DECLARE_FOR_EACH_LANE_SET(KX_DECLARE_OUTPUT_STAGE_A_TABLE)
#undef KX_DECLARE_OUTPUT_STAGE_A_TABLE

// "OutputStageA_<Format>[_HR][_Curve][_Lut3D][_SatComp]".
inline std::string OutputStageAName(int key, int column) {
  std::string name = "OutputStageA_";
  name += kOutputColumnNames[column];
  if (key & kBodyKeyHighlightRecovery) name += "_HR";
  if (key & kBodyKeyCurve) name += "_Curve";
  if (key & kBodyKeyLut3D) name += "_Lut3D";
  if (key & kBodyKeySatComp) name += "_SatComp";
  return name;
}

}  // namespace kestrix
