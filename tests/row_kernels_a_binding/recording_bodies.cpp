// Recording stand-ins for the table-A bodies and the chroma interpolation.
#include "recording_bodies.h"

#include <array>
#include <cstring>
#include <sstream>
#include <type_traits>
#include <utility>

#include "isa/output/chroma_interp.h"
#include "isa/output/output_stage_a.h"
#include "isa/sse_semantics.h"

namespace kestrix::binding {

// Replaces the output bodies and the chroma interpolation with functions that write no pixels and
// instead append their arguments to one static log. A body also compares its context, value by
// value, with the record held in the static expectation and stores the first mismatch as text, so
// a test reads failures from the log rather than from the call. The expectation must therefore
// hold a non-null record before a body runs. The interpolation numbers itself by counting earlier
// interpolations in the log, so clearing the log also restarts the numbering that its output
// values carry.
std::vector<RecordedCall>& Log() {
  static std::vector<RecordedCall> log;
  return log;
}

ExpectedContext& Expected() {
  static ExpectedContext expected;
  return expected;
}

namespace {

// A lane type other than scalar::Lanes yields 1; the code below instantiates only scalar and
// sse41, so 1 stands for sse41.
template <class Lanes>
constexpr int kLaneId = std::is_same_v<Lanes, scalar::Lanes> ? 0 : 1;

bool Aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

// Checks go on after a failure, but only the first one is kept, so the text names the earliest
// mismatch in the order of CheckContext. An empty string means that the whole context matched.
class ContextCheck {
 public:
  void Splat(const char* name, const Float4* v, float expected) {
    if (!Aligned(v)) Fail(name, "is not 16-byte aligned");
    // The lanes are compared by bits, not with ==, so 0.0 and -0.0 differ and a NaN equals the
    // same NaN. One bad lane ends the check of this splat.
    for (float lane : v->v)
      if (std::memcmp(&lane, &expected, sizeof lane) != 0) {
        std::ostringstream s;
        s << "holds " << lane << " instead of " << expected;
        Fail(name, s.str());
        return;
      }
  }
  template <class T, class U>
  void Value(const char* name, const T& actual, const U& expected) {
    // The record's value is converted to the type of the context's field first, so the two may
    // have different types.
    if (actual != static_cast<T>(expected)) Fail(name, "differs");
  }
  void Fail(const char* name, const std::string& what) {
    if (problem_.empty()) problem_ = std::string(name) + " " + what;
  }
  std::string problem() const { return problem_; }

 private:
  std::string problem_;
};

std::string CheckContext(const OutputStageAContext* context) {
  ContextCheck check;
  const ExpectedContext& e = Expected();
  const FrameProcessingConstants& r = *e.rec;

  // The values stand in the order in which the splats follow linearScale in memory, because the
  // loop steps from that member by index. Changing the order on one side only would compare the
  // wrong pairs.
  const float curve[7] = {r.blackModelLinear[0],    r.blackModelLinear[1],    r.blackModelQuadratic[0],
                          r.blackModelQuadratic[1], r.blackModelQuadratic[2], r.blackModelReference,
                          r.blackAtReference};
  const Float4* curveSplats = &context->inputCurve->linearScale;
  for (int i = 0; i < 7; ++i) check.Splat("curve", curveSplats + i, curve[i]);

  const HighlightRecoveryParams& hr = *context->highlightParams;
  check.Splat("hr ramp scale", &hr.rampScale, r.hrRampScale);
  check.Splat("hr ramp offset", &hr.rampOffset, r.hrRampOffset);
  check.Value("hr reference", hr.referenceChannel, r.hrReferenceChannel);
  check.Value("hr rule 1 target", hr.rules[0].target, r.hrRule1Target);
  check.Value("hr rule 1 source", hr.rules[0].source, r.hrRule1Source);
  check.Splat("hr rule 1 reference weight", &hr.rules[0].referenceWeight, r.hrRule1ToReference);
  check.Splat("hr rule 1 source weight", &hr.rules[0].sourceWeight, r.hrRule1ToSource);
  check.Value("hr rule 2 target", hr.rules[1].target, r.hrRule2Target);
  check.Value("hr rule 2 source", hr.rules[1].source, r.hrRule2Source);
  check.Splat("hr rule 2 reference weight", &hr.rules[1].referenceWeight, r.hrRule2ToReference);
  check.Splat("hr rule 2 source weight", &hr.rules[1].sourceWeight, r.hrRule2ToSource);

  for (int c = 0; c < 3; ++c) {
    check.Splat("white-balance gain", &context->whiteBalance->gain[c], r.whiteBalanceGains[c]);
    check.Splat("white-balance offset", &context->whiteBalance->offset[c], r.whiteBalanceOffsets[c]);
  }
  for (int i = 0; i < 6; ++i) {
    check.Splat("matrix", &context->colourMatrix->m[i], r.matrix[i]);
    check.Splat("compressed matrix", &context->satCompMatrix->m[i], r.compressedMatrix[i]);
  }
  // Ordered like the curve values above, here by the splats that start at weightScale.
  const float satComp[6] = {r.satCompScale, r.satCompBias,     r.satCompSlope,
                            r.satCompKnee,  r.satCompInvLimit, r.satCompThreshold};
  const Float4* satCompSplats = &context->satCompParams->weightScale;
  for (int i = 0; i < 6; ++i) check.Splat("saturation compression", satCompSplats + i, satComp[i]);
  check.Splat("output black", context->blackLevelOut, r.outputBlackLevel);
  check.Splat("table scale", context->outputScale, r.curveIndexScale);

  // The three typed views must lead to the same address, so they are compared as untyped pointers
  // with one table pointer from the record.
  const void* table = r.outputTable.f32;
  check.Value("f32 table view", static_cast<const void*>(*context->outputTableF32), table);
  check.Value("u8 table view", static_cast<const void*>(*context->outputTableU8), table);
  check.Value("u16 table view", static_cast<const void*>(*context->outputTableU16), table);
  check.Value("record", context->constants, e.rec);
  check.Value("lattice", *context->lut3d, e.lut3d);
  check.Value("lattice size", *context->lut3dSize, e.lut3dSize);
  // The highest index along a lattice axis, as a float: size 17 gives 16.0, and size 0, used when
  // there is no lattice, gives -1.0.
  check.Splat("lattice max index", context->lut3dMaxIndex, static_cast<float>(e.lut3dSize) - 1.0f);
  check.Value("plane size", *context->planeSize, e.planeSize);
  return check.problem();
}

}  // namespace
}  // namespace kestrix::binding

