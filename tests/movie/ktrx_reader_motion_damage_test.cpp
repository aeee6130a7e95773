// A clip whose motion tables are damaged one field at a time: the reader
// announces the motion samples the tables locate inside the file, and every
// one of them reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "movie/ktrx_movie_reader.h"
#include "support/damaged_clips.h"
#include "support/located_motion.h"
#include "ktrx_reader_test_util.h"

namespace kestrix::test {
namespace {

struct MotionRead {
  std::string failure;  // what the first read that threw said
  uint64_t samples = 0;
  std::vector<float> values;
};

// `count` samples from `first` in reads of up to `batch`, until a read gives none or throws.
MotionRead ReadMotion(KtrxMovieReader& reader, uint32_t kind, uint64_t first, uint64_t count, uint64_t batch) {
  MotionRead all;
  while (all.samples < count) {
    const uint64_t asked = std::min(batch, count - all.samples);
    std::vector<float> values(asked * 3, -1.0f);
    uint32_t read = 0;
    try {
      reader.ReadMotionSamples(kind, first + all.samples, asked, &read, values.data(), values.size());
    } catch (const std::exception& failure) {
      all.failure = failure.what();
      break;
    }
    if (read == 0) break;
    all.samples += read;
    all.values.insert(all.values.end(), values.begin(), values.begin() + read * 3);
  }
  return all;
}

std::vector<float> ValuesOf(const LocatedMotion& located, uint64_t first, uint64_t count) {
  return {located.values.begin() + static_cast<std::ptrdiff_t>(first * 3),
          located.values.begin() + static_cast<std::ptrdiff_t>((first + count) * 3)};
}

TEST(ClipReaderMotionDamage, AClipAnnouncesTheMotionItsTablesLocateAndEveryAnnouncedSampleReads) {
  for (const MotionDamage& row : MotionDamages()) {
    SCOPED_TRACE(row.name);
    TempDirectory dir;
    const std::string path = dir.File("clip.ktrx");
    WriteDamagedClip(row.clip, row.damage, path);
    auto reader = OpenClip(path);
    const MovieFile file = MovieFile::Load(path);
    for (const uint32_t kind : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << "motion kind " << kind);
      const LocatedMotion located = LocateMotion(file, kind);
      if (row.keepsAll) {
        ASSERT_EQ(located.samples, row.clip.MotionSampleCount(kind));
        for (uint64_t i = 0; i < located.samples; ++i) {
          ASSERT_EQ(located.values[i * 3 + 2], SyntheticClip::MotionSample(kind, i, 2)) << "sample " << i;
        }
      }

      EXPECT_EQ(reader->GetMotionSampleCount(kind), located.samples);
      const uint64_t count = std::min<uint64_t>(reader->GetMotionSampleCount(kind), located.samples);
      for (const uint64_t batch : {uint64_t{1}, uint64_t{7}, uint64_t{4096}}) {
        SCOPED_TRACE(testing::Message() << "in reads of up to " << batch);
        const MotionRead all = ReadMotion(*reader, kind, 0, count, batch);
        EXPECT_EQ(all.failure, "");
        EXPECT_EQ(all.samples, count);
        EXPECT_TRUE(all.values == located.values);
      }

      // One read each, which may run past the last sample.
      const struct {
        uint64_t first, asked;
      } reads[] = {{0, count + 100}, {count / 2, count}, {count > 0 ? count - 1 : 0, 4}, {count, 4}};
      for (const auto& read : reads) {
        SCOPED_TRACE(testing::Message() << read.asked << " samples asked from " << read.first);
        const uint64_t exist = read.first < count ? std::min(read.asked, count - read.first) : 0;
        const MotionRead got = ReadMotion(*reader, kind, read.first, read.asked, read.asked);
        EXPECT_EQ(got.failure, "");
        EXPECT_EQ(got.samples, exist);
        EXPECT_TRUE(got.values == ValuesOf(located, read.first, exist));
      }
    }
  }
}

}  // namespace
}  // namespace kestrix::test
