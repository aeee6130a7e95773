// Recording stand-ins for the table-B bodies.
#include "recording_bodies_b.h"

#include <array>
#include <cstring>
#include <sstream>
#include <type_traits>
#include <utility>

#include "isa/generated/row_bodies_b1/output_stage_b.h"
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_entries.h"

namespace kestrix {

// Supplies the body template that the table entries call. It logs its arguments and writes no
// pixels; the context is examined during the call because the log keeps only its address.
template <class Lanes, int kKey, int kColumn>
void OutputStageB(const OutputStageBContext* ctx, std::uint8_t* rowOut0, std::uint8_t* rowOut1,
                  std::uint64_t blockPos, std::uint64_t posFull, std::uint64_t posDiff) {
  binding_b::Recorder& r = binding_b::Recording();
  // One check per Clear(): expected has to be set before the first call, with a non-null rec,
  // since the check reads the record through it.
  if (!r.contextChecked) {
    r.contextChecked = true;
    r.contextProblem = binding_b::CheckContext(ctx, r.expected);
  }
  r.calls.push_back({std::is_same_v<Lanes, scalar::Lanes> ? 0 : 1, kKey, kColumn, ctx, rowOut0, rowOut1, blockPos,
                     posFull, posDiff});
}

namespace binding_b {
namespace {

template <class Lanes>
constexpr std::array<const void*, 64 * 9> MakeBodies() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<const void*, 64 * 9>{
        reinterpret_cast<const void*>(&OutputStageB<Lanes, OutputStageBKeyOfIndex(I / 9), I % 9>)...};
  }(std::make_index_sequence<64 * 9>{});
}

const std::array<const void*, 64 * 9> kScalarBodies = MakeBodies<scalar::Lanes>();
const std::array<const void*, 64 * 9> kSse41Bodies = MakeBodies<sse41::Lanes>();

bool Aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

float FieldAt(const FrameProcessingConstants* rec, std::size_t offset) {
  float v;
  std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(rec) + offset, sizeof v);
  return v;
}

// Keeps the first problem and ignores later ones, so the caller sees the earliest mismatch
// although the remaining checks still run.
class Check {
 public:
  void Splat(const char* name, const Float4* v, float expected) {
    if (!Aligned(v)) Fail(name, "is not 16-byte aligned");
    // Compares bits, not values: each lane must be an exact copy of the record's float, so -0 does
    // not pass for 0 and a NaN matches itself.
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
    if (actual != static_cast<T>(expected)) Fail(name, "differs");
  }
  void Fail(const char* name, const std::string& what) {
    if (problem_.empty()) problem_ = std::string(name) + " " + what;
  }
  explicit Check(const FrameProcessingConstants* rec) : rec_(rec) {}
  std::string problem() const { return problem_; }

 private:
  const FrameProcessingConstants* rec_;
  std::string problem_;
};

}  // namespace

// One log shared by all bodies and the tests, without a lock, so entries have to run one at a
// time.
Recorder& Recording() {
  static Recorder recorder;
  return recorder;
}

