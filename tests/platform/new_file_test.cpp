#include "platform/new_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/failure_injection.h"
#include "platform/folder.h"
#include "support/atom_builder.h"
#include "support/temp_directory.h"
#include "support/working_folder.h"

namespace kestrix::platform {
namespace {

using test::TempDirectory;

std::set<std::string> EntriesOf(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

std::vector<uint8_t> BytesOf(const std::string& path) {
  File file = File::OpenRead(path);
  std::vector<uint8_t> bytes(file.Size());
  file.ReadExactAt(bytes.data(), bytes.size(), 0);
  return bytes;
}

int ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::system_error& e) {
    return e.code().value();
  }
  return 0;
}

// Makes a new file for "f" in the folder; `privateName` has the file system
// refuse unnamed files, so that it gets a private name of its own.
NewFile Make(const TempDirectory& dir, bool privateName) {
  std::optional<ScopedFailure> noUnnamedFiles;
  if (privateName) noUnnamedFiles.emplace(FileOp::Create, 1, EOPNOTSUPP);
  return NewFile::Create(Folder::Open(dir.path().string()), "f");
}

// The file has no name until it is given one; a name taken meanwhile is
// neither replaced nor removed, and a file given up leaves nothing.
TEST(NewFileTest, TakesItsNameOnlyWhenGivenAndNeverAnothersFile) {
  enum class End { Named, Abandoned, ClosedUnnamed };
  struct Case {
    const char* name;
    bool taken;  // another file gets the name while the new one is written
    End end;
  } cases[] = {
      {"named", false, End::Named},
      {"abandoned", false, End::Abandoned},
      {"closed without its name", false, End::ClosedUnnamed},
      {"named, the name taken meanwhile", true, End::Named},
      {"abandoned, the name taken meanwhile", true, End::Abandoned},
  };
  const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'}, other = {'o', 't', 'h', 'e', 'r'};
  for (const bool privateName : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (privateName ? ", under a private name" : ""));
      TempDirectory dir;
      const std::string path = dir.File("f");
      NewFile file = Make(dir, privateName);
      file.Contents().WriteAt(mine.data(), mine.size(), 0);
      EXPECT_FALSE(Exists(path)) << "no name while it is written";
      EXPECT_EQ(EntriesOf(dir.path()).size(), privateName ? 1u : 0u);
      if (c.taken) test::WriteFileBytes(path, other);
      if (c.end == End::Named) {
        EXPECT_EQ(ErrorOf([&] { file.GiveName(); }), c.taken ? EEXIST : 0);
        EXPECT_EQ(file.IsNamed(), !c.taken);
        EXPECT_NO_THROW(file.SyncFolder());
      }
      if (c.end == End::Abandoned) {
        file.Abandon();
      } else {
        file.Close();
      }
      EXPECT_FALSE(file.IsOpen());
      const bool mineStays = c.end == End::Named && !c.taken;
      EXPECT_EQ(EntriesOf(dir.path()), (mineStays || c.taken ? std::set<std::string>{"f"} : std::set<std::string>{}));
      if (mineStays || c.taken) {
        EXPECT_EQ(BytesOf(path), c.taken ? other : mine);
      }
    }
  }
}

