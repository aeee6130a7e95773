// Saving never loses the user's sidecar: whichever file operation of a save
// fails, and wherever the process dies between two of them, the sidecar
// afterwards holds the complete old content or the complete new content.
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/failure_injection.h"
#include "platform/file.h"
#include "sidecar/sidecar_holder.h"
#include "support/save_turns.h"
#include "support/sidecar_cache_builder.h"
#include "support/sidecar_holder_fixture.h"
#include "support/sidecar_save_race.h"
#include "support/special_files.h"

namespace kestrix::test {
namespace {

using platform::FileOp;
using platform::InjectMode;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using K = KtrxMetadataKey;
using F = KtrxMetadataPerFrameKey;

constexpr char kNoSidecar[] = "<no sidecar>";
// The user and group that own nothing, and another such user.
constexpr unsigned kNobody = 65534;
constexpr unsigned kOtherUser = 65533;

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

// Where locks need a file open for writing (NFS and SMB clients), what an
// interrupted save left at ".new" is removed by the next save and every save
// after it is made. The folder's lock, which a folder never open for writing
// cannot have there, holds no save up for the turn's 3-second bound.
TEST(SidecarSave, WhereLocksNeedAFileOpenForWritingALeftoverAtTheNewNameGoesAtOnce) {
  platform::ScopedLockRule locks(platform::LockRule::ExclusiveNeedsWriting);
  for (const bool regular : {true, false}) {
    SCOPED_TRACE(regular ? "a regular file nobody holds" : "a symbolic link");
    PendingSave pending(true);
    const std::string leftover = pending.fixture.sidecarPath() + ".new";
    if (regular) {
      WriteWholeFile(leftover, R"({"reel_name": "half)");
    } else {
      std::filesystem::create_symlink("elsewhere", leftover);
    }
    // Held up by the folder's lock, the save would have its turn only once
    // the turn's bound is out.
    std::optional<std::chrono::milliseconds> turnAfter;
    {
      const TimeToFirstFlush turn;
      ASSERT_TRUE(pending.holder->Save());
      turnAfter = turn.Took();
    }
    EXPECT_LT(turnAfter.value_or(kSaveTurnBound), kSaveTurnBound);  // none: no turn had
    EXPECT_EQ(SidecarContent(pending.fixture), pending.newContent);
    EXPECT_THAT(FolderEntries(pending.fixture.folder), ElementsAre("A001_C002.sidecar"));
    EXPECT_TRUE(pending.holder->SetClipValue(K::Scene, MetadataValueType::String, "43", 2));
    ASSERT_TRUE(pending.holder->Save());
    EXPECT_THAT(FolderEntries(pending.fixture.folder), ElementsAre("A001_C002.sidecar"));
    const std::unique_ptr<KtrxSidecar> reader = pending.fixture.MakeHolder();
    ASSERT_TRUE(reader->Load());
    EXPECT_EQ(ClipString(*reader, K::Scene), "43");
  }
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

// A program that takes no turn (a script, a sync tool) may put a file of its
// own at ".new" while a save writes there: the save never gives it the
// sidecar's name, nor removes it.
TEST(SidecarSave, AFileAnotherProgramPutsAtTheNewNameMeanwhileIsNeitherRenamedNorRemoved) {
  for (const bool withOld : {false, true}) {
    SCOPED_TRACE(withOld ? "beside an old sidecar" : "a first save");
    PendingSave pending(withOld);
    const std::string others = R"({"reel_name": "the other program's"})";
    const std::string newPath = pending.fixture.sidecarPath() + ".new";
    struct stat put {};
    // The new file's flush.
    platform::InjectAction(FileOp::Sync, 1, [&] {
      WriteWholeFile(newPath + "~", others);
      std::filesystem::rename(newPath + "~", newPath);
      ASSERT_EQ(::lstat(newPath.c_str(), &put), 0);
    });
    const bool saved = pending.holder->Save();
    platform::ClearInjectedFailures();
    EXPECT_EQ(SidecarContent(pending.fixture), saved ? pending.newContent : pending.oldContent);
    struct stat after {};
    ASSERT_EQ(::lstat(newPath.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, put.st_ino);
    EXPECT_EQ(ReadWholeFile(newPath), others);
  }
}

// Whatever else is at ".new" is no save's: it is removed without being
// opened (a pipe would block, a device may act on an open, a link would be
// written through) and the save goes on. A folder there is reported.
TEST(SidecarSave, ANonRegularFileAtTheNewNameIsRemovedUnopenedAndAFolderFailsTheSave) {
  enum class Thing { LinkToAFileOfTheUser, DanglingLink, Fifo, Socket, Folder };
  const struct {
    Thing thing;
    const char* what;
  } cases[] = {{Thing::LinkToAFileOfTheUser, "a link to a file of the user's"},
               {Thing::DanglingLink, "a link to nothing"},
               {Thing::Fifo, "a FIFO"},
               {Thing::Socket, "a socket"},
               {Thing::Folder, "a folder"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PendingSave pending(true);
    TempDirectory elsewhere;
    const std::string target = elsewhere.File("notes.txt");
    WriteWholeFile(target, "the user's notes");
    struct stat targetBefore {};
    ASSERT_EQ(::stat(target.c_str(), &targetBefore), 0);
    const std::string newPath = pending.fixture.sidecarPath() + ".new";
    switch (c.thing) {
      case Thing::LinkToAFileOfTheUser: std::filesystem::create_symlink(target, newPath); break;
      case Thing::DanglingLink: std::filesystem::create_symlink(elsewhere.File("none"), newPath); break;
      case Thing::Fifo: MakeSpecialFile(SpecialFile::Fifo, newPath); break;
      case Thing::Socket: MakeSpecialFile(SpecialFile::Socket, newPath); break;
      case Thing::Folder: MakeSpecialFile(SpecialFile::Folder, newPath); break;
    }
    bool saved = false;
    EXPECT_TRUE(ReturnsWithin(kBlockedCallBound, [&] { saved = pending.holder->Save(); }, {newPath}));
    if (c.thing == Thing::Folder) {
      EXPECT_FALSE(saved);
      EXPECT_EQ(pending.fixture.log.reports.back(), Error("FILE CREATION FAILURE", 0));
      EXPECT_EQ(pending.fixture.log.fileNames.back(), newPath);
      EXPECT_EQ(SidecarContent(pending.fixture), pending.oldContent);
      EXPECT_TRUE(HoldsSpecialFile(SpecialFile::Folder, newPath));
    } else {
      EXPECT_TRUE(saved);
      EXPECT_EQ(SidecarContent(pending.fixture), pending.newContent);
      EXPECT_THAT(FolderEntries(pending.fixture.folder), ElementsAre("A001_C002.sidecar"));
    }
    struct stat targetAfter {};
    ASSERT_EQ(::stat(target.c_str(), &targetAfter), 0);
    EXPECT_EQ(ReadWholeFile(target), "the user's notes");
    EXPECT_EQ(targetAfter.st_mtim.tv_sec, targetBefore.st_mtim.tv_sec);
    EXPECT_EQ(targetAfter.st_mtim.tv_nsec, targetBefore.st_mtim.tv_nsec);
  }
}

// A program that puts something at ".new" again each time a save is about to
// make its file there keeps the save from its turn, but only for the turn's
// bound: the save then reports it and changes nothing.
TEST(SidecarSave, SomethingPutAtTheNewNameOverAndOverEndsTheSaveAtItsBound) {
  PendingSave pending(true);
  const std::string newPath = pending.fixture.sidecarPath() + ".new";
  std::atomic<bool> stop{false};
  std::function<void()> putAFifo = [&] {
    if (stop) return;
    MakeSpecialFile(SpecialFile::Fifo, newPath);
    platform::InjectAction(FileOp::Create, 1, putAFifo);
  };
  platform::InjectAction(FileOp::Create, 1, putAFifo);
  bool saved = true;
  const auto start = std::chrono::steady_clock::now();
  const bool returned = ReturnsWithin(10.0, [&] { saved = pending.holder->Save(); }, [&] { stop = true; });
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  stop = true;
  platform::ClearInjectedFailures();
  EXPECT_TRUE(returned);
  EXPECT_LT(took.count(), 5.0);
  EXPECT_FALSE(saved);
  EXPECT_EQ(pending.fixture.log.reports.back(), Error("FILE LOCK FAILURE", 0));
  EXPECT_EQ(SidecarContent(pending.fixture), pending.oldContent);
}

// A first sidecar is made as any new file is, under the process's creation
// mask; an old one's bits stay whatever the mask.
TEST(SidecarSave, AFirstSidecarHasANewFilesBitsAndAnOldOneKeepsItsOwn) {
  const struct {
    mode_t mask;
    bool withOld;
    unsigned oldMode;
    unsigned expected;
  } cases[] = {{077, false, 0, 0600}, {022, false, 0, 0644}, {0, false, 0, 0666}, {077, true, 0664, 0664}};
  for (const auto& c : cases) {
    SCOPED_TRACE("mask " + std::to_string(c.mask) + (c.withOld ? " beside an old sidecar" : " a first save"));
    PendingSave pending(c.withOld);
    if (c.withOld) {
      ASSERT_EQ(::chmod(pending.fixture.sidecarPath().c_str(), c.oldMode), 0);
    }
    const mode_t before = ::umask(c.mask);
    const bool saved = pending.holder->Save();
    ::umask(before);
    ASSERT_TRUE(saved);
    struct stat st {};
    ASSERT_EQ(::stat(pending.fixture.sidecarPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }
}

// The saving process of the user tests: it becomes the unprivileged user
// KX_USER_ID (nobody when unset) when it starts as root, under the creation
// mask KX_USER_MASK when set, saves KX_USER_SAVES times (once when unset) and
// writes what each save got, then the names of its reports, to
// KX_USER_RESULT, and for each save to KX_USER_MILLIS the milliseconds until
// it had its turn (its first flush; the whole save when it made no flush)
// and how many times it tried to make its ".new".
// With KX_USER_LOCKS_NEED_WRITING set, its locks need a file open for
// writing, as on an NFS or SMB share.
TEST(SidecarUserSaver, DISABLED_SavesAsAUser) {
  const char* stem = std::getenv("KX_USER_STEM");
  if (stem == nullptr) GTEST_SKIP() << "the second process of the user save tests";
  if (::geteuid() == 0) {
    const char* id = std::getenv("KX_USER_ID");
    const auto user = id != nullptr ? static_cast<unsigned>(std::atoi(id)) : kNobody;
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setgid(user), 0);
    ASSERT_EQ(::setuid(user), 0);
    // A sanitizer's leak check at exit looks at the process's own threads.
    ::prctl(PR_SET_DUMPABLE, 1);
  }
  if (const char* mask = std::getenv("KX_USER_MASK")) ::umask(static_cast<mode_t>(std::strtoul(mask, nullptr, 8)));
  if (std::getenv("KX_USER_LOCKS_NEED_WRITING") != nullptr) {
    platform::InjectLockRule(platform::LockRule::ExclusiveNeedsWriting);
  }
  const char* count = std::getenv("KX_USER_SAVES");
  const int saves = count != nullptr ? std::atoi(count) : 1;
  SidecarReportLog log;
  KtrxSidecar holder(stem, &log);
  holder.Initialise(kTestTimecodeBase, kTestTimecodeRate, 0, EditableTestCamera(), 1.0f, true);
  holder.Load();
  std::string result, millis;
  for (int save = 0; save < saves; ++save) {
    const std::string reel = "user reel " + std::to_string(save);
    const auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double, std::milli> took{};
    uint32_t tries = 0;
    bool saved = false;
    {
      const TimeToFirstFlush turn;
      saved = holder.SetClipValue(K::ReelName, MetadataValueType::String, reel.data(), reel.size()) && holder.Save();
      took = turn.Took().value_or(std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start));
      tries = platform::InjectedOpCount(FileOp::Create);
    }
    result += std::string(save == 0 ? "" : " ") + (saved ? "saved" : "failed");
    millis += std::to_string(took.count()) + " " + std::to_string(tries) + " ";
  }
  for (const std::string& report : log.fileNames) result += " " + report;
  std::ofstream(std::getenv("KX_USER_RESULT")) << result;
  if (const char* to = std::getenv("KX_USER_MILLIS")) std::ofstream(to) << millis;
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
    TestProcess saver("SidecarUserSaver.DISABLED_SavesAsAUser",
                      {"KX_USER_STEM=" + (card / "A001_C002").string(), "KX_USER_RESULT=" + results.File("r")});
    status = saver.Wait();
  }
  std::filesystem::permissions(card, std::filesystem::perms(0755));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadWholeFile(results.File("r")), "saved");
  EXPECT_NE(ReadWholeFile((card / "A001_C002.sidecar").string()).find("user reel"), std::string::npos);
  EXPECT_EQ(FolderEntriesOf(card), std::vector<std::string>{"A001_C002.sidecar"});
}

// Another user's ".new" (a crash, an older build) in a folder both may
// write: this user cannot open it to see whether a save holds it, or (where
// locks need a file open for writing, as NFS and SMB clients lock) may only
// read it, which tests no lock there; so it is watched for a save's turn at
// most; still the same file then, it is a leftover and goes, and the next
// save has its turn at once. Where the folder keeps others' files from being
// removed (the sticky bit), the save reports it and changes nothing.
TEST(SidecarSave, AnotherUsersLeftoverAtTheNewNameGoesWithinATurnAndTheNextSaveIsAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make another user's file and save as a third user";
  const struct {
    bool sticky;
    unsigned mode;  // of the leftover
    bool locksNeedWriting;
  } cases[] = {{false, 0600, false}, {true, 0600, false}, {false, 0644, true}};
  for (const auto& c : cases) {
    const bool sticky = c.sticky;
    SCOPED_TRACE(std::string(sticky ? "a sticky folder" : "a folder both may write") + ", a leftover of mode " +
                 std::to_string(c.mode) + (c.locksNeedWriting ? " where locks need writing" : ""));
    TempDirectory dir, results;
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(results.path(), std::filesystem::perms(0777));
    const std::filesystem::path card = dir.path() / "card";
    std::filesystem::create_directory(card);
    std::filesystem::permissions(card, std::filesystem::perms(sticky ? 01777 : 0777));
    const std::string sidecar = (card / "A001_C002.sidecar").string();
    WriteWholeFile(sidecar, R"({"reel_name": "old reel"})");
    ASSERT_EQ(::chmod(sidecar.c_str(), 0666), 0);
    const std::string leftover = sidecar + ".new";
    WriteWholeFile(leftover, R"({"reel_name": "half)");
    ASSERT_EQ(::chmod(leftover.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(leftover.c_str(), kOtherUser, kOtherUser), 0);
    int status;
    {
      std::vector<std::string> environment = {
          "KX_USER_STEM=" + (card / "A001_C002").string(), "KX_USER_RESULT=" + results.File("r"),
          "KX_USER_MILLIS=" + results.File("ms"), std::string("KX_USER_SAVES=") + (sticky ? "1" : "2")};
      if (c.locksNeedWriting) environment.push_back("KX_USER_LOCKS_NEED_WRITING=1");
      TestProcess saver("SidecarUserSaver.DISABLED_SavesAsAUser", environment);
      status = saver.Wait();
    }
    EXPECT_EQ(status, 0);
    double first = -1, second = -1;
    int firstTries = -1, secondTries = -1;
    std::ifstream(results.File("ms")) >> first >> firstTries >> second >> secondTries;
    std::printf("%s: the first save had its turn after %.0f ms and %d tries, the second after %.0f ms and %d tries\n",
                sticky ? "sticky" : "shared", first, firstTries, second, secondTries);
    // The leftover is watched for one turn's bound; a second watch, or one
    // of no end, would make it two.
    const double twoTurns = 2.0 * static_cast<double>(kSaveTurnBound.count());
    if (sticky) {
      EXPECT_EQ(ReadWholeFile(results.File("r")), "failed " + leftover);
      EXPECT_EQ(ReadWholeFile(sidecar), R"({"reel_name": "old reel"})");
      EXPECT_EQ(FolderEntriesOf(card), (std::vector<std::string>{"A001_C002.sidecar", "A001_C002.sidecar.new"}));
      EXPECT_LT(first, twoTurns);
    } else {
      EXPECT_EQ(ReadWholeFile(results.File("r")), "saved saved");
      EXPECT_NE(ReadWholeFile(sidecar).find("user reel 1"), std::string::npos);
      EXPECT_EQ(FolderEntriesOf(card), std::vector<std::string>{"A001_C002.sidecar"});
      // Made at the second try, once the leftover went.
      EXPECT_EQ(firstTries, 2);
      EXPECT_LT(first, twoTurns);
      // Nothing at the name: made at the first try, having waited for
      // nothing (a wait for what never comes lasts a turn's bound).
      EXPECT_EQ(secondTries, 1);
      EXPECT_LT(second, static_cast<double>(kSaveTurnBound.count()));
    }
  }
}

}  // namespace
}  // namespace kestrix::test
