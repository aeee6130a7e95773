// The registry that self-registration writes: key and value rules in one
// table, case handling, the file form, and that no failed or refused change
// ever damages the file.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "include/kestrix_com.h"
#include "platform/failure_injection.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "support/forker_killed_in_its_turn.h"
#include "support/lock_rules.h"
#include "support/save_turns.h"
#include "support/special_files.h"
#include "support/temp_directory.h"

namespace kestrix::platform {
namespace {

using test::kLockRules;
using test::LockRuleName;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void RunRules(Registry& r) {
  ASSERT_EQ(r.SetValue("CLSID\\{ABC}\\InprocServer32", "ThreadingModel", "Both"), ERROR_SUCCESS);
  ASSERT_EQ(r.SetValue("clsid\\{abc}", "", "Codec"), ERROR_SUCCESS);
  struct Step {
    const char* what;
    std::uint32_t code;
    std::uint32_t (*run)(Registry&);
  };
  const Step steps[] = {
      {"the key keeps its first case", 0, [](Registry& r) {
         const auto keys = r.KeysUnder("CLSID\\");
         return keys == std::vector<std::string>{"CLSID\\{ABC}", "CLSID\\{ABC}\\InprocServer32"} ? 0u : 99u;
       }},
      {"values by any case", 0, [](Registry& r) {
         std::string v;
         const std::uint32_t code = r.GetValue("CLSID\\{Abc}\\INPROCSERVER32", "threadingmodel", &v);
         return code == 0 && v == "Both" ? 0u : 99u;
       }},
      {"missing value", ERROR_FILE_NOT_FOUND, [](Registry& r) {
         std::string v;
         return r.GetValue("CLSID\\{ABC}", "Other", &v);
       }},
      {"missing key", ERROR_FILE_NOT_FOUND, [](Registry& r) {
         std::string v;
         return r.GetValue("CLSID\\{DEF}", "", &v);
       }},
      {"delete a key with subkeys", ERROR_ACCESS_DENIED, [](Registry& r) { return r.DeleteKey("CLSID\\{ABC}"); }},
      {"delete a missing key", ERROR_FILE_NOT_FOUND, [](Registry& r) { return r.DeleteKey("CLSID\\{DEF}"); }},
      {"delete the leaf in another case", 0, [](Registry& r) { return r.DeleteKey("clsid\\{ABC}\\inprocserver32"); }},
      {"then its parent", 0, [](Registry& r) { return r.DeleteKey("CLSID\\{ABC}"); }},
      {"gone", ERROR_FILE_NOT_FOUND, [](Registry& r) { return r.DeleteKey("CLSID\\{ABC}"); }},
      {"empty path", ERROR_INVALID_PARAMETER, [](Registry& r) { return r.CreateKey("\\"); }},
      {"empty part", ERROR_INVALID_PARAMETER, [](Registry& r) { return r.CreateKey("A\\\\B"); }},
  };
  for (const Step& step : steps) EXPECT_EQ(step.run(r), step.code) << step.what;
}

TEST(Registry, RulesInMemoryAndInAFile) {
  RunRules(*Registry::InMemory());
  test::TempDirectory dir;
  RunRules(*Registry::AtFile(dir.File("sub/registry")));
}

TEST(Registry, TextFormRoundTripsAndRefusesDamage) {
  RegistryTree tree;
  tree["a"] = {"A", {{"", {"", "line\nwith \"quotes\" and \\"}}, {"x", {"X", "="}}}};
  tree["a\\b"] = {"A\\B", {}};
  const std::string text = FormatRegistryText(tree);
  const auto back = ParseRegistryText(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(FormatRegistryText(*back), text);
  const std::string damaged[] = {
      "",
      "KESTRIX-REGISTRY 2\n",
      text.substr(0, text.size() - 1),                      // last line unterminated
      "KESTRIX-REGISTRY 1\n\"v\"=\"1\"\n",                  // value outside a key
      "KESTRIX-REGISTRY 1\n[\"A\\B\"]\n",                   // parent missing
      "KESTRIX-REGISTRY 1\n[\"A\"]\n[\"a\"]\n",             // the same key twice
      "KESTRIX-REGISTRY 1\n[\"A\"]\n\"v\"=\"1\n",           // unterminated text
      "KESTRIX-REGISTRY 1\n[\"A\"]\n\"v\"=\"\\q\"\n",       // unknown escape
  };
  for (const std::string& t : damaged) EXPECT_FALSE(ParseRegistryText(t)) << t;
}

TEST(Registry, AnUnparsableFileIsNeverOverwritten) {
  test::TempDirectory dir;
  const std::string path = dir.File("registry");
  { std::ofstream(path) << "not a registry\n"; }
  auto r = Registry::AtFile(path);
  EXPECT_EQ(r->SetValue("A", "", "x"), ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(r->DeleteKey("A"), ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(ReadText(path), "not a registry\n");
}

TEST(Registry, AFailureAtAnyWriteStepLeavesTheOldFileWhole) {
  test::TempDirectory dir;
  const std::string path = dir.File("registry");
  auto r = Registry::AtFile(path);
  ASSERT_EQ(r->SetValue("Kept", "", "old"), ERROR_SUCCESS);
  const std::string old = ReadText(path);
  for (FileOp op : {FileOp::Create, FileOp::Write, FileOp::Sync, FileOp::Close, FileOp::Rename}) {
    SCOPED_TRACE(static_cast<int>(op));
    {
      ScopedFailure failure(op, 1, EIO, InjectMode::FromThenOn);
      EXPECT_NE(r->SetValue("New", "", "value"), ERROR_SUCCESS);
    }
    EXPECT_EQ(ReadText(path), old);
    std::string v;
    EXPECT_EQ(r->GetValue("Kept", "", &v), ERROR_SUCCESS);
  }
  // The next change after the failures goes through.
  EXPECT_EQ(r->SetValue("New", "", "value"), ERROR_SUCCESS);
  EXPECT_TRUE(r->KeyExists("new"));
}

// Once the new file has the registry's name, the change is made: a folder
// that cannot be flushed (one the process may write but not list, say) makes
// it no failure.
TEST(Registry, AFolderFlushFailingAfterTheRenameReportsTheChangeTheFileHolds) {
  test::TempDirectory dir;
  const std::string path = dir.File("registry");
  auto r = Registry::AtFile(path);
  ASSERT_EQ(r->SetValue("Kept", "", "old"), ERROR_SUCCESS);
  {
    // The new file's flush, then the folder's.
    ScopedFailure failure(FileOp::Sync, 2, EACCES);
    EXPECT_EQ(r->SetValue("New", "", "value"), ERROR_SUCCESS);
  }
  std::string v;
  EXPECT_EQ(r->GetValue("New", "", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, "value");
}

// A program that takes no turn may put its own file at "<registry>.new"
// while a change writes there: the change never gives that file the
// registry's name, nor removes it, and fails.
TEST(Registry, AFileAnotherProgramPutsAtTheNewNameMeanwhileIsNeitherRenamedNorRemoved) {
  test::TempDirectory dir;
  const std::string path = dir.File("registry"), fresh = path + ".new";
  auto r = Registry::AtFile(path);
  ASSERT_EQ(r->SetValue("Kept", "", "old"), ERROR_SUCCESS);
  const std::string others = "another program's file\n";
  // The new file's flush.
  InjectAction(FileOp::Sync, 1, [&] {
    std::ofstream(fresh + "~") << others;
    std::filesystem::rename(fresh + "~", fresh);
  });
  EXPECT_EQ(r->SetValue("New", "", "value"), ERROR_REGISTRY_IO_FAILED);
  ClearInjectedFailures();
  std::stringstream left;
  left << std::ifstream(fresh).rdbuf();
  EXPECT_EQ(left.str(), others);
  EXPECT_FALSE(r->KeyExists("New"));
  std::string v;
  EXPECT_EQ(r->GetValue("Kept", "", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, "old");
}

// Whatever is put at the registry's name, a change neither blocks on it nor
// replaces it.
TEST(Registry, ANameThatHoldsNoRegularFileFailsAChangeAtOnce) {
  using test::SpecialFile;
  for (const SpecialFile kind : {SpecialFile::Fifo, SpecialFile::Socket, SpecialFile::Folder, SpecialFile::Device}) {
    SCOPED_TRACE(test::SpecialFileName(kind));
    test::TempDirectory dir;
    const std::string path = dir.File("registry");
    test::MakeSpecialFile(kind, path);
    auto r = Registry::AtFile(path);
    std::uint32_t code = ERROR_SUCCESS;
    EXPECT_TRUE(test::ReturnsWithin(test::kBlockedCallBound, [&] { code = r->SetValue("A", "", "x"); }, {path}));
    EXPECT_NE(code, ERROR_SUCCESS);
    EXPECT_TRUE(test::HoldsSpecialFile(kind, path));
  }
}

// A writer that holds the lock for ever (a hung process) fails the change
// after a bound instead of hanging the caller; once it lets go, changes go
// through again. A change keeps the permission bits the user gave the file.
TEST(Registry, AChangeWaitsForAnotherWriterOnlySoLongAndKeepsThePermissions) {
  test::TempDirectory dir;
  const std::string path = dir.File("registry");
  auto r = Registry::AtFile(path);
  ASSERT_EQ(r->SetValue("Kept", "", "old"), ERROR_SUCCESS);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  {
    File other = File::OpenOrCreate(path + ".lock", 0600);
    ASSERT_TRUE(other.LockExclusiveWithin(std::chrono::milliseconds(0)));
    std::uint32_t code = ERROR_SUCCESS;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(test::ReturnsWithin(20.0, [&] { code = r->SetValue("New", "", "value"); },
                                    std::function<void()>([&] { other.Close(); })));
    EXPECT_EQ(code, ERROR_REGISTRY_IO_FAILED);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  EXPECT_EQ(r->SetValue("New", "", "value"), ERROR_SUCCESS);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A host may fork a worker while a change has its turn, and be killed before
// the change ends: the worker keeps no turn, so the next change goes on at
// once, with the worker still there, and removes what the killed one left.
TEST(Registry, AChangerKilledInItsTurnKeepsNoTurnInTheWorkerItForked) {
  for (const LockRule rule : kLockRules) {
    SCOPED_TRACE(LockRuleName(rule));
    ScopedLockRule locks(rule);
    test::TempDirectory dir;
    const std::string path = dir.File("registry");
    auto r = Registry::AtFile(path);
    ASSERT_EQ(r->SetValue("Kept", "", "old"), ERROR_SUCCESS);
    // The new file's flush.
    test::ForkerKilledInItsTurn host(FileOp::Sync, 1, [&] { r->SetValue("Killed", "", "x"); });
    ASSERT_TRUE(host.ForkerKilled());
    ASSERT_TRUE(Exists(path + ".new"));
    // Nobody holds the turn: the next change has it without waiting.
    EXPECT_TRUE(test::NobodyHoldsTheLockOf(path + ".lock"));
    const std::uint32_t code = r->SetValue("New", "", "value");
    EXPECT_TRUE(host.WorkerAlive());
    ASSERT_EQ(code, ERROR_SUCCESS);
    EXPECT_TRUE(r->KeyExists("New"));
    EXPECT_TRUE(r->KeyExists("Kept"));
    EXPECT_FALSE(r->KeyExists("Killed"));
    EXPECT_FALSE(Exists(path + ".new"));
  }
}

// Runs `change` in a process of its own as the unprivileged `user`, under no
// creation mask: what it answered, or ~0 when it did not answer.
std::uint32_t AsUser(unsigned user, const std::function<std::uint32_t()>& change) {
  int answer[2];
  if (::pipe(answer) != 0) return ~0u;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(answer[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(1);
    ::umask(0);
    const std::uint32_t code = change();
    ::_exit(::write(answer[1], &code, sizeof code) == sizeof code ? 0 : 1);
  }
  ::close(answer[1]);
  std::uint32_t code = ~0u;
  if (child < 0 || ::read(answer[0], &code, sizeof code) != sizeof code) code = ~0u;
  ::close(answer[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return code;
}

// Two users share a registry in a folder both may write (a studio's machine):
// each one's changes wait for the other's and are made, whoever made the
// registry and its lock first.
TEST(Registry, TwoUsersOfASharedRegistryEachMakeTheirChanges) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to change as two other users";
  for (const LockRule rule : kLockRules) {
    SCOPED_TRACE(LockRuleName(rule));
    ScopedLockRule locks(rule);
    test::TempDirectory dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0777));
    const std::string path = dir.File("registry");
    EXPECT_EQ(AsUser(65534, [&] { return Registry::AtFile(path)->SetValue("CLSID\\{A}", "", "first"); }),
              ERROR_SUCCESS);
    EXPECT_TRUE(Exists(path));
    EXPECT_TRUE(Exists(path + ".lock"));
    EXPECT_EQ(AsUser(65533,
                     [&] {
                       const auto r = Registry::AtFile(path);
                       const std::uint32_t set = r->SetValue("CLSID\\{B}", "", "second");
                       return set != ERROR_SUCCESS ? set : r->DeleteKey("CLSID\\{A}");
                     }),
              ERROR_SUCCESS);
    const auto r = Registry::AtFile(path);
    EXPECT_TRUE(r->KeyExists("CLSID\\{B}"));
    EXPECT_FALSE(r->KeyExists("CLSID\\{A}"));
  }
}

// A registry its owner makes shared after the first change (the registry
// and its lock made under the usual creation mask, then the registry given to
// everyone in a folder everyone may write) takes every user's change: waiting
// for the lock needs no right to write it. Where locks need a file open for
// writing (NFS and SMB clients), another user, who may only read the lock,
// cannot take it: the change is refused at once, not after the time another
// writer may take, and changes nothing.
TEST(Registry, ARegistryMadeSharedAfterItsFirstChangeTakesAnotherUsersChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to change as another user";
  for (const LockRule rule : kLockRules) {
    SCOPED_TRACE(LockRuleName(rule));
    ScopedLockRule locks(rule);
    const bool taken = rule == LockRule::AsTheFileSystem;
    test::TempDirectory dir;
    const std::string path = dir.File("registry");
    const mode_t mask = ::umask(022);
    const std::uint32_t first = Registry::AtFile(path)->SetValue("CLSID\\{A}", "", "first");
    ::umask(mask);
    ASSERT_EQ(first, ERROR_SUCCESS);
    struct stat lock {};
    ASSERT_EQ(::stat((path + ".lock").c_str(), &lock), 0);
    ASSERT_EQ(lock.st_mode & 0777, 0644u);
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0777));
    std::filesystem::permissions(path, std::filesystem::perms(0666));
    // The refusal comes at once, not after a wait for the lock: it comes
    // while another writer holds the lock, which a change that waited would
    // wait out for its whole bound and then answer as timed out.
    const int writer = taken ? -1 : ::open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    if (!taken) {
      ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
    }
    EXPECT_EQ(AsUser(65534, [&] { return Registry::AtFile(path)->SetValue("CLSID\\{B}", "", "second"); }),
              taken ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
    if (writer >= 0) ::close(writer);
    const auto r = Registry::AtFile(path);
    EXPECT_TRUE(r->KeyExists("CLSID\\{A}"));
    EXPECT_EQ(r->KeyExists("CLSID\\{B}"), taken);
  }
}

TEST(Registry, ProcessRegistryFollowsTheEnvironment) {
  test::TempDirectory dir;
  ::setenv("KESTRIX_REGISTRY", dir.File("named").c_str(), 1);
  EXPECT_EQ(Registry::DefaultPath(), dir.File("named"));
  EXPECT_EQ(Registry::Process().SetValue("K", "", "v"), ERROR_SUCCESS);
  EXPECT_TRUE(Registry::AtFile(dir.File("named"))->KeyExists("k"));
  Registry::UseInMemoryForProcess(true);
  EXPECT_FALSE(Registry::Process().KeyExists("K"));
  Registry::UseInMemoryForProcess(false);
  ::unsetenv("KESTRIX_REGISTRY");
}

}  // namespace
}  // namespace kestrix::platform
