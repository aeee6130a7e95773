/*
 * Draws the scene into a full-size brightness plane and two difference planes of half its width
 * and height, and feeds them to the two frame encoders. The constructor draws the still background
 * and transforms it once; each frame starts from a copy and blends the disc over it. MovingRegion
 * bounds both the drawing and the macroblocks that Levels transforms again, so the two stay in
 * step. After construction the members are only read, which lets the clip writer's threads share
 * one scene.
 */
#include "demo_scene.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tests/support/frame_encoder.h"

namespace kestrix::demo {
namespace {

constexpr uint8_t kTileColumns = 8, kTileRows = 4;
constexpr double kDiscRadiusFraction = 0.09;  // of the frame height

// Rounds first, then saturates at the 12-bit limits: 4095.6 becomes 4096, then 4095.
uint16_t Luma(double value) { return static_cast<uint16_t>(std::clamp(std::lround(value), 0L, 4095L)); }
int16_t Diff(double value) { return static_cast<int16_t>(std::clamp(std::lround(value), -2048L, 2047L)); }

}  // namespace

DemoScene::DemoScene(uint16_t width, uint16_t height) : width_(width), height_(height) {
  if (width % 16 || height % 8 || width < 64 || height < 64) {
    throw std::invalid_argument("demo scene: the frame size must be whole macroblocks, at least 64 x 64");
  }
  background_.width = width;
  background_.height = height;
  background_.plane0.resize(size_t{width} * height);
  // One difference sample covers 2 x 2 brightness samples, which makes 518400 for 1920 x 1080.
  background_.a.resize(background_.plane0.size() / 4);
  background_.b.resize(background_.a.size());
  DrawBackground(background_);
  backgroundLevels_ = test::Mode0LevelsFromPlanes(background_);
}

// Left two thirds, top: a chart of 6 x 4 patches, the difference planes
// spanning their range across and down, brightness rising by row. Right
// third, top: rings of rising frequency (fine detail). Bottom: a horizontal
// brightness ramp over a slow colour drift.
void DemoScene::DrawBackground(test::Mode0Planes& p) const {
  const int w = width_, h = height_, chartW = w * 2 / 3, chartH = h * 5 / 8;
  const double ringX = chartW + (w - chartW) / 2.0, ringY = chartH / 2.0;
  const double ringR = std::min(w - chartW, chartH) / 2.0 - 4;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double value;
      if (y < chartH && x < chartW) {
        const int px = x * 6 / chartW, py = y * 4 / chartH;
        // The remainder is the position inside a patch, scaled by 6. At width 1920 chartW is 1280
        // and the limit 21, so the first three or four columns of a patch form the gap.
        const bool gap = (x * 6 % chartW) < chartW / 60 || (y * 4 % chartH) < chartH / 40;
        value = gap ? 180 : 160 + 170 * py + 12 * px;
      } else if (y < chartH) {
        const double dx = x - ringX, dy = y - ringY, r = std::sqrt(dx * dx + dy * dy);
        // The phase grows with r squared, so the rings tighten outwards; at ringR one cycle takes
        // 2.2 samples, just above the two that sampling needs.
        value = r <= ringR ? 420 + 260 * std::cos(r * r * 3.14159 / (2.2 * ringR)) : 300;
      } else {
        value = 30 + 870.0 * x / (w - 1);
      }
      p.plane0[size_t(y) * w + x] = Luma(value);
    }
  }
  const int cw = w / 2, ch = h / 2, chartCW = chartW / 2, chartCH = chartH / 2;
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) {
      double a = 0, b = 0;
      if (y < chartCH && x < chartCW) {
        const int px = x * 6 / chartCW, py = y * 4 / chartCH;
        const bool gap = (x * 6 % chartCW) < chartCW / 60 || (y * 4 % chartCH) < chartCH / 40;
        if (!gap) {
          // The six columns step from -300 to 300 and the four rows from 270 to -270; gaps keep
          // zero in both planes.
          a = -300 + 120.0 * px;
          b = 270 - 180.0 * py;
        }
      } else if (y >= chartCH) {
        a = 150 * std::sin(x * 6.2832 / cw);
        b = 150 * std::cos(x * 6.2832 / cw);
      }
      p.a[size_t(y) * cw + x] = Diff(a);
      p.b[size_t(y) * cw + x] = Diff(b);
    }
  }
}

double DemoScene::DiscCentreX(uint64_t index) const {
  // Across the chart and back in 48 frames.
  const double radius = kDiscRadiusFraction * height_;
  // The disc's edge touches the chart's sides at the turning points. At 1920 x 1080 the radius is
  // 97.2 and the span 1085.6: the centre is at 97.2 in frame 0, 1182.8 in frame 24 and 640 in
  // frame 36, where phase 1.5 folds back to 0.5.
  const double span = width_ * 2.0 / 3.0 - 2 * radius;
  const double phase = static_cast<double>(index % 48) / 24.0;
  return radius + span * (phase <= 1 ? phase : 2 - phase);
}

