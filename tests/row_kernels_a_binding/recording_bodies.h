#pragma once
// Stand-ins for the 288 table-A bodies (two lane sets x nine formats x 16
// keys) and for both chroma interpolations. Each call is appended to a log.
// The interpolation fills its outputs with values that name the call; each
// body records the eight difference values it was handed and checks the
// context against the expectation the test set.
#include <cstdint>
#include <string>
#include <vector>

#include "jobs/frame_processing_constants.h"

namespace kestrix::binding {

enum class CallKind { kInterpolate, kBody };

struct RecordedCall {
  CallKind kind;
  int lanes;   // 0 scalar, 1 SSE 4.1
  int column;  // bodies
  int key;     // bodies
  const void* context;
  const std::uint8_t* out;
  const std::uint16_t* plane0;
  const std::int16_t* a;
  const std::int16_t* b;
  std::int16_t valuesA[8];  // what a body read at a and b
  std::int16_t valuesB[8];
  // Interpolation arguments.
  std::int32_t stride;
  std::uint32_t row;
  const std::int16_t* guideFloor;
  std::int16_t guideFloorLanes[8];
  std::uint32_t pattern;
  std::uint32_t planeSize;     // a body's context's plane size
  std::string contextProblem;  // empty when the context matched
};

// What every body must find in its context.
struct ExpectedContext {
  const FrameProcessingConstants* rec = nullptr;
  std::uint32_t planeSize = 0;
  const float* lut3d = nullptr;
  std::uint32_t lut3dSize = 0;
};

std::vector<RecordedCall>& Log();
ExpectedContext& Expected();

// The values the interpolation writes: call n (counted from 0 since the log
// was cleared) puts InterpolatedA(n, i) into element i of its first output.
constexpr std::int16_t InterpolatedA(int call, int i) { return static_cast<std::int16_t>(call * 32 + i); }
constexpr std::int16_t InterpolatedB(int call, int i) { return static_cast<std::int16_t>(-(call * 32 + i) - 1); }

}  // namespace kestrix::binding
