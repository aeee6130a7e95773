// Table-A bodies against a double-precision model of what they compute:
// colour difference, input curve, white balance or highlight recovery,
// matrix, saturation compression, output table, saturation step, a smooth
// 3D LUT and the store. Float formats agree within 1e-5, integer formats
// within one code; pixels whose table position lies within 0.01 of an index
// boundary (where a rounding can pick the neighbour) are left out.
#include <algorithm>
#include <cmath>
#include <vector>

#include "output_test_support.h"
#include "tests/support/colour_stage_model.h"

namespace kestrix {
namespace {

using namespace output_test;

// A NaN passes through unchanged, because both comparisons with it are false.
double Clamp(double x, double low, double high) { return std::min(std::max(x, low), high); }

// Holds the record by reference, so it must not outlive the record, and it sees whatever the
// record contains when Pixel runs.
struct Model {
  const FrameProcessingConstants& r;
  const std::vector<float>& lattice;
  std::uint32_t n;
  // Returns false when the pixel sits too close to an index boundary.
  bool Pixel(int key, int column, std::uint16_t s0, std::int16_t sa, std::int16_t sb, double (&out)[3]) const {
    const double c0 = s0, a = sa, b = sb;
    // The differences are rebuilt so that c[2] - c[1] = 2a and c[0] - c[1] = 2b, while (c[0] + 2 *
    // c[1] + c[2]) / 4 gives back the sample. For s0 = 1000, a = 100, b = 200 the channels are
    // 1250, 850 and 1050.
    double c[3] = {c0 - 0.5 * a + 1.5 * b, c0 - 0.5 * a - 0.5 * b, c0 + 1.5 * a - 0.5 * b};
    for (double& x : c) {
      x = Clamp(x, 0, 4095);
      // Near the reference, single precision may take the other branch of the curve, so the pixel
      // is dropped.
      if (std::abs(x - r.blackModelReference) < 0.01) return false;
      x = x >= r.blackModelReference
              ? (double(r.blackModelQuadratic[0]) * x + r.blackModelQuadratic[1]) * x + r.blackModelQuadratic[2]
              : double(r.blackModelLinear[0]) * x + r.blackModelLinear[1];
    }
    if (key & kBodyKeyHighlightRecovery) {
      test::ModelHighlightRecovery(r, c);
    } else {
      // Only the top is capped here; values below zero go on to the matrix.
      for (int k = 0; k < 3; ++k) c[k] = std::min(c[k] * r.whiteBalanceGains[k] + r.whiteBalanceOffsets[k], 65535.0);
    }
    double v[3], u[3];
    for (int k = 0; k < 3; ++k) {
      // Two coefficients per row are enough because the third is implied as one minus their sum,
      // which leaves equal channels unchanged. With 1.2 and -0.2 and channels 300, 200, 100 the
      // result is 1.2 * 200 - 0.2 * 100 + 100 = 320.
      v[k] = r.matrix[2 * k] * (c[0] - c[2]) + r.matrix[2 * k + 1] * (c[1] - c[2]) + c[2];
      u[k] = r.compressedMatrix[2 * k] * (c[0] - c[2]) + r.compressedMatrix[2 * k + 1] * (c[1] - c[2]) + c[2];
    }
    // Combines the two matrix results into v, which the rest of the function reads. Without this
    // key bit u is not used.
    if (key & kBodyKeySatComp) test::ModelSatComp(r, u, v);
    const double scale = r.curveIndexScale;
    const float* table = r.outputTable.f32;
    const auto linear = [&](double x) { return test::ModelLinearLookup(r, x); };
    // With neither curve nor LUT the table already holds final output values, in the column's own
    // element type.
    if ((key & (kBodyKeyCurve | kBodyKeyLut3D)) == 0) {
      for (int k = 0; k < 3; ++k) {
        if (IsFloatColumn(column)) {
          out[k] = linear(v[k]);
        } else {
          const double p = v[k] * scale;
          // This path takes the floor, so the doubtful positions are those near whole numbers:
          // 11.995 is dropped and 12.4 reads entry 12. Beyond the ends the clamp picks the same
          // entry either way, so those pixels are kept.
          if (p > -0.01 && p < 32767.01 && std::abs(p - std::round(p)) < 0.01) return false;
          const int index = static_cast<int>(Clamp(std::floor(p), 0, 32767));
          out[k] = IsEightBitColumn(column) ? r.outputTable.u8[index] : r.outputTable.u16[index];
        }
      }
      return true;
    }
    double o[3];
    for (int k = 0; k < 3; ++k) {
      if (IsFloatColumn(column)) {
        o[k] = linear(v[k]);
      } else {
        const double p = v[k] * scale;
        // Here the table is float and the index is rounded to nearest, so the doubtful positions
        // move to the halves: 12.495 is dropped.
        if (p > -0.51 && p < 32767.51 && std::abs(p - std::floor(p) - 0.5) < 0.01) return false;
        o[k] = table[static_cast<int>(Clamp(std::nearbyint(p), 0, 32767))];
      }
    }
    const double full = IsFloatColumn(column) ? 0 : IsEightBitColumn(column) ? 255 : 65535;
    // Takes the table values in o and replaces them with the final ones.
    test::ModelLutPath(r, (key & kBodyKeyCurve) != 0, (key & kBodyKeyLut3D) != 0, full, o);
    for (int k = 0; k < 3; ++k) out[k] = o[k];
    return true;
  }
};

double Stored(int column, const std::uint8_t* out, int p, int k) {
  std::size_t index;
  if (IsPlanarColumn(column)) {
    // The planes lie eight elements apart, matching the plane size of 8 given to the frame in the
    // test.
    index = static_cast<std::size_t>(8 * k + p);
  } else {
    // Channel k counts in the model's order, so BGR layouts are read backwards. With four
    // components, channel 0 of pixel 3 is element 4 * 3 + 2 = 14. A fourth component is not
    // compared.
    index = static_cast<std::size_t>(ComponentsPerPixel(column) * p + (IsBgrColumn(column) ? 2 - k : k));
  }
  if (IsEightBitColumn(column)) return out[index];
  if (IsFloatColumn(column)) {
    float v;
    // Copied because the byte buffer need not be aligned for a float.
    std::memcpy(&v, out + 4 * index, 4);
    return v;
  }
  std::uint16_t v;
  std::memcpy(&v, out + 2 * index, 2);
  return v;
}

float Uniform(std::mt19937& random, float low, float high) {
  // The remainder reaches 1000000, so both ends of the range can occur.
  return low + (high - low) * static_cast<float>(random() % 1000001) / 1000000.0f;
}

TEST(OutputStageAModel, EveryPathFollowsTheDoubleModel) {
  std::mt19937 random(2026);
  constexpr std::uint32_t kN = 17;
  const std::vector<float> lattice = test::AffineLattice(kN);
  int compared = 0;
  for (int round = 0; round < 40; ++round) {
    for (int index = 0; index < kOutputStageAKeyCount; ++index)
      for (int column = 0; column < kOutputColumnCount; ++column) {
        const int key = OutputStageAKeyOfIndex(index);
        // A new record for each combination keeps table contents and fields from leaking into the
        // next.
        auto record = MakePlainRecord();
        FrameProcessingConstants& r = *record;
        r.blackModelLinear[0] = Uniform(random, 8, 16);
        r.blackModelLinear[1] = Uniform(random, -100, 100);
        r.blackModelReference = Uniform(random, 1500, 3500);
        // The quadratic joins the linear piece at the knee.
        const float knee = r.blackModelReference;
        r.blackModelQuadratic[0] = Uniform(random, 0, 0.001f);
        r.blackModelQuadratic[1] = r.blackModelLinear[0];
        // Since the slopes are equal, the pieces differ by q0 * (x * x - knee * knee), which is
        // zero at the knee. With q0 = 0.001 and a knee of 2000, the constant drops by 4000, just
        // what the square term adds there.
        r.blackModelQuadratic[2] = r.blackModelLinear[1] - r.blackModelQuadratic[0] * knee * knee;
        for (int k = 0; k < 3; ++k) {
          r.whiteBalanceGains[k] = Uniform(random, 0.8f, 2.0f);
          // Keeps 256 fixed under any gain, in step with the output black level set below: a gain
          // of 2 gives an offset of -256, and 2 * 256 - 256 = 256.
          r.whiteBalanceOffsets[k] = 256.0f - r.whiteBalanceGains[k] * 256.0f;
        }
        const float m[6] = {Uniform(random, 1.0f, 1.6f),  Uniform(random, -0.4f, 0.0f), Uniform(random, -0.3f, 0.1f),
                            Uniform(random, 1.0f, 1.4f),  Uniform(random, -0.1f, 0.1f), Uniform(random, -0.4f, 0.0f)};
        for (int i = 0; i < 6; ++i) {
          r.matrix[i] = m[i];
          // Entries 0 and 3 are the diagonal terms of the first two rows. Halving the rest gives a
          // less saturated matrix than the main one.
          r.compressedMatrix[i] = 0.5f * m[i] + (i == 0 || i == 3 ? 0.2f : 0.0f);
        }
        r.outputBlackLevel = 256.0f;
        const bool hr = (key & kBodyKeyHighlightRecovery) != 0;
        // Without highlight recovery, values stop at 65535, which maps to 32767.5, the top of the
        // table. The smaller scale leaves eight times the headroom for recovered highlights.
        r.curveIndexScale = hr ? 0.0625f : 0.5f;
        const float clip = 50000.0f;
        r.hrRampScale = 1.0f / (clip - 0.9f * clip);
        // Scale and offset together give 0 at 45000 and 1 at 50000.
        r.hrRampOffset = (-1.0f / (clip - 0.9f * clip)) * (0.9f * clip);
        r.hrReferenceChannel = 0;
        r.hrRule1Target = 1, r.hrRule1Source = 2, r.hrRule2Target = 2, r.hrRule2Source = 1;
        // Each ratio divides another channel's gain by the target channel's gain, so the ratios
        // must change along with the rule indices above.
        r.hrRule1ToReference = r.whiteBalanceGains[0] / r.whiteBalanceGains[1];
        r.hrRule1ToSource = r.whiteBalanceGains[2] / r.whiteBalanceGains[1];
        r.hrRule2ToReference = r.whiteBalanceGains[0] / r.whiteBalanceGains[2];
        r.hrRule2ToSource = r.whiteBalanceGains[1] / r.whiteBalanceGains[2];
        const float threshold = 0.3f, target = 0.6f;
        r.satCompScale = 1.0f / 120000.0f;
        r.satCompSlope = (target - threshold) / (1 - threshold);
        // Makes slope * x + knee a line through (0.3, 0.3) and (1, 0.6): the slope is 0.3 / 0.7
        // and the knee about 0.171.
        r.satCompKnee = (1 - r.satCompSlope) * threshold;
        r.satCompInvLimit = 1 / (1 - target);
        r.satCompThreshold = threshold;
        r.desaturation = (1.0f - Uniform(random, 0.0f, 2.0f)) * 0.33333334f;
        // Must agree with the branches in Model::Pixel, because the same choice decides how the
        // table is read.
        const bool floatTable = (key & (kBodyKeyCurve | kBodyKeyLut3D)) != 0 || IsFloatColumn(column);
        for (int i = 0; i < 32768; ++i) {
          const double x = i / 32767.0;
          // Rises smoothly from 0.1 to 1.0. One entry is worth 1.4 to 2.2 codes at 16 bits, so
          // picking a neighbouring entry would exceed the tolerance of one code.
          const double v = 0.1 + 0.7 * x + 0.2 * x * x;
          if (floatTable) {
            r.outputTable.f32[i] = static_cast<float>(v);
          } else if (IsEightBitColumn(column)) {
            r.outputTable.u8[i] = static_cast<std::uint8_t>(v * 255 + 0.5);
          } else {
            r.outputTable.u16[i] = static_cast<std::uint16_t>(v * 65535 + 0.5);
          }
        }
        OutputStageAFrame frame(r, lattice.data(), kN, 8);
        std::uint16_t plane0[8];
        std::int16_t a[8], b[8];
        for (int j = 0; j < 8; ++j) {
          plane0[j] = static_cast<std::uint16_t>(random() % 4096);
          // The cast to int comes before the subtraction; in unsigned arithmetic a small remainder
          // would wrap. The range is -600 to 600.
          a[j] = static_cast<std::int16_t>(static_cast<int>(random() % 1201) - 600);
          b[j] = static_cast<std::int16_t>(static_cast<int>(random() % 1201) - 600);
        }
        const Model model{r, lattice, kN};
        for (bool vector : {false, true}) {
          if (vector && !HasSse41()) continue;
          std::uint8_t out[3 * 8 * 16];
          (vector ? sse41::OutputStageATable : scalar::OutputStageATable)[index][column](&frame.context, out, plane0,
                                                                                           a, b);
          for (int p = 0; p < 8; ++p) {
            double expected[3];
            if (!model.Pixel(key, column, plane0[p], a[p], b[p], expected)) continue;
            ++compared;
            for (int k = 0; k < 3; ++k) {
              const double tolerance = IsFloatColumn(column) ? 1e-5 : 1.0;
              ASSERT_NEAR(Stored(column, out, p, k), expected[k], tolerance)
                  << OutputStageAName(key, column) << " pixel " << p << " channel " << k << " samples " << plane0[p]
                  << " " << a[p] << " " << b[p];
            }
          }
        }
      }
  }
  // Requires more than 23040 compared pixels, so the skip rules cannot quietly discard most of the
  // work and still let the test pass.
  EXPECT_GT(compared, 40 * 144 * 4);
}

}  // namespace
}  // namespace kestrix
