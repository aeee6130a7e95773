#pragma once
// Stand-ins for the 1152 table-B bodies (two lane sets x 64 keys x nine
// formats). Each call is appended to a log with its arguments; the first
// call after Clear() also checks the context against the expectation the
// test set.
#include <cstdint>
#include <string>
#include <vector>

#include "isa/generated/row_bodies_b1/output_stage_b_context.h"
#include "jobs/frame_processing_constants.h"

namespace kestrix::binding_b {

struct BodyCall {
  int lanes;  // 0 scalar, 1 SSE 4.1
  int key;
  int column;
  const OutputStageBContext* context;
  std::uint8_t* rowOut0;
  std::uint8_t* rowOut1;
  std::uint64_t blockPos;
  std::uint64_t posFull;
  std::uint64_t posDiff;
};

// What every body must find in its context.
struct ExpectedContext {
  const FrameProcessingConstants* rec = nullptr;
  const std::uint16_t* plane0 = nullptr;
  const std::int16_t* planeA = nullptr;
  const std::int16_t* planeB = nullptr;
  std::uint32_t stride = 0;
  const float* lut3d = nullptr;
  std::uint32_t lut3dSize = 0;
  std::uint32_t planeSize = 0;
};

struct Recorder {
  std::vector<BodyCall> calls;
  std::string contextProblem;  // empty when the first call's context matched
  ExpectedContext expected;
  bool contextChecked = false;
  void Clear() {
    calls.clear();
    contextProblem.clear();
    contextChecked = false;
  }
};
Recorder& Recording();

// The context's values against the expectation; empty when all match.
std::string CheckContext(const OutputStageBContext* context, const ExpectedContext& e);

// Non-null for every recording body (keeps them all in the binary).
const void* RecordingBody(int lanes, int key, int column);

}  // namespace kestrix::binding_b
