// A clip whose motion tables are damaged one field at a time: its motion
// interfaces announce the samples the tables locate inside its file, and
// every announced sample reads through them, in ranges of any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "clip_test_support.h"
#include "support/damaged_clips.h"
#include "support/located_motion.h"

namespace kestrix::api::test {
namespace {

using kestrix::test::LocatedMotion;
using kestrix::test::LocateMotion;
using kestrix::test::MotionDamage;
using kestrix::test::MotionDamages;
using kestrix::test::MovieFile;

template <typename Motion>
ComRef<Motion> MotionOf(IKestrixClip& clip, REFIID iid) {
  Motion* motion = nullptr;
  EXPECT_EQ(clip.QueryInterface(iid, reinterpret_cast<void**>(&motion)), S_OK);
  return ComRef<Motion>::Adopt(motion);
}

// Every announced sample in ranges of up to `batch`, and the whole track at
// once (a count of 0); a range past the last sample is refused.
template <typename Motion>
void ExpectEveryAnnouncedSampleReads(Motion& motion, const LocatedMotion& located) {
  std::uint32_t announced = 0;
  ASSERT_EQ(motion.GetSampleCount(&announced), S_OK);
  EXPECT_EQ(announced, located.samples);
  const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(announced, located.samples));

  for (const std::uint32_t batch : {1u, 7u, 4096u}) {
    SCOPED_TRACE(testing::Message() << "in ranges of up to " << batch);
    std::vector<float> values;
    for (std::uint32_t first = 0; first < count;) {
      const std::uint32_t asked = std::min(batch, count - first);
      std::vector<float> range(std::size_t{asked} * 3, -1.0f);
      std::uint32_t read = 0;
      ASSERT_EQ(motion.GetSampleRange(first, asked, range.data(), &read), S_OK) << "from " << first;
      ASSERT_EQ(read, asked) << "from " << first;
      values.insert(values.end(), range.begin(), range.end());
      first += read;
    }
    EXPECT_TRUE(values == located.values);
  }

  // Room for every sample announced, as a host that asks for all of them gives.
  std::vector<float> all(std::size_t{announced} * 3 + 3, -1.0f);
  std::uint32_t read = 0;
  EXPECT_EQ(motion.GetSampleRange(0, 0, all.data(), &read), announced > 0 ? S_OK : E_INVALIDARG) << "all at once";
  if (announced > 0) {
    EXPECT_EQ(read, located.samples);
    EXPECT_TRUE(std::vector<float>(all.begin(), all.begin() + std::min<std::ptrdiff_t>(read * 3, all.size())) ==
                located.values);
  }
  EXPECT_EQ(motion.GetSampleRange(announced, 1, all.data(), &read), E_INVALIDARG) << "from the count";
}

TEST(ClipMotionDamage, TheMotionInterfacesAnnounceTheSamplesTheTablesLocateAndReadEveryOne) {
  for (const MotionDamage& row : MotionDamages()) {
    SCOPED_TRACE(row.name);
    TempDirectory dir;
    FakeClipCodec codec;
    const std::string path = dir.File("clip.ktrx");
    kestrix::test::WriteDamagedClip(row.clip, row.damage, path);
    ComRef<IKestrixClip> clip = OpenTestClip(codec, path);
    ASSERT_TRUE(clip);
    const MovieFile file = MovieFile::Load(path);
    {
      SCOPED_TRACE("gyroscope");
      ComRef<IKestrixClipGyroscopeMotion> gyroscope =
          MotionOf<IKestrixClipGyroscopeMotion>(*clip.Get(), IID_IKestrixClipGyroscopeMotion);
      ASSERT_TRUE(gyroscope);
      ExpectEveryAnnouncedSampleReads(*gyroscope.Get(), LocateMotion(file, 0));
    }
    {
      SCOPED_TRACE("accelerometer");
      ComRef<IKestrixClipAccelerometerMotion> accelerometer =
          MotionOf<IKestrixClipAccelerometerMotion>(*clip.Get(), IID_IKestrixClipAccelerometerMotion);
      ASSERT_TRUE(accelerometer);
      ExpectEveryAnnouncedSampleReads(*accelerometer.Get(), LocateMotion(file, 1));
    }
  }
}

// Tables that locate every sample but a sample whose stored bytes are not a
// motion sample: a range that holds it fails, the others still read.
TEST(ClipMotionDamage, ARangeHoldingASampleThatCannotBeReadFails) {
  TempDirectory dir;
  FakeClipCodec codec;
  const std::string path = dir.File("clip.ktrx");
  kestrix::test::WriteDamagedClip(kestrix::test::SmallAudioClip(), kestrix::test::FirstMotionSampleStoredSize(0, 7),
                                  path);
  ComRef<IKestrixClip> clip = OpenTestClip(codec, path);
  ASSERT_TRUE(clip);
  ComRef<IKestrixClipGyroscopeMotion> gyroscope =
      MotionOf<IKestrixClipGyroscopeMotion>(*clip.Get(), IID_IKestrixClipGyroscopeMotion);
  ASSERT_TRUE(gyroscope);
  std::uint32_t announced = 0;
  ASSERT_EQ(gyroscope->GetSampleCount(&announced), S_OK);
  ASSERT_GT(announced, 1u);
  std::vector<float> values(std::size_t{announced} * 3);
  std::uint32_t read = 99;
  EXPECT_EQ(gyroscope->GetSampleRange(0, announced, values.data(), &read), E_FAIL);
  EXPECT_EQ(gyroscope->GetSampleRange(0, 0, values.data(), &read), E_FAIL) << "all at once";
  EXPECT_EQ(gyroscope->GetSampleRange(1, announced - 1, values.data(), &read), S_OK);
  EXPECT_EQ(read, announced - 1);
}

}  // namespace
}  // namespace kestrix::api::test