void DemoScene::DrawDisc(test::Mode0Planes& p, uint64_t index) const {
  const double radius = kDiscRadiusFraction * height_, cx = DiscCentreX(index), cy = height_ * 5.0 / 16.0;
  const SceneRegion r = MovingRegion(index);
  for (int y = r.row0 * 8; y < r.row1 * 8; ++y) {
    for (int x = r.column0 * 16; x < r.column1 * 16; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      // Cover is 1 up to half a sample inside the radius, 0.5 on it and 0 from half a sample
      // outside.
      const double cover = std::clamp(radius - d + 0.5, 0.0, 1.0);  // soft edge of one sample
      uint16_t& s = p.plane0[size_t(y) * width_ + x];
      s = Luma(s * (1 - cover) + 750 * cover);
      // A difference sample takes the cover of the top left of its four brightness samples. The
      // region starts on even coordinates, so each one inside it is blended exactly once.
      if (x % 2 == 0 && y % 2 == 0) {
        const size_t c = size_t(y / 2) * (width_ / 2) + x / 2;
        p.a[c] = Diff(p.a[c] * (1 - cover) - 250 * cover);
        p.b[c] = Diff(p.b[c] * (1 - cover) - 250 * cover);
      }
    }
  }
}

SceneRegion DemoScene::MovingRegion(uint64_t index) const {
  // The extra sample of radius takes in the soft edge, which reaches half a sample beyond the
  // disc. Frame 0 at 1920 x 1080 has its centre at (97.2, 337.5), giving columns 0 to 13 and rows
  // 29 to 55, ends excluded; the left bound comes out as -1 and is clamped.
  const double radius = kDiscRadiusFraction * height_ + 1, cx = DiscCentreX(index), cy = height_ * 5.0 / 16.0;
  SceneRegion r;
  r.column0 = std::max(0, static_cast<int>(std::floor((cx - radius) / 16)));
  r.column1 = std::min(width_ / 16, static_cast<int>(std::ceil((cx + radius) / 16)));
  r.row0 = std::max(0, static_cast<int>(std::floor((cy - radius) / 8)));
  r.row1 = std::min(height_ / 8, static_cast<int>(std::ceil((cy + radius) / 8)));
  return r;
}

test::Mode0Planes DemoScene::Frame(uint64_t index) const {
  test::Mode0Planes planes = background_;
  DrawDisc(planes, index);
  return planes;
}

std::vector<test::Mode0MacroblockLevels> DemoScene::Levels(uint64_t index) const {
  const test::Mode0Planes planes = Frame(index);
  // Only the region's macroblocks are replaced below, in frame 0 at 1920 x 1080 338 out of 16200.
  std::vector<test::Mode0MacroblockLevels> levels = backgroundLevels_;
  const SceneRegion r = MovingRegion(index);
  for (int row = r.row0; row < r.row1; ++row)
    for (int column = r.column0; column < r.column1; ++column)
      levels[size_t(row) * (width_ / 16) + column] = test::Mode0MacroblockLevelsAt(planes, column, row);
  return levels;
}

std::vector<uint8_t> EncodeMode0SceneFrame(const DemoScene& scene, uint64_t index) {
  return test::EncodeMode0Frame(test::NearLosslessMode0Builder(), scene.Width(), scene.Height(),
                                scene.Levels(index), kTileColumns, kTileRows, 2);
}

// This mode is encoded from the whole planes, so the stored background levels play no part here.
std::vector<uint8_t> EncodeMode1SceneFrame(const DemoScene& scene, uint64_t index) {
  return test::EncodeMode1Image(scene.Frame(index), kTileColumns, kTileRows);
}

namespace {

// Samples of a width x height plane averaged over 2 x 2 cells, rounded to
// nearest (halves away from zero).
template <typename T>
std::vector<T> Halve(const std::vector<T>& plane, uint32_t width, uint32_t height) {
  // An odd last column or row is dropped by the integer division.
  std::vector<T> out(size_t{width / 2} * (height / 2));
  for (uint32_t y = 0; y < height / 2; ++y)
    for (uint32_t x = 0; x < width / 2; ++x) {
      const size_t s = size_t{2 * y} * width + 2 * x;
      const double mean = (double(plane[s]) + plane[s + 1] + plane[s + width] + plane[s + width + 1]) / 4;
      out[size_t{y} * (width / 2) + x] = static_cast<T>(std::lround(mean));
    }
  return out;
}

}  // namespace

test::Mode0Planes HalvedPlanes(const test::Mode0Planes& p, bool halveDifferences) {
  test::Mode0Planes h;
  h.width = p.width / 2;
  h.height = p.height / 2;
  h.plane0 = Halve(p.plane0, p.width, p.height);
  // The difference planes are already half size, so their own dimensions are passed. From 1920 x
  // 1080 they stay 960 x 540, equal to the new plane 0, or shrink to 480 x 270 when halved.
  h.a = halveDifferences ? Halve(p.a, p.width / 2, p.height / 2) : p.a;
  h.b = halveDifferences ? Halve(p.b, p.width / 2, p.height / 2) : p.b;
  return h;
}

}  // namespace kestrix::demo
