// A clip keeps the folder it was opened in: its card files and its sidecar
// are found there whatever happens to the folder's path or to the host's
// working folder, and a relative name opens as the system opens it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clip_test_support.h"
#include "support/sidecar_save_race.h"
#include "support/sidecar_test_support.h"
#include "support/working_folder.h"

namespace kestrix::api::test {
namespace {

using kestrix::test::FolderEntriesOf;
using kestrix::test::ReadWholeFile;
using kestrix::test::SaverReelOf;
using kestrix::test::SaverSidecar;
using kestrix::test::WriteWholeFile;
using ::testing::ElementsAreArray;

std::uint64_t FramesOf(IKestrixClip* clip) {
  std::uint64_t count = 0;
  return clip->GetFrameCount(&count) == S_OK ? count : 0;
}

SyntheticClip TwoCardClip() {
  SyntheticClip synthetic;
  synthetic.FrameCount(4).Cards(2).Metadata(KtrxMetadataKey::ReelName, std::string("A001"));
  return synthetic;
}

// The user renames a card's folder while a host has its clip open, and may
// move another card's folder, with a clip of the same name, to the old name.
TEST(ClipFolder, ASaveAfterTheClipsFolderMovedLandsBesideTheClipOpenedAndTouchesNothingElse) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "another card moved to the old name" : "the folder renamed");
    TempDirectory dir;
    std::filesystem::create_directories(dir.path() / "card");
    TwoCardClip().Write(dir.File("card/A001_C002.ktrx"));
    WriteWholeFile(dir.File("card/A001_C002.sidecar"), SaverSidecar("O-000001"));
    if (replaced) {
      std::filesystem::create_directories(dir.path() / "other");
      TwoCardClip().Write(dir.File("other/A001_C002.ktrx"));
      WriteWholeFile(dir.File("other/A001_C002.sidecar"), SaverSidecar("X-000001"));
    }
    FakeClipCodec codec;
    ComRef<IKestrixClip> clip = OpenTestClip(codec, dir.File("card/A001_C002.ktrx"));
    ASSERT_TRUE(clip);
    std::filesystem::rename(dir.path() / "card", dir.path() / "moved");
    if (replaced) std::filesystem::rename(dir.path() / "other", dir.path() / "card");

    EXPECT_EQ(ReelOf(clip.Get()), "O-000001");
    ASSERT_EQ(SetReel(clip.Get(), "N-000001"), S_OK);
    EXPECT_EQ(clip->SaveSidecarFile(), S_OK);
    EXPECT_EQ(SaverReelOf(ReadWholeFile(dir.File("moved/A001_C002.sidecar"))), "N-000001");
    EXPECT_THAT(FolderEntriesOf(dir.path() / "moved"),
                ElementsAreArray({"A001_C002.ktrx", "A001_C002.ktrx2", "A001_C002.sidecar"}));
    if (replaced) {
      EXPECT_EQ(SaverReelOf(ReadWholeFile(dir.File("card/A001_C002.sidecar"))), "X-000001");
      EXPECT_THAT(FolderEntriesOf(dir.path() / "card"),
                  ElementsAreArray({"A001_C002.ktrx", "A001_C002.ktrx2", "A001_C002.sidecar"}));
    }
    EXPECT_EQ(clip->ReloadSidecarFile(), S_OK);
    EXPECT_EQ(ReelOf(clip.Get()), "N-000001");
  }
}

// The sidecar lies beside the clip: a ".ktrx" in a folder's name is no
// part of the clip's name and stays.
TEST(ClipFolder, TheSidecarLiesBesideTheClipWhateverTheFoldersAreNamed) {
  TempDirectory dir;
  std::filesystem::create_directories(dir.path() / "day.ktrx");
  TwoCardClip().Write(dir.File("day.ktrx/A001"));
  FakeClipCodec codec;
  ComRef<IKestrixClip> clip = OpenTestClip(codec, dir.File("day.ktrx/A001"));
  ASSERT_TRUE(clip);
  ASSERT_EQ(SetReel(clip.Get(), "N-000001"), S_OK);
  EXPECT_EQ(clip->SaveSidecarFile(), S_OK);
  EXPECT_THAT(FolderEntriesOf(dir.path() / "day.ktrx"), ElementsAreArray({"A001", "A001.sidecar", "A0012"}));
  EXPECT_THAT(FolderEntriesOf(dir.path()), ElementsAreArray({"day.ktrx"}));
}

