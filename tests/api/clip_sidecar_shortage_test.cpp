// A clip whose sidecar is there but cannot be opened for want of descriptors
// while the clip opens: the open fails as one whose card file cannot be
// opened, gives back all it took, and says why without a clip. A clip
// without a sidecar opens as anywhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "clip_test_support.h"
#include "platform/failure_injection.h"
#include "support/sidecar_test_support.h"

namespace kestrix::api::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST(ClipSidecarShortage, AClipOpensWithItsSidecarsValuesOrNotAtAll) {
  struct Case {
    const char* what;
    std::uint32_t cards;
    bool sidecar;
    // Which of the clip's opens is the first that fails, counted back from
    // its last (the sidecar's); a clip of two cards reads its sidecar also
    // for the check of its cards, the open before.
    std::uint32_t fromTheLast;
  };
  const Case cases[] = {
      {"one card", 1, true, 0},
      {"two cards, the sidecar read after the check of the cards", 2, true, 0},
      {"two cards, the check of the cards", 2, true, 1},
      {"one card without a sidecar", 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    const std::string path = dir.File("clip.ktrx");
    const std::string sidecarPath = dir.File("clip.sidecar");
    SyntheticClip synthetic;
    synthetic.FrameCount(4).Cards(c.cards).Metadata(KtrxMetadataKey::ReelName, std::string("A001"));
    synthetic.Write(path);
    if (c.sidecar) kestrix::test::WriteWholeFile(sidecarPath, R"({"reel_name": "R7"})");
    FakeClipCodec codec;

    std::uint32_t opens = 0;
    {
      platform::ScopedFailure counting(platform::FileOp::Open, UINT32_MAX, EIO);
      ComRef<IKestrixClip> clip = OpenTestClip(codec, path);
      ASSERT_TRUE(clip);
      EXPECT_EQ(ReelOf(clip.Get()), c.sidecar ? "R7" : "A001");
      opens = platform::InjectedOpCount(platform::FileOp::Open);
    }
    ASSERT_GT(opens, c.fromTheLast);
    codec.reports.clear();
    std::vector<IKestrixClip*> reportedClips;
    codec.onReport = [&](IKestrixClip* clip) { reportedClips.push_back(clip); };

    const std::size_t descriptors = OpenDescriptors();
    HRESULT result = S_OK;
    ComRef<IKestrixClip> clip;
    {
      platform::ScopedFailure shortage(platform::FileOp::Open, opens - c.fromTheLast, EMFILE,
                                       platform::InjectMode::FromThenOn);
      clip = OpenTestClip(codec, path, &result);
    }
    if (!c.sidecar) {
      EXPECT_EQ(result, S_OK);
      ASSERT_TRUE(clip);
      EXPECT_EQ(ReelOf(clip.Get()), "A001");
      EXPECT_THAT(codec.reports, IsEmpty());
      continue;
    }
    EXPECT_EQ(result, E_FAIL);
    EXPECT_FALSE(clip);
    EXPECT_THAT(codec.reports, ElementsAre(RecordedReport{true, sidecarPath, 0, "READ FAILURE"}));
    EXPECT_THAT(reportedClips, ElementsAre(nullptr));
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(codec.codec.refs.load(), 1u);

    // With descriptors again the clip opens with its sidecar's values.
    clip = OpenTestClip(codec, path, &result);
    EXPECT_EQ(result, S_OK);
    ASSERT_TRUE(clip);
    EXPECT_EQ(ReelOf(clip.Get()), "R7");
  }
}

}  // namespace
}  // namespace kestrix::api::test
