#pragma once
// The demo's test scene, drawn in the sample planes a frame codes: a colour
// chart, smooth gradients, fine detail and a disc that moves from frame to
// frame. Frames are a pure function of their index.
#include <cstdint>
#include <vector>

#include "tests/support/image_encoder.h"
#include "tests/support/test_encoder.h"

namespace kestrix::demo {

struct SceneRegion {  // in macroblocks of 16 x 8 samples
  int column0, row0, column1, row1;  // [column0, column1) x [row0, row1)
};

class DemoScene {
 public:
  // width a multiple of 16, height of 8.
  DemoScene(uint16_t width, uint16_t height);

  uint16_t Width() const { return width_; }
  uint16_t Height() const { return height_; }
  // The planes of frame `index`.
  test::Mode0Planes Frame(uint64_t index) const;
  // The macroblocks the moving disc can touch in frame `index`; all others
  // are those of the still background.
  SceneRegion MovingRegion(uint64_t index) const;
  // Levels of every macroblock of frame `index` in raster order (the still
  // background is transformed once).
  std::vector<test::Mode0MacroblockLevels> Levels(uint64_t index) const;

 private:
  void DrawBackground(test::Mode0Planes& planes) const;
  void DrawDisc(test::Mode0Planes& planes, uint64_t index) const;
  double DiscCentreX(uint64_t index) const;

  uint16_t width_, height_;
  test::Mode0Planes background_;
  std::vector<test::Mode0MacroblockLevels> backgroundLevels_;
};

// The planes as a half-resolution decode shows them: plane 0 averaged over
// 2 x 2 samples; the difference planes as they are in coding mode 0 (they
// keep their size), averaged the same way in coding mode 1.
test::Mode0Planes HalvedPlanes(const test::Mode0Planes& planes, bool halveDifferences = false);

// Frame bitstreams of the scene: coding mode 0 (near-lossless, 8 x 4 tiles)
// and coding mode 1 (the scene transformed again for that mode's scan order
// at its finest quantisation, block edges left as decoded, in four
// partitions per tile).
std::vector<uint8_t> EncodeMode0SceneFrame(const DemoScene& scene, uint64_t index);
std::vector<uint8_t> EncodeMode1SceneFrame(const DemoScene& scene, uint64_t index);

}  // namespace kestrix::demo