std::string CheckContext(const OutputStageBContext* c, const ExpectedContext& e) {
  Check check(e.rec);
  if (!Aligned(c)) check.Fail("context", "is not 16-byte aligned");
  check.Value("plane 0", *c->plane0, e.plane0);
  check.Value("plane A", *c->planeA, e.planeA);
  check.Value("plane B", *c->planeB, e.planeB);
  check.Value("stride", *c->plane0Stride, e.stride);
  check.Value("difference stride", *c->diffStride, e.stride >> 1);
  // Walks consecutive vectors against floats 4 bytes apart. For the input curve, vectors 0 to 6 go
  // with offsets 4 to 28; the binding test's record holds 1004 to 1028 there, so a swapped pair
  // shows.
  auto splatRun = [&](const char* name, const Float4* first, std::size_t offset, int count) {
    for (int i = 0; i < count; ++i) check.Splat(name, first + i, FieldAt(e.rec, offset + 4 * i));
  };
  splatRun("input curve", &c->inputCurve->linearScale, 4, 7);
  check.Splat("black level", c->blackLevel, FieldAt(e.rec, 52));
  check.Splat("level floor", c->levelFloor, FieldAt(e.rec, 36));
  check.Splat("chroma blend black", &c->chromaBlend->blackLevel, FieldAt(e.rec, 52));
  splatRun("chroma blend", &c->chromaBlend->rampStart, 396, 6);
  splatRun("sat comp", &c->satComp->weightScale, 372, 6);
  // In the record the offsets (bytes 108 to 119) come before the gains (120 to 131).
  splatRun("white balance gains", c->whiteBalance->gain, 120, 3);
  splatRun("white balance offsets", c->whiteBalance->offset, 108, 3);
  const HighlightRecoveryParams& hr = *c->highlightRecovery;
  check.Splat("hr ramp scale", &hr.rampScale, FieldAt(e.rec, 336));
  check.Splat("hr ramp offset", &hr.rampOffset, FieldAt(e.rec, 340));
  check.Value("hr reference", hr.referenceChannel, e.rec->hrReferenceChannel);
  check.Value("hr rule 1 target", static_cast<std::uint16_t>(hr.rules[0].target), e.rec->hrRule1Target);
  check.Value("hr rule 1 source", static_cast<std::uint16_t>(hr.rules[0].source), e.rec->hrRule1Source);
  check.Splat("hr rule 1 reference", &hr.rules[0].referenceWeight, FieldAt(e.rec, 352));
  check.Splat("hr rule 1 source weight", &hr.rules[0].sourceWeight, FieldAt(e.rec, 356));
  check.Value("hr rule 2 target", static_cast<std::uint16_t>(hr.rules[1].target), e.rec->hrRule2Target);
  check.Value("hr rule 2 source", static_cast<std::uint16_t>(hr.rules[1].source), e.rec->hrRule2Source);
  check.Splat("hr rule 2 reference", &hr.rules[1].referenceWeight, FieldAt(e.rec, 364));
  check.Splat("hr rule 2 source weight", &hr.rules[1].sourceWeight, FieldAt(e.rec, 368));
  check.Splat("output black level", c->outputBlackLevel, FieldAt(e.rec, 56));
  splatRun("matrix", c->matrix->m, 60, 6);
  splatRun("sat comp matrix", c->satCompMatrix->m, 84, 6);
  check.Value("record", c->constants, e.rec);
  // Each run is 20 floats or 80 bytes, so B starts at 176 + 80 = 256. It goes on past the 4 x 4
  // matrix into the four sample weights, the layout BodyModelB::ScaledInput reads.
  splatRun("quad A", c->quadParamsA->matrix, 176, 20);
  splatRun("quad B", c->quadParamsB->matrix, 256, 20);
  check.Splat("output scale", c->outputScale, FieldAt(e.rec, 48));
  const auto* table = reinterpret_cast<const std::uint8_t*>(e.rec) + 424;
  // The three typed pointers must all give one address, directly behind the 424 bytes of fields.
  check.Value("output table f32", static_cast<const void*>(*c->outputTableF32), table);
  check.Value("output table u8", static_cast<const void*>(*c->outputTableU8), table);
  check.Value("output table u16", static_cast<const void*>(*c->outputTableU16), table);
  check.Splat("saturation", c->saturationK, FieldAt(e.rec, 40));
  check.Value("lut3d", *c->lut3d, e.lut3d);
  check.Value("lut3d size", *c->lut3dSize, e.lut3dSize);
  check.Splat("lut3d max index", c->lut3dMaxIndex, static_cast<float>(e.lut3dSize) - 1.0f);
  // The expected value is the pixel count of one output plane, not a row length: an 8 x 6
  // rectangle gives 48.
  check.Value("plane size", *c->planeStride, e.planeSize);
  return check.problem();
}

// Reverses the unpacking in MakeBodies. The 128 keys share 64 slots because those with the flip
// bit have no body of their own; column has to be 0 to 8.
const void* RecordingBody(int lanes, int key, int column) {
  return (lanes == 0 ? kScalarBodies : kSse41Bodies)[OutputStageBKeyIndex(key) * 9 + column];
}

}  // namespace binding_b
}  // namespace kestrix
