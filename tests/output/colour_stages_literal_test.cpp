// The colour pieces against plain-float transcriptions of their steps, one
// statement per operation in the grouping the steps give. A regrouped sum
// or a fused step shows up here, where scalar against SSE 4.1 cannot see
// it (both builds come from one template).
#include <vector>

#include "isa/output/colour_stages.h"
#include "output_test_support.h"

namespace kestrix {
namespace {

using namespace output_test;

// With a NaN on either side the comparison is false and b comes back, so argument order matters:
// Min(NaN, 1) is 1, but Min(1, NaN) is NaN. Max follows the same rule.
float Min(float a, float b) { return a < b ? a : b; }  // the SSE operand rule
float Max(float a, float b) { return a > b ? a : b; }

// ---------------------------------------------------------------- highlight recovery
void LiteralHighlightRecovery(float (&c)[3], const HighlightRecoveryParams& p, const WhiteBalanceParams& wb, int j) {
  const float scale = p.rampScale.v[j];
  const float offset = p.rampOffset.v[j];
  const float reference = c[p.referenceChannel];
  // The rules run in order on the same c, so a later rule can take as its source a channel that an
  // earlier one has raised.
  for (const auto& rule : p.rules) {
    const int t = rule.target, s = rule.source;
    const float P = rule.referenceWeight.v[j], Q = rule.sourceWeight.v[j];
    // The ramp tells how near the source is to its clip level. For a clip level of 10000 the scale
    // is 1/1000 and the offset -9, so 9000 gives 0, 9500 gives 0.5 and 10000 gives 1. A NaN leaves
    // the first clamp as 1.
    float h = c[s] * scale;
    h = h + offset;
    h = Min(h, 1.0f);
    h = Max(h, 0.0f);
    // w falls from 0.5 to 0 as the source nears clipping, so a clipped source drops out of the
    // estimate and the reference carries it alone.
    float w = h * 0.5f;
    w = 0.5f - w;
    const float oneMinusW = 1.0f - w;
    const float referenceFactor = oneMinusW * P;
    const float referencePart = referenceFactor * reference;
    const float sourceFactor = w * Q;
    const float sourcePart = sourceFactor * c[s];
    const float estimate = referencePart + sourcePart;
    float u = c[t] * scale;
    u = u + offset;
    u = Min(u, 1.0f);
    u = Max(u, 0.0f);
    // The target's own ramp sets how far it moves: below the ramp u is 0 and the channel keeps its
    // value, even under a higher estimate.
    const float keep = 1.0f - u;
    const float kept = keep * c[t];
    const float moved = estimate * u;
    const float raised = kept + moved;
    if (c[t] < estimate) c[t] = raised;
  }
  // White balance comes last because the ramps compare levels before gain. No upper bound is
  // applied here, unlike the path in LiteralFrontEnd that skips recovery.
  for (int k = 0; k < 3; ++k) {
    const float gained = c[k] * wb.gain[k].v[j];
    c[k] = gained + wb.offset[k].v[j];
  }
}

// ---------------------------------------------------------------- table-A front end
void LiteralFrontEnd(float (&out)[3], int key, const OutputStageAFrame& f, std::uint16_t sample0, std::int16_t sampleA,
                     std::int16_t sampleB, int j) {
  const float c0 = static_cast<float>(sample0), a = static_cast<float>(sampleA), b = static_cast<float>(sampleB);
  float c[3];
  // The three channels are c0 - a/2 + 1.5b, c0 - a/2 - b/2 and c0 + 1.5a - b/2. Samples 100, 0,
  // -1000 give -1400, 600, 600, and the clamp below turns the first into 0.
  const float aHalf = a * -0.5f;
  const float common = c0 + aHalf;
  const float b15 = b * 1.5f;
  c[0] = common + b15;
  const float bHalf = b * -0.5f;
  c[1] = common + bHalf;
  const float a15 = a * 1.5f;
  const float other = c0 + a15;
  c[2] = other + bHalf;
  for (float& x : c) {
    x = Max(x, 0.0f);
    x = Min(x, 4095.0f);
  }
  const CurveParams& curve = f.inputCurve;
  for (float& x : c) {
    // A value equal to the knee takes the quadratic. It is evaluated as (A * x + B) * x + C;
    // expanding it would round differently.
    if (curve.knee.v[j] <= x) {
      float y = curve.quadA.v[j] * x;
      y = y + curve.quadB.v[j];
      y = y * x;
      x = y + curve.quadC.v[j];
    } else {
      const float y = curve.linearScale.v[j] * x;
      x = y + curve.linearOffset.v[j];
    }
  }
  if (key & kBodyKeyHighlightRecovery) {
    LiteralHighlightRecovery(c, f.highlightParams, f.whiteBalance, j);
  } else {
    for (int k = 0; k < 3; ++k) {
      const float gained = f.whiteBalance.gain[k].v[j] * c[k];
      const float offset = gained + f.whiteBalance.offset[k].v[j];
      // The bound is on top only, so a negative offset can still leave a channel below 0.
      c[k] = Min(offset, 65535.0f);
    }
  }
  // Working on differences from c[2] makes six coefficients enough and passes a grey pixel through
  // unchanged. The lambda reads c and not out, so the later call with satCompMatrix starts from
  // the same white-balanced colour.
  const auto matrix = [&](const MatrixParams& m, float (&o)[3]) {
    const float d0 = c[0] - c[2];
    const float d1 = c[1] - c[2];
    for (int k = 0; k < 3; ++k) {
      const float first = m.m[2 * k].v[j] * d0;
      const float second = m.m[2 * k + 1].v[j] * d1;
      const float sum = first + second;
      o[k] = sum + c[2];
    }
  };
  matrix(f.colourMatrix, out);
  if (key & kBodyKeySatComp) {
    const SatCompParams& s = f.satCompParams;
    const float black = f.blackLevelOut.v[j];
    const float e0 = out[0] - black, e1 = out[1] - black, e2 = out[2] - black;
    const float pair = e0 + e1;
    const float sum = pair + e2;
    // The floor keeps the division by total away from zero and from negative sums.
    const float total = Max(sum, 0.0001f);
    const float highest = Max(e0, Max(e1, e2));
    const float lowest = Min(e0, Min(e1, e2));
    const float plus = highest + total;
    const float lowest4 = lowest * 4.0f;
    // The measure is (highest + total - 4 * lowest) / (2 * total). Levels (2, 0, 0) give 4 / 4 =
    // 1, (2, 2, 0) give 6 / 8 = 0.75 and equal positive levels give 0.
    const float spread = plus - lowest4;
    const float ratioToTotal = spread / total;
    const float sat = ratioToTotal * 0.5f;
    float r = sat;
    if (sat > s.threshold.v[j]) {
      const float slope = sat * s.remapSlope.v[j];
      r = slope + s.remapOffset.v[j];
    }
    // A measure of 0 or less keeps the ratio at 1, which makes mix 0 and leaves the pixel alone
    // without dividing by zero.
    float ratio = 1.0f;
    if (sat > 0.0f) ratio = r / sat;
    const float weighted = total * s.weightScale.v[j];
    float weight = weighted + s.weightOffset.v[j];
    weight = Min(weight, 1.0f);
    weight = Max(weight, 0.0f);
    // The weight fades the ratio towards 1: ratio 0.5 at weight 0.5 gives f1 = 0.75 and a mix of
    // 0.25 times the strength. A ratio above 1 makes mix negative for a positive strength and
    // pushes the pixel away from n.
    const float ratioMinusOne = ratio - 1.0f;
    const float scaled = ratioMinusOne * weight;
    const float f1 = scaled + 1.0f;
    const float oneMinus = 1.0f - f1;
    const float mix = oneMinus * s.strength.v[j];
    float n[3];
    matrix(f.satCompMatrix, n);
    for (int k = 0; k < 3; ++k) {
      const float towards = n[k] - out[k];
      const float step = towards * mix;
      out[k] = step + out[k];
    }
  }
}

// ---------------------------------------------------------------- saturation step
void LiteralSaturationStep(float (&o)[3], float k) {
  const float d0 = o[1] - o[0];
  const float d1 = o[2] - o[1];
  const float d2 = o[0] - o[2];
  // Each e is three times the distance from its channel to the mean, for example e0 = o[1] + o[2]
  // - 2 * o[0]. So k = 0 keeps the colour and k = 1/3 brings all channels to the mean, before the
  // expansion.
  const float e0 = d0 - d2, e1 = d1 - d0, e2 = d2 - d1;
  const float t0 = e0 * k, t1 = e1 * k, t2 = e2 * k;
  const float y0 = t0 + o[0], y1 = t1 + o[1], y2 = t2 + o[2];
  const float y[3] = {y0, y1, y2};
  for (int i = 0; i < 3; ++i) {
    const float expanded = y[i] * 1.1689497f;
    o[i] = expanded + -0.07305936f;
  }
}

// ---------------------------------------------------------------- tetrahedral sampler
void LiteralTetrahedral(float (&c)[3], const float* lattice, std::uint32_t n, float scale) {
  int i[3];
  float f[3];
  for (int k = 0; k < 3; ++k) {
    // A NaN becomes 0.9999 here. The cap below 1 keeps the upper corner inside the lattice: n = 33
    // with scale 32 gives at most 31.9968, so the cell is 31 and its far corner 32, the last
    // point.
    const float m = Min(c[k], 0.9999f);
    const float x = Max(m, 0.0f);
    const float p = scale * x;
    i[k] = static_cast<int>(p);
    f[k] = p - std::floor(p);
  }
  const float fR = f[0], fG = f[1], fB = f[2];
  int second[3], third[3];
  float w[4];
  // The order of the fractions picks the tetrahedron, and the weights are the gaps between the
  // sorted fractions. R 0.2, G 0.7, B 0.5 gives 0.3, 0.2, 0.2, 0.3 for (0,0,0), (0,1,0), (0,1,1),
  // (1,1,1). Three equal fractions also land here.
  if (fG >= fB && fB >= fR) {
    second[0] = 0, second[1] = 1, second[2] = 0, third[0] = 0, third[1] = 1, third[2] = 1;
    w[0] = 1 - fG, w[1] = fG - fB, w[2] = fB - fR, w[3] = fR;
  } else if (fB > fR && fR > fG) {
    second[0] = 0, second[1] = 0, second[2] = 1, third[0] = 1, third[1] = 0, third[2] = 1;
    w[0] = 1 - fB, w[1] = fB - fR, w[2] = fR - fG, w[3] = fG;
  } else if (fB > fG && fG >= fR) {
    second[0] = 0, second[1] = 0, second[2] = 1, third[0] = 0, third[1] = 1, third[2] = 1;
    w[0] = 1 - fB, w[1] = fB - fG, w[2] = fG - fR, w[3] = fR;
  } else if (fR >= fG && fG > fB) {
    second[0] = 1, second[1] = 0, second[2] = 0, third[0] = 1, third[1] = 1, third[2] = 0;
    w[0] = 1 - fR, w[1] = fR - fG, w[2] = fG - fB, w[3] = fB;
  } else if (fG > fR && fR >= fB) {
    second[0] = 0, second[1] = 1, second[2] = 0, third[0] = 1, third[1] = 1, third[2] = 0;
    w[0] = 1 - fG, w[1] = fG - fR, w[2] = fR - fB, w[3] = fB;
  } else {
    // What remains is R first, B second and G last, with ties allowed between neighbours but not
    // across all three.
    second[0] = 1, second[1] = 0, second[2] = 0, third[0] = 1, third[1] = 0, third[2] = 1;
    w[0] = 1 - fR, w[1] = fR - fB, w[2] = fB - fG, w[3] = fG;
  }
  const int origin[3] = {0, 0, 0}, far[3] = {1, 1, 1};
  // This order pairs with w and also fixes the order of the additions, which decides the rounding.
  const int* vertices[4] = {origin, second, third, far};
  for (int k = 0; k < 3; ++k) {
    float sum = 0.0f;
    for (int v = 0; v < 4; ++v) {
      // Red steps slowest and blue fastest. With n = 5 the point (1, 2, 3) is entry (1 * 5 + 2) *
      // 5 + 3 = 38, stored in floats 114 to 116.
      const std::size_t e = (static_cast<std::size_t>(i[0] + vertices[v][0]) * n + (i[1] + vertices[v][1])) * n +
                            (i[2] + vertices[v][2]);
      const float product = w[v] * lattice[3 * e + k];
      sum = sum + product;
    }
    c[k] = sum;
  }
}

// The remainder runs from 0 to 1000000 inclusive, so both ends of the range can occur.
float Plausible(std::mt19937& random, float low, float high) {
  return low + (high - low) * static_cast<float>(random() % 1000001) / 1000000.0f;
}

TEST(ColourStagesLiteral, FrontEndAndHighlightRecoveryFollowTheSteps) {
  std::mt19937 random(1105);
  for (int round = 0; round < 3000; ++round) {
    auto record = MakePlainRecord();
    FrameProcessingConstants& r = *record;
    r.blackModelLinear[0] = Plausible(random, 0, 20);
    r.blackModelLinear[1] = Plausible(random, -300, 300);
    r.blackModelQuadratic[0] = Plausible(random, -0.002f, 0.002f);
    r.blackModelQuadratic[1] = Plausible(random, 5, 20);
    r.blackModelQuadratic[2] = Plausible(random, -500, 500);
    r.blackModelReference = Plausible(random, 0, 4096);
    for (int k = 0; k < 3; ++k) {
      r.whiteBalanceGains[k] = Plausible(random, 0.3f, 3);
      r.whiteBalanceOffsets[k] = Plausible(random, -3000, 1000);
    }
    for (int i = 0; i < 6; ++i) {
      r.matrix[i] = Plausible(random, -0.8f, 1.8f);
      r.compressedMatrix[i] = Plausible(random, -0.8f, 1.8f);
    }
    const float clip = Plausible(random, 2000, 60000);
    // The ramp rises from 0 at 90 % of the clip level to 1 at the clip level.
    r.hrRampScale = 1.0f / (clip - 0.9f * clip);
    r.hrRampOffset = (-1.0f / (clip - 0.9f * clip)) * (0.9f * clip);
    r.hrReferenceChannel = static_cast<std::int32_t>(random() % 3);
    // The two rules rebuild the two other channels from each other. Reference 1 gives target 2
    // from source 0, then target 0 from source 2, so the reference itself is not written.
    r.hrRule1Target = static_cast<std::uint16_t>((r.hrReferenceChannel + 1) % 3);
    r.hrRule1Source = static_cast<std::uint16_t>((r.hrReferenceChannel + 2) % 3);
    r.hrRule2Target = r.hrRule1Source;
    r.hrRule2Source = r.hrRule1Target;
    r.hrRule1ToReference = Plausible(random, 0.3f, 3);
    r.hrRule1ToSource = Plausible(random, 0.3f, 3);
    r.hrRule2ToReference = Plausible(random, 0.3f, 3);
    r.hrRule2ToSource = Plausible(random, 0.3f, 3);
    r.outputBlackLevel = Plausible(random, 0, 4000);
    r.satCompScale = Plausible(random, 0, 0.0002f);
    r.satCompBias = Plausible(random, -0.2f, 0.2f);
    r.satCompSlope = Plausible(random, 0, 1);
    r.satCompKnee = Plausible(random, 0, 0.5f);
    r.satCompInvLimit = Plausible(random, 0, 4);
    r.satCompThreshold = Plausible(random, 0, 1);
    // Built once the record is filled. The literal steps read their parameters from this same
    // frame, so the comparison covers the arithmetic and not how the parameters are derived.
    OutputStageAFrame frame(r, nullptr, 0, 8);
    std::uint16_t plane0[4];
    std::int16_t a[4], b[4];
    for (int j = 0; j < 4; ++j) {
      // Values up to 4599 go past the 4095 limit, so the upper clamp is exercised even with small
      // differences.
      plane0[j] = static_cast<std::uint16_t>(random() % 4600);
      a[j] = static_cast<std::int16_t>(static_cast<int>(random() % 5000) - 2500);
      b[j] = static_cast<std::int16_t>(static_cast<int>(random() % 5000) - 2500);
    }
    // These keys cover the four on/off combinations of highlight recovery and saturation
    // compression, in the order of frontEnds below.
    const int keys[4] = {0, 1, 16, 17};
    const decltype(&ColourFrontEndA<scalar::Lanes, 0>) frontEnds[4] = {
        &ColourFrontEndA<scalar::Lanes, 0>, &ColourFrontEndA<scalar::Lanes, 1>, &ColourFrontEndA<scalar::Lanes, 16>,
        &ColourFrontEndA<scalar::Lanes, 17>};
    for (int i = 0; i < 4; ++i) {
      Rgb4 out;
      frontEnds[i](&out, &frame.context, plane0, a, b);
      for (int j = 0; j < 4; ++j) {
        float expected[3];
        LiteralFrontEnd(expected, keys[i], frame, plane0[j], a[j], b[j], j);
        for (int k = 0; k < 3; ++k)
          ASSERT_TRUE(SameFloat(out.c[k].v[j], expected[k]))
              << "key " << keys[i] << " lane " << j << " channel " << k << ": " << out.c[k].v[j] << " against "
              << expected[k];
      }
    }
  }
}

TEST(ColourStagesLiteral, SaturationStepAndTetrahedralSumFollowTheSteps) {
  std::mt19937 random(1206);
  const std::uint32_t sizes[] = {2, 5, 33};
  std::vector<std::vector<float>> lattices;
  for (std::uint32_t n : sizes) {
    lattices.emplace_back(static_cast<std::size_t>(n) * n * n * 3);
    for (float& v : lattices.back()) v = Plausible(random, -0.2f, 1.2f);
  }
  for (int round = 0; round < 20000; ++round) {
    Rgb4 in;
    // About one value in sixteen is a multiple of 1/8, which produces equal fractions and exact
    // lattice points: 0.25 on the 5-point lattice lands on coordinate 1. The rest reach beyond 0
    // and 1 to hit both clamps.
    for (auto& c : in.c)
      for (float& v : c.v) v = random() % 16 == 0 ? static_cast<float>(random() % 9) / 8.0f : Plausible(random, -0.3f, 1.3f);
    const Float4 k = SplatFloat4(Plausible(random, -1, 1));
    Rgb4 out;
    SaturationStep<scalar::Lanes>::Apply(&out, &in, &k);
    const int which = round % 3;
    const Float4 scale = SplatFloat4(static_cast<float>(sizes[which]) - 1.0f);
    Rgb4 sampled;
    Lut3D<scalar::Lanes>::SampleTetrahedral(&sampled, &in, lattices[which].data(), sizes[which], &scale);
    for (int j = 0; j < 4; ++j) {
      // The literal steps overwrite their argument, so each gets its own copy. Both start from the
      // input, as the sampler was not fed the saturated colour.
      float o[3] = {in.c[0].v[j], in.c[1].v[j], in.c[2].v[j]};
      float t[3] = {o[0], o[1], o[2]};
      LiteralSaturationStep(o, k.v[0]);
      LiteralTetrahedral(t, lattices[which].data(), sizes[which], scale.v[0]);
      for (int c = 0; c < 3; ++c) {
        ASSERT_TRUE(SameFloat(out.c[c].v[j], o[c])) << "saturation lane " << j << " channel " << c;
        ASSERT_TRUE(SameFloat(sampled.c[c].v[j], t[c])) << "tetrahedral N " << sizes[which] << " channel " << c;
      }
    }
  }
}

}  // namespace
}  // namespace kestrix
