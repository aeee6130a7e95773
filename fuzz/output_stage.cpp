// Differential fuzz target: the colour output stage, scalar reference lanes
// against SSE 4.1 lanes, on fuzzer-chosen records, tables, lattices, samples
// and planes (raw float bits: NaN, infinities and denormals included). Any
// difference in the results (a NaN matches any NaN), or a write outside the
// outputs, aborts. Inputs are allocated to their exact size, so a read past
// them is reported by AddressSanitizer.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/seeds.h"
#include "isa/output/chroma_interp.h"
#include "isa/output/colour_stages.h"
#include "isa/output/output_stage_a.h"
#include "isa/output/output_stage_a_setup.h"
#include "jobs/frame_processing_constants.h"
#include "platform/cpu_features.h"

namespace {

using namespace kestrix;

// Reads the fuzzer's bytes in order; past the end it continues with a
// generator seeded from them, so every input fills everything.
class Bytes {
 public:
  // Every byte goes into the state, including those Word() later hands out directly, so inputs
  // that share a prefix but differ later continue with different words.
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
    for (std::size_t i = 0; i < size; ++i) state_ = state_ * 0x100000001B3ull ^ data[i];
  }
  std::uint32_t Word() {
    // A tail shorter than four bytes is never handed out: six bytes give one word from the input,
    // and each later word comes from the generator, as the position no longer moves. The tail
    // still counts through the seed. memcpy is used because the position need not be aligned for a
    // 32-bit load.
    if (position_ + 4 <= size_) {
      std::uint32_t w;
      std::memcpy(&w, data_ + position_, 4);
      position_ += 4;
      return w;
    }
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ >> 16);
  }
  float Float() { return std::bit_cast<float>(Word()); }
  // Mostly ordinary values of the span, sometimes raw bits.
  float Value(float span) {
    // One word in eight leads to a second one taken as raw float bits. Otherwise the upper 24
    // bits, which a float holds exactly, give a fraction in [0, 1) that is moved to [-0.25, 0.75)
    // and scaled: a span of 4 gives values from -1 to just under 3.
    const std::uint32_t w = Word();
    if ((w & 7) == 0) return Float();
    return (static_cast<float>(w >> 8) / 16777216.0f - 0.25f) * span;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
  std::uint64_t state_ = 0xCBF29CE484222325ull;
};

// Apart from NaNs the bits must agree, so +0 and -0 count as different.
bool Same(const float* a, const float* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!(std::isnan(a[i]) && std::isnan(b[i])) && std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i]))
      return false;
  return true;
}

// The elements start uninitialised, so a caller has to fill all of them before the code under test
// reads any.
template <class T>
std::unique_ptr<T[]> Exact(std::size_t count) {
  return std::unique_ptr<T[]>(new T[count]);
}

