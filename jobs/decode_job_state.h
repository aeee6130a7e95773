#pragma once
// The record of one accepted decode submission. The tile kernels (this
// library's and the AVX/AVX2 services libraries') and the frame pass read it
// by offset, so its layout is fixed. The kernels' names for the same bytes
// are given in the comments where they differ.
#include <cstddef>
#include <cstdint>

#include "movie/frame_header.h"

namespace kestrix {

class Job;
struct ProcessParameterSlot;

inline constexpr uint32_t kDecodeJobStateSize = 4416;
// Row 5 of the noise-fill constants (bytes 3536-3551) is zeroed when the
// state is created; the services leave it alone.
inline constexpr uint32_t kClearedNoiseRow = 5;

struct alignas(32) DecodeJobState {
  DequantTable dequant;            // qLuma / qChroma: filled by the services
  int16_t noiseFill[12][8];        // noiseAmplitude: filled by the services but row 5
  uint8_t reserved3648[352];
  ProcessParameterSlot* parameterSlot;  // null without row conversion
  Job* job;                        // passed back when the part is done
  uint64_t noiseSeed[2];           // the header's noiseSeed words
  uint32_t outputRect[4];          // x, y, width, height at the decode scale
  uint32_t resourceFormat;
  uint32_t padding4052;
  const FrameHeader* header;
  const uint8_t* bitstream;
  uint8_t* output;
  uint16_t* plane0;
  int16_t* planeA;
  int16_t* planeB;
  uint8_t* deblockData;            // side information, or null
  const float* lut3d;              // N^3 entries of three floats, or null
  DeblockWeightPair deblockWeights[4];  // the header's bytes 20-27
  uint16_t plane0Width;            // also the plane-0 row stride in samples
  uint16_t plane0Height;
  uint16_t diffWidth;              // also the difference planes' row stride
  uint16_t diffHeight;
  uint8_t lut3dSize;
  uint8_t substreamCount;          // the header's byte 4590
  uint16_t tileColumnWidths[32];   // full-resolution pixels
  uint16_t tileRowHeights[32];
  uint16_t tileColumnX[32];
  uint16_t tileRowY[32];
  uint16_t zero4394;
  uint8_t tileColumns;
  uint8_t tileRows;
  uint8_t jobFlags;
  uint8_t padding4399;
  uint32_t scaleIndex;
  uint32_t bitstreamSize;          // bytes of the bitstream buffer, for the tile contexts
  uint8_t reserved4408[8];
};

static_assert(sizeof(DecodeJobState) == kDecodeJobStateSize);
static_assert(alignof(DecodeJobState) == 32);
static_assert(offsetof(DecodeJobState, dequant) == 0);
static_assert(offsetof(DecodeJobState, noiseFill) == 3456);
static_assert(offsetof(DecodeJobState, noiseFill) + kClearedNoiseRow * 16 == 3536);
static_assert(offsetof(DecodeJobState, reserved3648) == 3648);
static_assert(offsetof(DecodeJobState, parameterSlot) == 4000);
static_assert(offsetof(DecodeJobState, job) == 4008);
static_assert(offsetof(DecodeJobState, noiseSeed) == 4016);
static_assert(offsetof(DecodeJobState, outputRect) == 4032);
static_assert(offsetof(DecodeJobState, resourceFormat) == 4048);
static_assert(offsetof(DecodeJobState, padding4052) == 4052);
static_assert(offsetof(DecodeJobState, header) == 4056);
static_assert(offsetof(DecodeJobState, bitstream) == 4064);
static_assert(offsetof(DecodeJobState, output) == 4072);
static_assert(offsetof(DecodeJobState, plane0) == 4080);
static_assert(offsetof(DecodeJobState, planeA) == 4088);
static_assert(offsetof(DecodeJobState, planeB) == 4096);
static_assert(offsetof(DecodeJobState, deblockData) == 4104);
static_assert(offsetof(DecodeJobState, lut3d) == 4112);
static_assert(offsetof(DecodeJobState, deblockWeights) == 4120);
static_assert(offsetof(DecodeJobState, plane0Width) == 4128);
static_assert(offsetof(DecodeJobState, plane0Height) == 4130);
static_assert(offsetof(DecodeJobState, diffWidth) == 4132);
static_assert(offsetof(DecodeJobState, diffHeight) == 4134);
static_assert(offsetof(DecodeJobState, lut3dSize) == 4136);
static_assert(offsetof(DecodeJobState, substreamCount) == 4137);
static_assert(offsetof(DecodeJobState, tileColumnWidths) == 4138);
static_assert(offsetof(DecodeJobState, tileRowHeights) == 4202);
static_assert(offsetof(DecodeJobState, tileColumnX) == 4266);
static_assert(offsetof(DecodeJobState, tileRowY) == 4330);
static_assert(offsetof(DecodeJobState, zero4394) == 4394);
static_assert(offsetof(DecodeJobState, tileColumns) == 4396);
static_assert(offsetof(DecodeJobState, tileRows) == 4397);
static_assert(offsetof(DecodeJobState, jobFlags) == 4398);
static_assert(offsetof(DecodeJobState, padding4399) == 4399);
static_assert(offsetof(DecodeJobState, scaleIndex) == 4400);
static_assert(offsetof(DecodeJobState, bitstreamSize) == 4404);
static_assert(offsetof(DecodeJobState, reserved4408) == 4408);

}  // namespace kestrix