namespace kestrix {

using binding::CallKind;
using binding::Log;
using binding::RecordedCall;

template <class Lanes, int Column, int Key>
void OutputStageA(const OutputStageAContext* context, std::uint8_t* out, const std::uint16_t* plane0,
                  const std::int16_t* a, const std::int16_t* b) {
  // Value initialisation leaves the fields that belong only to interpolation calls at zero or
  // null.
  RecordedCall call{};
  call.kind = CallKind::kBody;
  call.lanes = binding::kLaneId<Lanes>;
  call.column = Column;
  call.key = Key;
  call.context = context;
  call.out = out;
  call.plane0 = plane0;
  call.a = a;
  call.b = b;
  // The eight values are copied during the call, because the buffers behind a and b may be
  // refilled or gone by the time the test reads the log.
  std::memcpy(call.valuesA, a, sizeof call.valuesA);
  std::memcpy(call.valuesB, b, sizeof call.valuesB);
  call.planeSize = *context->planeSize;
  call.contextProblem = binding::CheckContext(context);
  Log().push_back(call);
}

template <class Lanes>
void ChromaInterp<Lanes>::InterpolateRow(std::int16_t* interpolatedA, std::int16_t* interpolatedB,
                                         const std::uint16_t* plane0, const std::int16_t* diffA,
                                         const std::int16_t* diffB, std::int32_t stride, std::uint32_t row,
                                         const std::int16_t* guideFloor, std::uint32_t pattern) {
  // Counted before this call is logged, so the first interpolation after a clear is number 0.
  // Number 2 writes 2 * 32 + 5 = 69 into element 5 of the first output and -70 into the second,
  // which lets a body's recorded values be traced to one call.
  int n = 0;
  for (const RecordedCall& c : Log()) n += c.kind == CallKind::kInterpolate;
  RecordedCall call{};
  call.kind = CallKind::kInterpolate;
  call.lanes = binding::kLaneId<Lanes>;
  call.plane0 = plane0;
  call.a = diffA;
  call.b = diffB;
  // An interpolation has no output image or context, so these two fields carry its result buffers;
  // the binding test checks their alignment through them.
  call.out = reinterpret_cast<const std::uint8_t*>(interpolatedA);
  call.context = interpolatedB;
  call.stride = stride;
  call.row = row;
  call.guideFloor = guideFloor;
  std::memcpy(call.guideFloorLanes, guideFloor, sizeof call.guideFloorLanes);
  call.pattern = pattern;
  Log().push_back(call);
  // Sixteen elements serve two bodies of eight values each.
  for (int i = 0; i < 16; ++i) {
    interpolatedA[i] = binding::InterpolatedA(n, i);
    interpolatedB[i] = binding::InterpolatedB(n, i);
  }
}

// Every body and both interpolations, instantiated here.
template void ChromaInterp<scalar::Lanes>::InterpolateRow(std::int16_t*, std::int16_t*, const std::uint16_t*,
                                                           const std::int16_t*, const std::int16_t*, std::int32_t,
                                                           std::uint32_t, const std::int16_t*, std::uint32_t);
template void ChromaInterp<sse41::Lanes>::InterpolateRow(std::int16_t*, std::int16_t*, const std::uint16_t*,
                                                          const std::int16_t*, const std::int16_t*, std::int32_t,
                                                          std::uint32_t, const std::int16_t*, std::uint32_t);
template <class Lanes>
constexpr auto kBodiesOf = []<std::size_t... I>(std::index_sequence<I...>) {
  // The index runs through the columns first: with nine columns, I = 23 is column 5 of key index
  // 2, which OutputStageAKeyOfIndex turns into the key. Taking the address of each body is what
  // instantiates it.
  return std::array<OutputStageABody, sizeof...(I)>{
      &OutputStageA<Lanes, static_cast<int>(I % kOutputColumnCount), OutputStageAKeyOfIndex(I / kOutputColumnCount)>...};
}(std::make_index_sequence<kOutputStageAKeyCount * kOutputColumnCount>{});
// Emitted tables of the bodies, so the linker finds every one of them.
extern const std::array<OutputStageABody, 144> kRecordingBodiesScalar = kBodiesOf<scalar::Lanes>;
// A const object at namespace scope has internal linkage unless declared extern, and an unused
// internal table could be dropped along with its bodies. The size 144 is 16 keys times nine
// columns and must agree with the array type that kBodiesOf deduces.
extern const std::array<OutputStageABody, 144> kRecordingBodiesSse41 = kBodiesOf<sse41::Lanes>;

}  // namespace kestrix
