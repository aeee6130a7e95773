// Saving never loses the user's sidecar: whichever file operation of a save
// fails, and wherever the process dies between two of them, the sidecar
// afterwards holds the complete old content or the complete new content.
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/failure_injection.h"
#include "platform/file.h"
#include "sidecar/sidecar_holder.h"
#include "support/sidecar_cache_builder.h"
#include "support/sidecar_holder_fixture.h"
#include "support/sidecar_save_race.h"

namespace kestrix::test {
namespace {

using platform::FileOp;
using platform::InjectMode;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using K = KtrxMetadataKey;
using F = KtrxMetadataPerFrameKey;

constexpr char kNoSidecar[] = "<no sidecar>";
// The user and group that own nothing.
constexpr unsigned kNobody = 65534;

std::string SidecarContent(const SidecarHolderFixture& fixture) {
  return platform::Exists(fixture.sidecarPath()) ? ReadWholeFile(fixture.sidecarPath()) : kNoSidecar;
}

// A clip whose sidecar holds the old content (unless `withOld` is false) and
// whose holder has loaded it and made new edits, not yet saved.
struct PendingSave {
  explicit PendingSave(bool withOld) {
    if (withOld) {
      KtrxSidecar& first = fixture.holder();
      EXPECT_TRUE(first.SetClipValue(K::ReelName, MetadataValueType::String, "old reel", 8));
      const std::uint32_t iso = 800;
      EXPECT_TRUE(first.SetPerFrameValue(0, F::Iso, MetadataValueType::U32, &iso, 4));
      EXPECT_TRUE(first.Save());
      oldContent = SidecarContent(fixture);
    }
    holder = fixture.MakeHolder();
    holder->Load();
    const std::uint32_t iso = 1600;
    EXPECT_TRUE(holder->SetClipValue(K::ReelName, MetadataValueType::String, "new reel", 8));
    EXPECT_TRUE(holder->SetClipValue(K::Scene, MetadataValueType::String, "42", 2));
    EXPECT_TRUE(holder->SetPerFrameValue(48, F::Iso, MetadataValueType::U32, &iso, 4));
    TempDirectory scratch;
    newContent = WriteSidecarText(*holder->Cache(), scratch.path().string());
  }