// Runs one body of the output stage table, picked by key and column, in both builds on the same
// frame, then checks where each wrote and whether the two agree.
void FuzzBody(Bytes& in) {
  const std::uint32_t choice = in.Word();
  const int index = static_cast<int>(choice % kOutputStageAKeyCount);
  const int column = static_cast<int>((choice >> 8) % kOutputColumnCount);
  auto record = std::make_unique<FrameProcessingConstants>();
  // Clears padding as well as members, so whatever is not filled below is zero on every run and an
  // input replays the same way.
  std::memset(record.get(), 0, sizeof *record);
  FrameProcessingConstants& r = *record;
  float* fields[] = {&r.blackModelLinear[0], &r.blackModelLinear[1], &r.blackModelQuadratic[0],
                     &r.blackModelQuadratic[1], &r.blackModelQuadratic[2], &r.blackModelReference, &r.desaturation,
                     &r.curveIndexScale, &r.outputBlackLevel, &r.hrRampScale, &r.hrRampOffset,
                     &r.hrRule1ToReference, &r.hrRule1ToSource, &r.hrRule2ToReference, &r.hrRule2ToSource,
                     &r.satCompScale, &r.satCompBias, &r.satCompSlope, &r.satCompKnee, &r.satCompInvLimit,
                     &r.satCompThreshold};
  for (float* f : fields) *f = in.Value(4.0f);
  for (int i = 0; i < 6; ++i) r.matrix[i] = in.Value(3.0f), r.compressedMatrix[i] = in.Value(3.0f);
  for (int k = 0; k < 3; ++k) r.whiteBalanceGains[k] = in.Value(4.0f), r.whiteBalanceOffsets[k] = in.Value(8000.0f);
  // The selectors run from 0 to 3 while a pixel has three colour channels, so one value beyond the
  // channels is tried as well.
  r.hrReferenceChannel = static_cast<std::int32_t>(in.Word() % 4);
  r.hrRule1Target = static_cast<std::uint16_t>(in.Word() % 4);
  r.hrRule1Source = static_cast<std::uint16_t>(in.Word() % 4);
  r.hrRule2Target = static_cast<std::uint16_t>(in.Word() % 4);
  r.hrRule2Source = static_cast<std::uint16_t>(in.Word() % 4);
  const auto table = Exact<float>(32768);
  for (int i = 0; i < 32768; ++i) table[i] = in.Value(2.0f);
  // One to nine nodes an axis: 1 gives a lattice of a single node (3 floats), 9 gives 2187 floats.
  const std::uint32_t n = 1 + in.Word() % 9;
  const std::size_t latticeFloats = static_cast<std::size_t>(n) * n * n * 3;
  const auto lattice = Exact<float>(latticeFloats);
  for (std::size_t i = 0; i < latticeFloats; ++i) lattice[i] = in.Value(2.0f);
  // At least 8, the pixels of one call, so that the part written in one plane ends before the next
  // plane starts.
  const std::uint32_t planeSize = 8 + in.Word() % 64;
  OutputStageAFrame frame(r, lattice.get(), n, planeSize);
  // The three table pointers share one block of 131072 bytes, so the integer tables hold pieces of
  // float bit patterns.
  frame.outputTableF32 = table.get();
  frame.outputTableU8 = reinterpret_cast<const std::uint8_t*>(table.get());
  frame.outputTableU16 = reinterpret_cast<const std::uint16_t*>(table.get());
  // One time in four the value becomes raw bits unrelated to n, NaN and infinities among them.
  if (in.Word() % 4 == 0) frame.lut3dMaxIndex = SplatFloat4(in.Float());
  const auto plane0 = Exact<std::uint16_t>(8);
  const auto a = Exact<std::int16_t>(8), b = Exact<std::int16_t>(8);
  for (int j = 0; j < 8; ++j) {
    plane0[j] = static_cast<std::uint16_t>(in.Word());
    a[j] = static_cast<std::int16_t>(in.Word());
    b[j] = static_cast<std::int16_t>(in.Word());
  }
  const std::size_t pixelBytes = BytesPerEightPixels(column);
  const std::size_t planeBytes = planeSize * OutputElementBytes(column);
  // Planes start at 0, planeBytes and twice planeBytes, and the last ends after its eight pixels.
  // With 2-byte elements and a plane size of 10, planeBytes is 20 and the span 56: bytes 0-15,
  // 20-35 and 40-55 may be written, while 16-19 and 36-39 must keep their fill.
  const std::size_t span = IsPlanarColumn(column) ? 2 * planeBytes + pixelBytes : pixelBytes;
  constexpr std::size_t kGuard = 32;
  std::vector<std::uint8_t> outputs[2];
  for (int build = 0; build < 2; ++build) {
    outputs[build].assign(span + 2 * kGuard, 0xA5);
    const auto& bodies = build ? sse41::OutputStageATable : scalar::OutputStageATable;
    bodies[index][column](&frame.context, outputs[build].data() + kGuard, plane0.get(), a.get(), b.get());
    for (std::size_t i = 0; i < outputs[build].size(); ++i) {
      // Wraps to a huge value inside the leading guard; the test of i against kGuard below rules
      // those bytes out first.
      const std::size_t at = i - kGuard;
      const bool written = i >= kGuard && at < span && (!IsPlanarColumn(column) || at % planeBytes < pixelBytes);
      if (!written && outputs[build][i] != 0xA5) std::abort();
    }
  }
  // Float results cannot be compared as bytes, since the builds may give NaNs with different bits.
  // The guards go along in the comparison: 32 bytes are eight whole floats, so the pixels stay on
  // float boundaries.
  if (IsFloatColumn(column)) {
    std::vector<float> x(outputs[0].size() / 4), y(x.size());
    std::memcpy(x.data(), outputs[0].data(), x.size() * 4);
    std::memcpy(y.data(), outputs[1].data(), y.size() * 4);
    if (!Same(x.data(), y.data(), x.size())) std::abort();
  } else if (outputs[0] != outputs[1]) {
    std::abort();
  }
}

// Compares both outputs of the chroma interpolation, 16 values each, between the two builds.
void FuzzInterpolation(Bytes& in) {
  const std::int32_t stride = 32 + 2 * static_cast<std::int32_t>(in.Word() % 32);
  const std::int32_t half = stride >> 1;
  // Room for the rows above and below the current one, with one column on either side of its 16
  // samples. The origin lies at stride + 1: for a stride of 32 that is 33 of 82 elements, so
  // offsets -33 to 48 exist. The difference planes follow the same plan with half the stride and 8
  // samples.
  const std::size_t fullCount = 2 * static_cast<std::size_t>(stride) + 18;
  const std::size_t diffCount = 2 * static_cast<std::size_t>(half) + 10;
  const auto full = Exact<std::uint16_t>(fullCount);
  const auto a = Exact<std::int16_t>(diffCount), b = Exact<std::int16_t>(diffCount);
  for (std::size_t i = 0; i < fullCount; ++i) full[i] = static_cast<std::uint16_t>(in.Word());
  for (std::size_t i = 0; i < diffCount; ++i) a[i] = static_cast<std::int16_t>(in.Word()), b[i] = static_cast<std::int16_t>(in.Word());
  std::int16_t floors[8];
  const std::int16_t floor = static_cast<std::int16_t>(in.Word());
  for (auto& f : floors) f = floor;
  const std::uint32_t pattern = in.Word() % 6, row = in.Word();
  std::int16_t out[2][2][16];
  ChromaInterp<scalar::Lanes>::InterpolateRow(out[0][0], out[0][1], full.get() + stride + 1, a.get() + half + 1,
                                              b.get() + half + 1, stride, row, floors, pattern);
  ChromaInterp<sse41::Lanes>::InterpolateRow(out[1][0], out[1][1], full.get() + stride + 1, a.get() + half + 1,
                                             b.get() + half + 1, stride, row, floors, pattern);
  // Integer results have to match bit for bit. The size takes in both output rows, and as out
  // starts uninitialised, each build must write all 32 values.
  if (std::memcmp(out[0], out[1], sizeof out[0]) != 0) std::abort();
}

