/*
 * Runs the file, folder and path calls against real files and checks both their results and the
 * errors they throw. WriteFile seeds a file with known bytes, and ErrorOf turns a thrown
 * system_error into a number, so that a refusal can be compared with an errno value. Tests that
 * touch the disk work in temporary folders of their own, so none relies on what another left
 * behind. Injected failures are armed for one block at a time, and the counts they keep are read
 * before that block ends.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure_injection.h"
#include "platform/folder.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_directory.h"

namespace kestrix::platform {
namespace {

using test::TempDirectory;

// Gives 0 when the action throws nothing. The error's category is dropped, so this suits errno
// values only, and an exception of another type passes through to the test.
int ErrorOf(const auto& action) {
  try {
    action();
  } catch (const std::system_error& e) {
    return e.code().value();
  }
  return 0;
}

// The path must be a new one, since the exclusive create throws EEXIST on a name already taken.
// Closing explicitly lets a failed close throw here.
void WriteFile(const std::string& path, const std::string& text) {
  File file = File::CreateExclusive(path);
  file.WriteAt(text.data(), text.size(), 0);
  file.Close();
}

TEST(FileTest, CreateExclusiveRefusesAnExistingFile) {
  TempDirectory dir;
  WriteFile(dir.File("a"), "x");
  EXPECT_EQ(ErrorOf([&] { File::CreateExclusive(dir.File("a")); }), EEXIST);
  EXPECT_EQ(ErrorOf([&] { File::OpenRead(dir.File("missing")); }), ENOENT);
}

TEST(FileTest, GatheredWritesAndReadsMoveEveryByte) {
  TempDirectory dir;
  File file = File::CreateExclusive(dir.File("g"));
  std::string a = "head-", b, c = "-tail";
  b.assign(100000, 'm');
  // The empty buffer with a null base sits in the middle on purpose: it must add nothing and must
  // not end the transfer. The sizes are 4 + 0 + 100000 + 5, so writing at offset 10 makes a file
  // of 100019 bytes.
  const iovec out[] = {{a.data(), a.size()}, {nullptr, 0}, {b.data(), b.size()}, {c.data(), c.size()}};
  file.WriteAtGathered(out, 10);
  EXPECT_EQ(file.Size(), 10 + a.size() + b.size() + c.size());

  std::string ra(a.size(), 0), rb(b.size(), 0), rc(c.size(), 0);
  const iovec in[] = {{ra.data(), ra.size()}, {rb.data(), rb.size()}, {rc.data(), rc.size()}};
  file.ReadExactAtGathered(in, 10);
  EXPECT_EQ(ra, a);
  EXPECT_EQ(rb, b);
  EXPECT_EQ(rc, c);

  // The hole before offset 10 reads as zeros.
  char hole[10];
  file.ReadExactAt(hole, sizeof hole, 0);
  EXPECT_EQ(std::count(hole, hole + 10, 0), 10);
}

TEST(FileTest, ShortReadsAtTheEndAreReportedNotIgnored) {
  TempDirectory dir;
  WriteFile(dir.File("s"), "0123456789");
  File file = File::OpenRead(dir.File("s"));
  char buffer[16] = {};
  // Ten bytes less the offset of 4 leaves 6, so the plain read returns a short count instead of
  // throwing.
  EXPECT_EQ(file.ReadAt(buffer, 16, 4), 6u);
  EXPECT_EQ(std::string(buffer, 6), "456789");

  try {
    file.ReadExactAt(buffer, 8, 4);
    FAIL() << "a read past the end must throw";
  } catch (const std::system_error& e) {
    // The whole error_code is compared, category included, because the end of the file is reported
    // in the platform's own category and its bare number could be mistaken for an errno.
    EXPECT_EQ(e.code(), std::error_code(static_cast<int>(FileError::EndOfFile), FileErrorCategory()));
  }
  char one = 0, rest[16];
  // Asks for 17 bytes of a 10-byte file: the first buffer can be filled, and the second runs out
  // after 9.
  const iovec in[] = {{&one, 1}, {rest, 16}};
  EXPECT_THROW(file.ReadExactAtGathered(in, 0), std::system_error);
}

TEST(FileTest, TruncateAndSync) {
  TempDirectory dir;
  WriteFile(dir.File("t"), "0123456789");
  File file = File::OpenReadWrite(dir.File("t"));
  file.Truncate(3);
  file.Sync();
  EXPECT_EQ(file.Size(), 3u);
  file.Close();
  file.Close();  // closing twice is harmless
  SyncDirectory(dir.path().string());
}

TEST(FileTest, RenamesAndRemovals) {
  TempDirectory dir;
  const std::string a = dir.File("a"), b = dir.File("b");
  WriteFile(a, "A");
  WriteFile(b, "B");
  RenameReplace(a, b);  // replaces b atomically
  EXPECT_FALSE(Exists(a));
  char text = 0;
  File::OpenRead(b).ReadExactAt(&text, 1, 0);
  EXPECT_EQ(text, 'A');
  Remove(b);
  EXPECT_EQ(ErrorOf([&] { Remove(b); }), ENOENT);
}

// The same operations through a held folder act on its names, wherever the
// folder has moved since it was opened.
TEST(FileTest, AHeldFolderRenamesLinksAndRemovesItsOwnNames) {
  TempDirectory dir;
  std::filesystem::create_directory(dir.File("held"));
  const Folder folder = Folder::Open(dir.File("held"));
  std::filesystem::rename(dir.File("held"), dir.File("moved"));
  // A new, empty folder takes the old name. An operation that resolved the path again would land
  // in it, and the check at the end that it is still empty would fail.
  std::filesystem::create_directory(dir.File("held"));
  WriteFile(dir.File("moved/a"), "A");
  WriteFile(dir.File("moved/b"), "B");

  folder.Link("a", "c");
  // Link refuses a name already taken, whereas Rename on the next line replaces it. Afterwards "b"
  // is a second name of the file at "a", which is why it reads 'A' and outlives the removal of
  // "a".
  EXPECT_EQ(ErrorOf([&] { folder.Link("c", "b"); }), EEXIST);
  folder.Rename("c", "b");
  EXPECT_EQ(folder.LookAt("b").kind, NameContent::RegularFile);
  EXPECT_EQ(folder.LookAt("c").kind, NameContent::Nothing);
  char text = 0;
  folder.OpenRead("b").ReadExactAt(&text, 1, 0);
  EXPECT_EQ(text, 'A');
  folder.Remove("a");
  EXPECT_EQ(ErrorOf([&] { folder.Remove("a"); }), ENOENT);
  EXPECT_EQ(ErrorOf([&] { folder.CreateExclusive("b", 0600); }), EEXIST);
  folder.CreateExclusive("d", 0600).Close();
  EXPECT_TRUE(std::filesystem::exists(dir.File("moved/d")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("held")));
}

TEST(FileTest, DirectoryOf) {
  EXPECT_EQ(DirectoryOf("/x/y/clip.ktrx"), "/x/y");
  EXPECT_EQ(DirectoryOf("clip.ktrx"), ".");
  EXPECT_EQ(DirectoryOf("/clip.ktrx"), "/");
}

TEST(FileTest, SectorSizeIsAPowerOfTwoFromTheFilesOwnFileSystem) {
  TempDirectory dir;
  WriteFile(dir.File("s"), "x");
  File file = File::OpenRead(dir.File("s"));
  struct stat st {};
  ASSERT_EQ(::fstat(file.Descriptor(), &st), 0);
  const uint32_t sector = file.SectorSize();
  EXPECT_GE(sector, 512u);
  EXPECT_LE(sector, 65536u);
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 1536 & 1535 is
  // 1024.
  EXPECT_EQ(sector & (sector - 1), 0u);
  EXPECT_LE(sector, std::max<uint64_t>(512, st.st_blksize));
}

TEST(FailureInjectionTest, FailsTheNthCallOnceOrFromThenOn) {
  TempDirectory dir;
  File file = File::CreateExclusive(dir.File("f"));
  const char byte = 'x';
  {
    // Calls are counted from here, so the create above is not among them. The first write passes,
    // the second fails and the third passes; the failed one counts too, which makes 3.
    ScopedFailure failure(FileOp::Write, 2, ENOSPC);
    file.WriteAt(&byte, 1, 0);
    EXPECT_EQ(ErrorOf([&] { file.WriteAt(&byte, 1, 1); }), ENOSPC);
    file.WriteAt(&byte, 1, 2);
    EXPECT_EQ(InjectedOpCount(FileOp::Write), 3u);
  }
  {
    // With Any, different operations share one count: the sync is the first, the write the second
    // and the removal the third, so the last two both fail.
    ScopedFailure failure(FileOp::Any, 2, EIO, InjectMode::FromThenOn);
    file.Sync();
    EXPECT_EQ(ErrorOf([&] { file.WriteAt(&byte, 1, 0); }), EIO);
    EXPECT_EQ(ErrorOf([&] { Remove(dir.File("f")); }), EIO);
    // The injected error comes in place of the removal, so the file is still there.
    EXPECT_TRUE(Exists(dir.File("f")));
  }
  file.WriteAt(&byte, 1, 0);  // cleared: works again
}

TEST(FailureInjectionTest, ZeroOnlyCountsAndAFailedCloseStillReleases) {
  TempDirectory dir;
  File file = File::CreateExclusive(dir.File("c"));
  {
    // No call is number 0, so nothing fails and the calls are only counted, both under their own
    // kind and under Any.
    ScopedFailure counting(FileOp::Any, 0, EIO);
    file.Sync();
    file.Sync();
    EXPECT_EQ(InjectedOpCount(FileOp::Sync), 2u);
    EXPECT_EQ(InjectedOpCount(FileOp::Any), 2u);
  }
  {
    ScopedFailure failure(FileOp::Close, 1, EIO);
    EXPECT_EQ(ErrorOf([&] { file.Close(); }), EIO);
  }
  // The descriptor is given up even when the close reports an error, so a caller has nothing left
  // to close again.
  EXPECT_FALSE(file.IsOpen());
}

// Whatever a name holds, opening it never blocks and never gives a descriptor
// of anything but a regular file: a pipe would wait for a writer for ever, a
// device could be read without end.
TEST(FileTest, OpeningANameThatHoldsNoRegularFileFailsAtOnce) {
  using test::SpecialFile;
  // The lambdas below capture nothing and so convert to plain function pointers. They drop the
  // File they get, so an open that wrongly succeeded shows only as a missing throw.
  struct Open {
    const char* name;
    void (*open)(const std::string&);
  };
  const Open opens[] = {
      {"OpenRead", [](const std::string& path) { File::OpenRead(path); }},
      {"OpenReadWrite", [](const std::string& path) { File::OpenReadWrite(path); }},
      {"OpenOrCreate", [](const std::string& path) { File::OpenOrCreate(path, 0644); }},
  };
  for (const SpecialFile kind : {SpecialFile::Fifo, SpecialFile::Socket, SpecialFile::Folder, SpecialFile::Device}) {
    for (const Open& open : opens) {
      SCOPED_TRACE(std::string(test::SpecialFileName(kind)) + " " + open.name);
      TempDirectory dir;
      const std::string path = dir.File("name");
      test::MakeSpecialFile(kind, path);
      bool threw = false;
      bool notRegular = false;
      const bool returned = test::ReturnsWithin(
          test::kBlockedCallBound,
          [&] {
            try {
              open.open(path);
            } catch (const std::system_error& error) {
              threw = true;
              notRegular = IsNotRegularFile(error);
            }
          },
          {path});
      EXPECT_TRUE(returned) << "the open blocked";
      EXPECT_TRUE(threw);
      // A socket nobody listens on cannot be opened at all (ENXIO); a folder
      // opened for writing is refused by the system (EISDIR).
      if (kind == SpecialFile::Fifo || kind == SpecialFile::Device ||
          (kind == SpecialFile::Folder && std::string(open.name) == "OpenRead")) {
        EXPECT_TRUE(notRegular);
      }
      // A refused open must leave the name as it was, OpenOrCreate included, which may not put a
      // regular file in its place.
      EXPECT_TRUE(test::HoldsSpecialFile(kind, path));
    }
  }
}

TEST(FileTest, OpenOrCreateMakesAMissingFileAndKeepsAnExistingOne) {
  TempDirectory dir;
  {
    File made = File::OpenOrCreate(dir.File("a"), 0600);
    made.WriteAt("abc", 3, 0);
  }
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The mode asked for here differs, but the file exists already; a size of 3 shows that it was
  // opened without being emptied.
  File again = File::OpenOrCreate(dir.File("a"), 0644);
  EXPECT_EQ(again.Size(), 3u);
}

// A forked process (a host's worker) shares the open file, and a lock on it
// would stay with the copy: closing or destroying the file lets go of the
// lock itself.
TEST(FileTest, ALockIsLetGoAtCloseThoughAForkedProcessHasACopyOfTheFile) {
  TempDirectory dir;
  const std::string path = dir.File("turn");
  WriteFile(path, "");
  for (const bool destroyed : {false, true}) {
    SCOPED_TRACE(destroyed ? "destroyed" : "closed");
    std::optional<File> held = File::OpenRead(path);
    ASSERT_TRUE(held->LockExclusiveWithin(std::chrono::milliseconds(0)));
    // The fork comes after the lock is taken, so the worker's copy refers to the same locked open
    // file. It sleeps far longer than the checks need, and so still holds that copy when the lock
    // is tried again.
    const pid_t worker = ::fork();
    if (worker == 0) {
      ::sleep(20);
      ::_exit(0);
    }
    ASSERT_GT(worker, 0);
    if (destroyed) {
      held.reset();
    } else {
      held->Close();
    }
    // A separate open does not share the earlier lock, and with a wait of zero it succeeds only if
    // that lock is already gone.
    File next = File::OpenRead(path);
    EXPECT_TRUE(next.LockExclusiveWithin(std::chrono::milliseconds(0)));
    ::kill(worker, SIGKILL);
    ::waitpid(worker, nullptr, 0);
  }
}

}  // namespace
}  // namespace kestrix::platform