// A host whose working folder was removed still opens "../clips/c.ktrx", as
// the system does.
TEST(ClipFolder, ARelativeNameOpensFromAWorkingFolderThatWasRemoved) {
  TempDirectory dir;
  std::filesystem::create_directories(dir.path() / "clips");
  std::filesystem::create_directories(dir.path() / "gone");
  TwoCardClip().Write(dir.File("clips/c.ktrx"));
  kestrix::test::WorkingFolder restore;
  restore.Change(dir.path() / "gone");
  std::filesystem::remove(dir.path() / "gone");

  FakeClipCodec codec;
  HRESULT opened = E_FAIL;
  ComRef<IKestrixClip> clip = OpenTestClip(codec, "../clips/c.ktrx", &opened);
  EXPECT_EQ(opened, S_OK);
  ASSERT_TRUE(clip);
  EXPECT_EQ(FramesOf(clip.Get()), 4u);
  ASSERT_EQ(SetReel(clip.Get(), "N-000001"), S_OK);
  EXPECT_EQ(clip->SaveSidecarFile(), S_OK);
  EXPECT_NE(ReadWholeFile(dir.File("clips/c.sidecar")).find("N-000001"), std::string::npos);
}

// The same from a working folder whose file system was unmounted lazily:
// the folder is still there for the process, though it has no path.
TEST(ClipFolder, ARelativeNameOpensFromAWorkingFolderUnmountedLazily) {
  TempDirectory dir;
  std::filesystem::create_directories(dir.path() / "mount");
  if (::mount("kestrix-test", dir.File("mount").c_str(), "tmpfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "no file system can be mounted here";
  }
  TwoCardClip().Write(dir.File("mount/c.ktrx"));
  kestrix::test::WorkingFolder restore;
  restore.Change(dir.path() / "mount");
  ASSERT_EQ(::umount2(dir.File("mount").c_str(), MNT_DETACH), 0);

  FakeClipCodec codec;
  HRESULT opened = E_FAIL;
  ComRef<IKestrixClip> clip = OpenTestClip(codec, "c.ktrx", &opened);
  EXPECT_EQ(opened, S_OK);
  ASSERT_TRUE(clip);
  EXPECT_EQ(FramesOf(clip.Get()), 4u);
  ASSERT_EQ(SetReel(clip.Get(), "N-000001"), S_OK);
  EXPECT_EQ(clip->SaveSidecarFile(), S_OK);
  EXPECT_NE(ReadWholeFile("c.sidecar").find("N-000001"), std::string::npos);
}

// A working folder deeper than the longest path the system takes: the
// clip's name alone opens it, and its sidecar saves beside it.
TEST(ClipFolder, ARelativeNameOpensAndSavesFromAWorkingFolderPastTheLongestPath) {
  TempDirectory dir;
  kestrix::test::WorkingFolder restore;
  restore.Change(dir.path());
  const std::string part(200, 'd');
  int depth = 0;
  for (std::size_t length = dir.path().string().size(); length <= 4700; length += part.size() + 1, ++depth) {
    ASSERT_EQ(::mkdir(part.c_str(), 0755), 0);
    ASSERT_EQ(::chdir(part.c_str()), 0);
  }
  TwoCardClip().Write("A001_C002.ktrx");

  {
    FakeClipCodec codec;
    HRESULT opened = E_FAIL;
    ComRef<IKestrixClip> clip = OpenTestClip(codec, "A001_C002.ktrx", &opened);
    EXPECT_EQ(opened, S_OK);
    ASSERT_TRUE(clip);
    EXPECT_EQ(FramesOf(clip.Get()), 4u);
    ASSERT_EQ(SetReel(clip.Get(), "N-000001"), S_OK);
    EXPECT_EQ(clip->SaveSidecarFile(), S_OK);
  }
  EXPECT_NE(ReadWholeFile("A001_C002.sidecar").find("N-000001"), std::string::npos);

  // The folders are taken down from the inside: their paths are too long to name.
  for (const char* name : {"A001_C002.ktrx", "A001_C002.ktrx2", "A001_C002.sidecar"}) ::unlink(name);
  for (; depth > 0; --depth) {
    ASSERT_EQ(::chdir(".."), 0);
    ASSERT_EQ(::rmdir(part.c_str()), 0);
  }
}

}  // namespace
}  // namespace kestrix::api::test
