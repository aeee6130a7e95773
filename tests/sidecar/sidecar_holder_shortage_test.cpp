// A sidecar that cannot be opened for want of descriptors or memory: the
// open of a file then says nothing about the name, so the holder tells a
// missing sidecar from one that is there without opening it, and never
// stands in no values for the values of one that is there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/failure_injection.h"
#include "sidecar/sidecar_holder.h"
#include "sidecar/sidecar_unavailable.h"
#include "support/sidecar_holder_fixture.h"

namespace kestrix::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using K = KtrxMetadataKey;

constexpr int kShortages[] = {EMFILE, ENFILE, ENOMEM};

bool SetReel(KtrxSidecar& holder, std::string_view text) {
  return holder.SetClipValue(K::ReelName, MetadataValueType::String, text.data(), text.size());
}

// The first load, and a reload of a holder that has the sidecar's values:
// both throw, report the sidecar unread and change nothing; the next load
// that can open it reads it.
TEST(SidecarHolderShortage, ASidecarThatIsThereThrowsAndChangesNothing) {
  for (const int error : kShortages) {
    SCOPED_TRACE(std::strerror(error));
    SidecarHolderFixture fixture;
    fixture.WriteSidecar(R"({"reel_name": "A"})");
    KtrxSidecar& holder = fixture.holder();
    {
      platform::ScopedFailure shortage(platform::FileOp::Open, 1, error);
      EXPECT_THROW(holder.Load(), SidecarUnavailable);
    }
    EXPECT_EQ(holder.State(), SidecarState::Untried);
    EXPECT_TRUE(holder.NeedsLoad());
    EXPECT_THAT(fixture.log.reports, ElementsAre(Error("READ FAILURE", 0)));
    EXPECT_THAT(fixture.log.fileNames, ElementsAre(fixture.sidecarPath()));
    ASSERT_TRUE(holder.Load());
    EXPECT_EQ(ClipString(holder, K::ReelName), "A");

    // A reload short of descriptors keeps the values and the edits held.
    ASSERT_TRUE(holder.SetClipValue(K::Scene, MetadataValueType::String, "7", 1));
    fixture.WriteSidecar(R"({"reel_name": "B"})");
    {
      platform::ScopedFailure shortage(platform::FileOp::Open, 1, error);
      EXPECT_THROW(holder.Load(), SidecarUnavailable);
    }
    EXPECT_EQ(holder.State(), SidecarState::Parsed);
    EXPECT_EQ(ClipString(holder, K::ReelName), "A");
    EXPECT_EQ(ClipString(holder, K::Scene), "7");
    EXPECT_EQ(fixture.log.reports.size(), 2u);
  }
}

// Nothing at the name is no sidecar, short of descriptors or not; what is
// there and is no regular file reads as it does with descriptors to spare.
TEST(SidecarHolderShortage, WhatTheNameHoldsDecidesWhenNothingThereIsASidecar) {
  for (const int error : kShortages) {
    SCOPED_TRACE(std::strerror(error));
    {
      SidecarHolderFixture fixture;
      KtrxSidecar& holder = fixture.holder();
      platform::ScopedFailure shortage(platform::FileOp::Open, 1, error);
      EXPECT_FALSE(holder.Load());
      EXPECT_EQ(holder.State(), SidecarState::NoFile);
      EXPECT_THAT(fixture.log.reports, IsEmpty());
    }
    {
      SidecarHolderFixture fixture;
      std::filesystem::create_directory(fixture.sidecarPath());
      KtrxSidecar& holder = fixture.holder();
      platform::ScopedFailure shortage(platform::FileOp::Open, 1, error);
      EXPECT_FALSE(holder.Load());
      EXPECT_EQ(holder.State(), SidecarState::ParseFailed);
      EXPECT_THAT(fixture.log.reports, ElementsAre(Error("READ FAILURE", 0)));
    }
  }
}

// A save prepared before anything was read reads the sidecar first: short of
// descriptors it fails and saves nothing over it, and fails nothing for
// good: once the descriptors are there, an edit made as the clip reader
// makes it (loading first) is saved beside the sidecar's values.
TEST(SidecarHolderShortage, ASaveThatCannotReadTheSidecarFirstFailsAndLeavesItAlone) {
  SidecarHolderFixture fixture;
  const std::string content = R"({"reel_name": "A", "scene": "7"})";
  fixture.WriteSidecar(content);
  KtrxSidecar& holder = fixture.holder();
  bool saved = true;
  {
    platform::ScopedFailure shortage(platform::FileOp::Open, 1, EMFILE);
    try {
      saved = holder.Save();
    } catch (const SidecarUnavailable&) {
      saved = false;
    }
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadWholeFile(fixture.sidecarPath()), content);
  if (holder.NeedsLoad()) holder.Load();
  ASSERT_TRUE(SetReel(holder, "B"));
  EXPECT_TRUE(holder.Save());
  auto reopened = fixture.MakeHolder();
  ASSERT_TRUE(reopened->Load());
  EXPECT_EQ(ClipString(*reopened, K::ReelName), "B");
  EXPECT_EQ(ClipString(*reopened, K::Scene), "7");
}

}  // namespace
}  // namespace kestrix::test