// Runs the single stages one after another. Each takes the original block as its input, not the
// result of the stage before, so a difference points at one stage.
void FuzzStages(Bytes& in) {
  Rgb4 block;
  // Each component first draws its span: 2 for values of ordinary size, or 300000 for values from
  // -75000 to just under 225000, far past the table's 32768 entries.
  for (auto& c : block.c)
    for (float& v : c.v) v = in.Value(in.Word() % 2 ? 2.0f : 300000.0f);
  const auto table = Exact<float>(32768);
  for (int i = 0; i < 32768; ++i) table[i] = in.Value(2.0f);
  const Float4 scale = SplatFloat4(in.Word() % 2 ? 0.5f : in.Float());
  Rgb4 x, y;
  Lut1D<scalar::Lanes>::SampleNearest3(&x, &block.c[0], &block.c[1], &block.c[2], &scale, table.get());
  Lut1D<sse41::Lanes>::SampleNearest3(&y, &block.c[0], &block.c[1], &block.c[2], &scale, table.get());
  // Twelve floats are the three channels of four lanes, compared as one run from the first.
  if (!Same(&x.c[0].v[0], &y.c[0].v[0], 12)) std::abort();
  Lut1D<scalar::Lanes>::SampleLinear3(&x, &block.c[0], &block.c[1], &block.c[2], &scale, table.get());
  Lut1D<sse41::Lanes>::SampleLinear3(&y, &block.c[0], &block.c[1], &block.c[2], &scale, table.get());
  if (!Same(&x.c[0].v[0], &y.c[0].v[0], 12)) std::abort();
  const Float4 k = SplatFloat4(in.Float());
  SaturationStep<scalar::Lanes>::Apply(&x, &block, &k);
  SaturationStep<sse41::Lanes>::Apply(&y, &block, &k);
  if (!Same(&x.c[0].v[0], &y.c[0].v[0], 12)) std::abort();
  HighlightRecoveryParams params{};
  params.rampScale = SplatFloat4(in.Float());
  params.rampOffset = SplatFloat4(in.Float());
  // Unlike in FuzzBody, the channel numbers are not reduced here, so both builds must also agree
  // on numbers that name no channel.
  params.referenceChannel = static_cast<std::int32_t>(in.Word());
  for (auto& rule : params.rules) {
    rule.target = static_cast<std::int16_t>(in.Word());
    rule.source = static_cast<std::int16_t>(in.Word());
    rule.referenceWeight = SplatFloat4(in.Value(3.0f));
    rule.sourceWeight = SplatFloat4(in.Value(3.0f));
  }
  WhiteBalanceParams wb;
  for (int c = 0; c < 3; ++c) wb.gain[c] = SplatFloat4(in.Value(4.0f)), wb.offset[c] = SplatFloat4(in.Value(9000.0f));
  HighlightRecovery<scalar::Lanes>::Apply(&x, &block, &params, &wb);
  HighlightRecovery<sse41::Lanes>::Apply(&y, &block, &params, &wb);
  if (!Same(&x.c[0].v[0], &y.c[0].v[0], 12)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (kestrix::fuzz::SeedsWanted()) {
    for (std::uint8_t kind = 0; kind < 3; ++kind) {
      std::vector<std::uint8_t> seed(64, 0);
      seed[0] = kind;
      // The 63 bytes after the selector make 15 words; the last three only feed the generator,
      // which supplies the rest.
      for (std::size_t i = 1; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 37 + kind);
      kestrix::fuzz::WriteSeed("kind" + std::to_string(kind), seed);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte selects the check, so an empty input has nothing to run. Without SSE 4.1 the
  // second build would stop on an illegal instruction.
  if (size < 1 || !kestrix::platform::DetectCpuFeatures().sse41) return 0;
  Bytes in(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: FuzzBody(in); break;
    case 1: FuzzInterpolation(in); break;
    default: FuzzStages(in); break;
  }
  return 0;
}