TEST(NewFileTest, ARefusedOrFailingStepLeavesNothing) {
  struct Case {
    const char* name;
    bool privateName;
    FileOp op;  // fails once, with `error`
    int error;
    bool atCreate;  // else when it is named
  } cases[] = {
      {"the file cannot be made", false, FileOp::Create, ENOSPC, true},
      {"the private name cannot be made", true, FileOp::Create, EACCES, true},
      {"the naming fails", false, FileOp::Link, EIO, false},
      {"the private name's rename fails", true, FileOp::Rename, EIO, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    if (c.atCreate) {
      if (c.privateName) {
        // The first try, for an unnamed file, is refused; the one under a private name fails.
        InjectAction(FileOp::Create, 1, [&] {
          InjectFailure(c.op, 1, c.error);
          throw std::system_error(EOPNOTSUPP, std::generic_category(), "injected failure");
        });
      } else {
        InjectFailure(c.op, 1, c.error);
      }
      EXPECT_EQ(ErrorOf([&] { NewFile::Create(Folder::Open(dir.path().string()), "f"); }), c.error);
      ClearInjectedFailures();
    } else {
      NewFile file = Make(dir, c.privateName);
      {
        ScopedFailure failure(c.op, 1, c.error);
        EXPECT_EQ(ErrorOf([&] { file.GiveName(); }), c.error);
      }
      EXPECT_FALSE(file.IsNamed());
      file.Abandon();
    }
    EXPECT_TRUE(EntriesOf(dir.path()).empty());
  }
}

TEST(NewFileTest, ANameTakenOrEmptyAtTheStartIsRefused) {
  TempDirectory dir;
  test::WriteFileBytes(dir.File("f"), {1});
  EXPECT_EQ(ErrorOf([&] { NewFile::Create(Folder::Open(dir.path().string()), "f"); }), EEXIST);
  std::filesystem::create_symlink(dir.File("nowhere"), dir.File("link"));
  EXPECT_EQ(ErrorOf([&] { NewFile::Create(Folder::Open(dir.path().string()), "link"); }), EEXIST)
      << "a link at the name counts, also one that leads nowhere";
  EXPECT_EQ(ErrorOf([&] { NewFile::Create(Folder::Open(dir.path().string()), ""); }), EISDIR);
  EXPECT_EQ(EntriesOf(dir.path()), (std::set<std::string>{"f", "link"}));
}

// A new file (a trim) has the bits of any new file: 0666 less the
// process's creation mask.
TEST(NewFileTest, ANamedFileHasANewFilesBitsLessTheCreationMask) {
  const struct {
    mode_t mask;
    unsigned expected;
  } cases[] = {{077, 0600}, {022, 0644}, {002, 0664}, {0, 0666}};
  for (const auto& c : cases) {
    for (const bool privateName : {false, true}) {
      SCOPED_TRACE("mask " + std::to_string(c.mask) + (privateName ? ", a private name" : ", unnamed"));
      TempDirectory dir;
      const mode_t before = ::umask(c.mask);
      NewFile file = Make(dir, privateName);
      ::umask(before);
      file.GiveName();
      file.Close();
      struct stat st {};
      ASSERT_EQ(::stat(dir.File("f").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
  }
}

// A folder opened by a relative path is the one meant then: the process
// changing its working folder, or the folder being renamed, changes nothing.
TEST(FolderTest, NamesStayInTheFolderOpenedWhateverHappensToItsPath) {
  TempDirectory dir;
  std::filesystem::create_directories(dir.path() / "here" / "a");
  std::filesystem::create_directories(dir.path() / "there" / "a");
  test::WorkingFolder cwd;
  cwd.Change(dir.path() / "here");
  Folder folder = Folder::OpenContaining("a/f");
  cwd.Change(dir.path() / "there");
  std::filesystem::rename(dir.path() / "here" / "a", dir.path() / "here" / "moved");
  NewFile file = NewFile::Create(std::move(folder), NameOf("a/f"));
  file.GiveName();
  file.Close();
  EXPECT_TRUE(Exists((dir.path() / "here" / "moved" / "f").string()));
  EXPECT_TRUE(EntriesOf(dir.path() / "there" / "a").empty());
}

TEST(FolderTest, NameOf) {
  EXPECT_EQ(NameOf("/x/y/clip.ktrx"), "clip.ktrx");
  EXPECT_EQ(NameOf("clip.ktrx"), "clip.ktrx");
  EXPECT_EQ(NameOf("/clip.ktrx"), "clip.ktrx");
  EXPECT_EQ(NameOf("/x/y/"), "");
}

}  // namespace
}  // namespace kestrix::platform
