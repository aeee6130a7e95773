// Trims of clips whose motion tables are damaged one field at a time: a trim
// copies the motion samples of its range among those the clip announces,
// and the trimmed clip announces every motion sample it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs/damaged_trim_source.h"
#include "jobs/trim_test_support.h"
#include "support/chunk_extents.h"
#include "support/damaged_clips.h"
#include "support/located_motion.h"

namespace kestrix::test {
namespace {

// The motion samples of frames [first, end) among a track's `samples`: from
// the one nearest the range's start to the one after its end, at least one;
// the times come from the frames' sensor rate.
std::vector<float> MotionOfFrames(const LocatedMotion& source, uint32_t rate, float sensorRate, uint64_t first,
                                  uint64_t end) {
  if (source.samples == 0) return {};
  const uint64_t i0 = std::min<uint64_t>(std::lround(float(first) / sensorRate * float(rate)), source.samples - 1);
  const uint64_t i1 = std::min<uint64_t>(uint64_t(std::ceil(float(end) / sensorRate * float(rate))), source.samples);
  const uint64_t count = i1 > i0 ? i1 - i0 : 1;
  return {source.values.begin() + static_cast<std::ptrdiff_t>(i0 * 3),
          source.values.begin() + static_cast<std::ptrdiff_t>((i0 + count) * 3)};
}

TEST(TrimDamagedMotion, ATrimCopiesTheAnnouncedMotionOfItsRangeAndAnnouncesAllItHolds) {
  const uint32_t rates[2] = {200, 100};  // SmallAudioClip's gyroscope and accelerometer
  const float sensorRate = 24000.0f / 1001.0f;  // of every synthetic frame
  for (const MotionDamage& row : MotionDamages()) {
    SCOPED_TRACE(row.name);
    TrimHost host;
    const DamagedTrimSource damaged(host, row);
    ASSERT_TRUE(damaged.clip);
    const MovieFile source = MovieFile::Load(damaged.path);
    const uint64_t frames = row.clip.FrameCountTotal();
    struct Range {
      uint64_t first, count;
    } ranges[] = {{0, frames}, {1, frames - 1}, {frames - 1, 1}};
    for (const Range& range : ranges) {
      SCOPED_TRACE(testing::Message() << "frames " << range.first << " to " << range.first + range.count - 1);
      const std::string output = host.dir.File("out-" + std::to_string(range.first) + ".ktrx");
      const HRESULT result = host.Trim(damaged.clip.Get(), output, range.first, range.count).result;
      EXPECT_EQ(result, S_OK);
      if (result != S_OK) continue;

      const MovieFile trimmedFile = MovieFile::Load(output);
      auto trimmed = OpenOutput(output);
      for (const uint32_t kind : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "motion kind " << kind);
        const std::vector<float> expected = MotionOfFrames(LocateMotion(source, kind), rates[kind], sensorRate,
                                                           range.first, range.first + range.count);
        const LocatedMotion held = LocateMotion(trimmedFile, kind);
        EXPECT_TRUE(held.values == expected) << held.samples << " samples held, " << expected.size() / 3 << " expected";
        EXPECT_EQ(trimmed->GetMotionSampleCount(kind), held.samples) << "the trimmed clip announces what it holds";
        if (expected.empty()) EXPECT_FALSE(MotionTrackOf(trimmedFile, kind)) << "no track with empty tables";
      }
      const std::optional<std::string> fault = ChunkLayoutFault(trimmedFile);
      EXPECT_FALSE(fault) << fault.value_or("");
    }
  }
}

}  // namespace
}  // namespace kestrix::test