  SidecarHolderFixture fixture;
  std::unique_ptr<KtrxSidecar> holder;
  std::string oldContent = kNoSidecar;
  std::string newContent;
};

std::uint32_t CountSaveOperations(bool withOld) {
  PendingSave pending(withOld);
  platform::ScopedFailure counting(FileOp::Any, 0, EIO);
  EXPECT_TRUE(pending.holder->Save());
  return platform::InjectedOpCount(FileOp::Any);
}

void CheckEveryStep(bool withOld) {
  const std::uint32_t operations = CountSaveOperations(withOld);
  // create, write, sync, close, (link), rename, sync folder, (remove)
  EXPECT_GE(operations, withOld ? 8u : 6u);
  for (const InjectMode mode : {InjectMode::Once, InjectMode::FromThenOn}) {
    for (std::uint32_t step = 1; step <= operations; ++step) {
      SCOPED_TRACE(std::string(mode == InjectMode::Once ? "fail once at " : "die at ") + std::to_string(step));
      PendingSave pending(withOld);
      bool saved;
      {
        platform::ScopedFailure failure(FileOp::Any, step, EIO, mode);
        saved = pending.holder->Save();
      }
      const std::string content = SidecarContent(pending.fixture);
      EXPECT_THAT(content, AnyOf(pending.oldContent, pending.newContent));
      if (saved) {
        EXPECT_EQ(content, pending.newContent);
      } else if (mode == InjectMode::Once) {
        EXPECT_EQ(content, pending.oldContent);
      }

      // What the next opening of the clip sees.
      std::unique_ptr<KtrxSidecar> reader = pending.fixture.MakeHolder();
      EXPECT_EQ(reader->Load(), content != kNoSidecar);
      const std::string expectedReel = content == pending.newContent ? "new reel" : "old reel";
      if (content != kNoSidecar) {
        EXPECT_EQ(ClipString(*reader, K::ReelName), expectedReel);
      }

      // A later save goes through and leaves nothing behind.
      ASSERT_TRUE(pending.holder->Save());
      EXPECT_EQ(SidecarContent(pending.fixture), pending.newContent);
      EXPECT_THAT(FolderEntries(pending.fixture.folder), ElementsAre("A001_C002.sidecar"));
    }
  }
}

TEST(SidecarSave, EveryFailingStepKeepsOldOrNewContent) { CheckEveryStep(true); }

TEST(SidecarSave, EveryFailingStepOfAFirstSaveKeepsNoneOrNewContent) { CheckEveryStep(false); }

TEST(SidecarSave, WithoutHardLinksTheOldContentIsCopied) {
  PendingSave pending(true);
  {
    platform::ScopedFailure failure(FileOp::Link, 1, EPERM, InjectMode::FromThenOn);
    EXPECT_TRUE(pending.holder->Save());
  }
  EXPECT_EQ(SidecarContent(pending.fixture), pending.newContent);
  EXPECT_THAT(FolderEntries(pending.fixture.folder), ElementsAre("A001_C002.sidecar"));
}

TEST(SidecarSave, CreationFailureIsReported) {
  PendingSave pending(true);
  {
    platform::ScopedFailure failure(FileOp::Create, 1, EACCES);
    EXPECT_FALSE(pending.holder->Save());
  }
  EXPECT_EQ(pending.fixture.log.reports.back(), Error("FILE CREATION FAILURE", 0));
  EXPECT_EQ(pending.fixture.log.fileNames.back(), pending.fixture.sidecarPath() + ".new");
  EXPECT_EQ(SidecarContent(pending.fixture), pending.oldContent);
}

TEST(SidecarSave, AnUnwritableValueKeepsTheOldSidecar) {
  PendingSave pending(true);
  // A timecode the writer cannot form fails the write half-way.
  std::unique_ptr<KtrxSidecar> holder =
      std::make_unique<KtrxSidecar>(pending.fixture.folder.File("A001_C002"), &pending.fixture.log);
  holder->Initialise(kTestTimecodeBase, 0, 0, EditableTestCamera(), 1.0f, true);
  const float exposure = 1.0f;
  ASSERT_TRUE(holder->SetPerFrameValue(3, F::Exposure, MetadataValueType::Float32, &exposure, 4));
  EXPECT_FALSE(holder->Save());
  EXPECT_EQ(SidecarContent(pending.fixture), pending.oldContent);
  EXPECT_THAT(FolderEntries(pending.fixture.folder), ElementsAre("A001_C002.sidecar"));
}

// What an interrupted save left is removed by the next save, which takes
// none of it for content; one that cannot be removed stops the save, which
// then changes nothing.
TEST(SidecarSave, LeftoversOfAnInterruptedSaveAreRemovedByTheNextSave) {
  for (const bool withOld : {false, true}) {
    for (const char* leftover : {".recover", ".new"}) {
      for (const std::string& content : {std::string(), std::string(R"({"reel_name": "deleted"})")}) {
        SCOPED_TRACE(std::string(leftover) + (content.empty() ? " empty" : " with edits") +
                     (withOld ? " beside the sidecar" : " alone"));
        PendingSave pending(withOld);
        WriteWholeFile(pending.fixture.sidecarPath() + leftover, content);
        ASSERT_TRUE(pending.holder->Save());
        EXPECT_EQ(SidecarContent(pending.fixture), pending.newContent);
        EXPECT_THAT(FolderEntries(pending.fixture.folder), ElementsAre("A001_C002.sidecar"));
      }
    }
  }

  PendingSave pending(false);
  const std::string recover = pending.fixture.sidecarPath() + ".recover";
  WriteWholeFile(recover, R"({"reel_name": "deleted"})");
  {
    platform::ScopedFailure failure(FileOp::Remove, 1, EACCES);
    EXPECT_FALSE(pending.holder->Save());
  }
  EXPECT_THAT(FolderEntries(pending.fixture.folder), ElementsAre("A001_C002.sidecar.recover"));
  ASSERT_TRUE(pending.holder->Save());
  EXPECT_EQ(SidecarContent(pending.fixture), pending.newContent);
  EXPECT_THAT(FolderEntries(pending.fixture.folder), ElementsAre("A001_C002.sidecar"));
}

// A sidecar the user made private stays private, and one shared stays shared,
// whatever the process's file creation mask.
TEST(SidecarSave, TheSavedSidecarKeepsThePermissionBitsOfTheOldOne) {
  using std::filesystem::perms;
  for (const perms mode : {perms(0600), perms(0640), perms(0604), perms(0666), perms(0444)}) {
    SCOPED_TRACE(static_cast<unsigned>(mode));
    PendingSave pending(true);
    std::filesystem::permissions(pending.fixture.sidecarPath(), mode);
    ASSERT_TRUE(pending.holder->Save());
    EXPECT_EQ(SidecarContent(pending.fixture), pending.newContent);
    EXPECT_EQ(std::filesystem::status(pending.fixture.sidecarPath()).permissions(), mode);
  }
}


// Once a save has given the new content the sidecar's name, nothing takes the
// name back: a program that takes no lock (a text editor) may have saved the
// sidecar since, and a folder flush failing then loses none of its file.
TEST(SidecarSave, AFolderFlushFailingAfterTheRenameTakesNothingFromALaterSaveOfAnotherProgram) {
  for (const bool withOld : {false, true}) {
    SCOPED_TRACE(withOld ? "beside an old sidecar" : "a first save");
    PendingSave pending(withOld);
    const std::string editors = R"({"reel_name": "the editor's"})";
    const std::string sidecar = pending.fixture.sidecarPath();
    // The new file's flush, then the folder's.
    platform::InjectAction(FileOp::Sync, 2, [&] {
      EXPECT_EQ(SidecarContent(pending.fixture), pending.newContent);
      WriteWholeFile(sidecar + "~", editors);
      std::filesystem::rename(sidecar + "~", sidecar);
      throw std::system_error(EIO, std::generic_category(), "fsync directory");
    });
    const bool saved = pending.holder->Save();
    platform::ClearInjectedFailures();
    EXPECT_TRUE(saved);
    EXPECT_EQ(SidecarContent(pending.fixture), editors);
    EXPECT_THAT(FolderEntries(pending.fixture.folder), ElementsAre("A001_C002.sidecar"));
  }
}

// The saving process of the next test: it becomes an unprivileged user when
// it starts as root, saves once and writes what it got to KX_USER_RESULT.
TEST(SidecarUserSaver, DISABLED_SavesOnceAsAUser) {
  const char* stem = std::getenv("KX_USER_STEM");
  if (stem == nullptr) GTEST_SKIP() << "the second process of the unlistable folder test";
  if (::geteuid() == 0) {
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setgid(kNobody), 0);
    ASSERT_EQ(::setuid(kNobody), 0);
    // A sanitizer's leak check at exit looks at the process's own threads.
    ::prctl(PR_SET_DUMPABLE, 1);
  }
  SidecarReportLog log;
  KtrxSidecar holder(stem, &log);
  holder.Initialise(kTestTimecodeBase, kTestTimecodeRate, 0, EditableTestCamera(), 1.0f, true);
  holder.Load();
  std::string result = holder.SetClipValue(K::ReelName, MetadataValueType::String, "user reel", 9) && holder.Save()
                           ? "saved"
                           : "failed";
  for (const std::string& report : log.fileNames) result += " " + report;
  std::ofstream(std::getenv("KX_USER_RESULT")) << result;
}

// A folder a user may write and search but not list still takes saves: the
// save names only the files it makes, and a folder it cannot flush is not a
// failure once the new sidecar has its name.
TEST(SidecarSave, AUserSavesInAFolderItMayWriteButNotList) {
  TempDirectory dir, results;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0711));
  std::filesystem::permissions(results.path(), std::filesystem::perms(0777));
  const std::filesystem::path card = dir.path() / "card";
  std::filesystem::create_directory(card);
  WriteWholeFile((card / "A001_C002.sidecar").string(), R"({"reel_name": "old reel"})");
  std::filesystem::permissions(card, std::filesystem::perms(0333));
  int status;
  {
    TestProcess saver("SidecarUserSaver.DISABLED_SavesOnceAsAUser",
                      {"KX_USER_STEM=" + (card / "A001_C002").string(), "KX_USER_RESULT=" + results.File("r")});
    status = saver.Wait();
  }
  std::filesystem::permissions(card, std::filesystem::perms(0755));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadWholeFile(results.File("r")), "saved");
  EXPECT_NE(ReadWholeFile((card / "A001_C002.sidecar").string()).find("user reel"), std::string::npos);
  EXPECT_EQ(FolderEntriesOf(card), std::vector<std::string>{"A001_C002.sidecar"});
}

}  // namespace
}  // namespace kestrix::test
