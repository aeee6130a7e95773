// Saves of one sidecar from several holders, threads and processes at once:
// every read of the sidecar's name finds a whole sidecar, every save that
// can be made succeeds, each answer says what is on disk, and a saver killed
// at any point leaves a whole sidecar and nothing that an open brings back.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure_injection.h"
#include "platform/file.h"
#include "sidecar/sidecar_holder.h"
#include "support/forker_killed_in_its_turn.h"
#include "support/gate.h"
#include "support/lock_rules.h"
#include "support/sidecar_holder_fixture.h"
#include "support/save_turns.h"
#include "support/sidecar_save_race.h"

namespace kestrix::test {
namespace {

using namespace std::chrono_literals;
using platform::FileOp;
using ::testing::Contains;
using ::testing::ElementsAre;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr char kSaverTest[] = "SidecarSaverProcess.DISABLED_SavesReelsWhenAsked";
const std::string kInitialReel = "Z-000000";

std::string StemOf(const SidecarHolderFixture& fixture) { return fixture.folder.File("A001_C002"); }

bool SetReel(KtrxSidecar& holder, const std::string& reel) {
  return holder.SetClipValue(KtrxMetadataKey::ReelName, MetadataValueType::String, reel.data(), reel.size());
}

// Two holders of the fixture's sidecar, loaded as a clip's are, with reel
// names ReelLabel('A', 1) and ReelLabel('B', 1) to save.
std::array<std::unique_ptr<KtrxSidecar>, 2> TwoEditedHolders(SidecarHolderFixture& fixture) {
  std::array<std::unique_ptr<KtrxSidecar>, 2> holders = {fixture.MakeHolder(), fixture.MakeHolder()};
  for (int i = 0; i < 2; ++i) {
    holders[i]->Load();
    EXPECT_TRUE(SetReel(*holders[i], ReelLabel(static_cast<char>('A' + i), 1)));
  }
  return holders;
}

// The saving process: KX_SAVER_THREADS threads, each with a holder of its
// own, save KX_SAVER_COUNT times (0: until killed), each flush taking
// KX_SAVER_FLUSH_MS longer when that is set (counted in the SharedTurnTally
// at KX_SAVER_TURN_TALLY, when that is set too, while a save has its turn);
// the count of failed saves and the longest save in milliseconds go to the
// file KX_SAVER_RESULT.
TEST(SidecarSaverProcess, DISABLED_SavesReelsWhenAsked) {
  const char* stem = std::getenv("KX_SAVER_STEM");
  if (stem == nullptr) GTEST_SKIP() << "the second process of the concurrent save tests";
  const char saver = std::getenv("KX_SAVER_NAME")[0];
  const auto count = static_cast<std::uint32_t>(std::atoi(std::getenv("KX_SAVER_COUNT")));
  const int threads = std::atoi(std::getenv("KX_SAVER_THREADS"));
  std::optional<SharedTurnTally> tally;
  if (const char* path = std::getenv("KX_SAVER_TURN_TALLY")) tally.emplace(path);
  std::optional<SlowFlushes> slow;
  if (const char* flush = std::getenv("KX_SAVER_FLUSH_MS")) {
    slow.emplace(std::chrono::milliseconds(std::atoi(flush)), tally ? &*tally : nullptr,
                 std::string(stem) + ".sidecar.new");
  }
  std::vector<std::uint32_t> failed(threads);
  std::vector<std::vector<double>> millis(threads);
  std::vector<std::thread> savers;
  for (int t = 0; t < threads; ++t) {
    savers.emplace_back(
        [&, t] { failed[t] = SaveReelsInALoop(stem, static_cast<char>(saver + t), count, &millis[t]); });
  }
  for (std::thread& thread : savers) thread.join();
  std::uint32_t total = 0;
  double longest = 0;
  for (int t = 0; t < threads; ++t) {
    total += failed[t];
    for (const double ms : millis[t]) longest = std::max(longest, ms);
  }
  std::ofstream(std::getenv("KX_SAVER_RESULT")) << total << ' ' << longest;
}

std::vector<std::string> SaverEnvironment(const std::string& stem, char saver, std::uint32_t count, int threads,
                                          const std::string& result) {
  return {"KX_SAVER_STEM=" + stem, std::string("KX_SAVER_NAME=") + saver, "KX_SAVER_COUNT=" + std::to_string(count),
          "KX_SAVER_THREADS=" + std::to_string(threads), "KX_SAVER_RESULT=" + result};
}

std::uint32_t FailedSavesIn(const std::string& result) {
  std::uint32_t failed = ~0u;
  std::ifstream(result) >> failed;
  return failed;
}

double LongestSaveIn(const std::string& result) {
  std::uint32_t failed = 0;
  double longest = -1;
  std::ifstream(result) >> failed >> longest;
  return longest;
}

TEST(SidecarConcurrentSave, TwoProcessesSavingWhileAThirdReadsLeaveEveryReadWholeAndEverySaveDone) {
  SidecarHolderFixture fixture;
  fixture.WriteSidecar(SaverSidecar(kInitialReel));
  TempDirectory results;
  const std::uint32_t saves = kSanitized ? 100 : 500;
  std::atomic<bool> stop{false};
  SidecarReadTally tally;
  std::thread reader([&] { tally = ReadUntil(fixture.sidecarPath(), stop); });
  int statusA, statusB;
  {
    TestProcess a(kSaverTest, SaverEnvironment(StemOf(fixture), 'A', saves, 1, results.File("a")));
    TestProcess b(kSaverTest, SaverEnvironment(StemOf(fixture), 'B', saves, 1, results.File("b")));
    statusA = a.Wait();
    statusB = b.Wait();
  }
  stop = true;
  reader.join();
  const std::uint32_t failedA = FailedSavesIn(results.File("a"));
  const std::uint32_t failedB = FailedSavesIn(results.File("b"));
  std::printf("reads %llu: whole %llu, empty %llu, half-written %llu, missing %llu; failed saves %u and %u of %u\n",
              static_cast<unsigned long long>(tally.reads), static_cast<unsigned long long>(tally.whole),
              static_cast<unsigned long long>(tally.empty), static_cast<unsigned long long>(tally.halfWritten),
              static_cast<unsigned long long>(tally.missing), failedA, failedB, saves);
  EXPECT_EQ(statusA, 0);
  EXPECT_EQ(statusB, 0);
  EXPECT_EQ(tally.empty, 0u);
  EXPECT_EQ(tally.halfWritten, 0u);
  EXPECT_EQ(tally.missing, 0u);
  EXPECT_EQ(failedA, 0u);
  EXPECT_EQ(failedB, 0u);
  EXPECT_TRUE(IsWholeReelSidecar(ReadWholeFile(fixture.sidecarPath())));
  EXPECT_THAT(FolderEntries(fixture.folder), ElementsAre("A001_C002.sidecar"));
}

TEST(SidecarConcurrentSave, ASaverKilledMidSaveLeavesAWholeSidecarAndOpeningBringsNothingBack) {
  SidecarHolderFixture fixture;
  const std::string& path = fixture.sidecarPath();
  const std::string initial = SaverSidecar(kInitialReel);
  const int rounds = kSanitized ? 10 : 40;
  std::mt19937 random(50);
  SidecarReadTally afterKill;
  int recoverLeft = 0, broughtBack = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fixture.WriteSidecar(initial);
    {
      // A process whose two holders (two codecs' clips) save in loops.
      TestProcess saver(kSaverTest, SaverEnvironment(StemOf(fixture), 'K', 0, 2, "/dev/null"));
      const auto deadline = std::chrono::steady_clock::now() + 60s;
      while (ReadIfThere(path) == initial && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200us);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
      saver.Kill();
      EXPECT_EQ(saver.Wait(), 128 + SIGKILL);
    }
    afterKill.Count(ReadIfThere(path));
    if (platform::Exists(path + ".recover")) ++recoverLeft;

    // The user drops the edits by deleting the sidecar; a host opens the clip.
    std::filesystem::remove(path);
    const std::vector<std::string> before = FolderEntries(fixture.folder);
    std::unique_ptr<KtrxSidecar> opened = fixture.MakeHolder();
    if (opened->Load() || platform::Exists(path)) ++broughtBack;
    EXPECT_EQ(opened->State(), SidecarState::NoFile);
    EXPECT_EQ(FolderEntries(fixture.folder), before);
  }
  std::printf("%d kills: whole %llu, empty %llu, half-written %llu, missing %llu; '.recover' left %d times, "
              "brought back by an open %d times\n",
              rounds, static_cast<unsigned long long>(afterKill.whole),
              static_cast<unsigned long long>(afterKill.empty),
              static_cast<unsigned long long>(afterKill.halfWritten),
              static_cast<unsigned long long>(afterKill.missing), recoverLeft, broughtBack);
  EXPECT_EQ(afterKill.whole, static_cast<std::uint64_t>(rounds));
  EXPECT_EQ(broughtBack, 0);

  // The next save takes what the kills left for what it is.
  std::unique_ptr<KtrxSidecar> holder = fixture.MakeHolder();
  holder->Load();
  ASSERT_TRUE(SetReel(*holder, "S-000001"));
  ASSERT_TRUE(holder->Save());
  EXPECT_THAT(FolderEntries(fixture.folder), ElementsAre("A001_C002.sidecar"));
  std::unique_ptr<KtrxSidecar> reader = fixture.MakeHolder();
  ASSERT_TRUE(reader->Load());
  EXPECT_EQ(ClipString(*reader, KtrxMetadataKey::ReelName), "S-000001");
}

TEST(SidecarConcurrentSave, OnASlowDiskEachOfTwoSavesCloseTogetherAnswersWhatIsOnDisk) {
  for (const int offset : {0, 20, 45, 70, 90}) {
    SCOPED_TRACE("second save " + std::to_string(offset) + " ms after the first");
    SidecarHolderFixture fixture;
    fixture.WriteSidecar(SaverSidecar(kInitialReel));
    const std::array<std::unique_ptr<KtrxSidecar>, 2> holders = TwoEditedHolders(fixture);
    const std::string reels[2] = {ReelLabel('A', 1), ReelLabel('B', 1)};
    bool saved[2] = {false, false};
    int finished[2] = {0, 0};
    std::atomic<int> order{0};
    {
      SlowFlushes slow(100ms);
      std::thread first([&] {
        saved[0] = holders[0]->Save();
        finished[0] = ++order;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(offset));
      std::thread second([&] {
        saved[1] = holders[1]->Save();
        finished[1] = ++order;
      });
      first.join();
      second.join();
    }
    // Each waits for the other, well within the bound, and what is on disk
    // is what the later of the two wrote.
    EXPECT_TRUE(saved[0]);
    EXPECT_TRUE(saved[1]);
    EXPECT_EQ(SaverReelOf(ReadIfThere(fixture.sidecarPath())), reels[finished[0] > finished[1] ? 0 : 1]);
    EXPECT_THAT(FolderEntries(fixture.folder), ElementsAre("A001_C002.sidecar"));
  }
}

TEST(SidecarConcurrentSave, ASaveThatCannotHaveTheSidecarInTimeFailsClearlyAndChangesNothing) {
  SidecarHolderFixture fixture;
  const std::string old = SaverSidecar(kInitialReel);
  fixture.WriteSidecar(old);
  std::unique_ptr<KtrxSidecar> stalled = fixture.MakeHolder();
  std::unique_ptr<KtrxSidecar> late = fixture.MakeHolder();
  stalled->Load();
  late->Load();
  ASSERT_TRUE(SetReel(*stalled, "B-000001"));
  ASSERT_TRUE(SetReel(*late, "A-000001"));

  // The first save stops at its first flush (a disk that hangs) until the
  // second save has answered.
  Gate hung;
  platform::InjectAction(FileOp::Sync, 1, [&] { hung.Pass(); });
  std::future<bool> stalledSave = std::async(std::launch::async, [&] { return stalled->Save(); });
  hung.AwaitEntered();
  const auto start = std::chrono::steady_clock::now();
  std::future<bool> lateSave = std::async(std::launch::async, [&] { return late->Save(); });
  const bool answered = lateSave.wait_for(15s) == std::future_status::ready;
  const auto waited = std::chrono::steady_clock::now() - start;
  const std::string during = SaverReelOf(ReadIfThere(fixture.sidecarPath()));
  const std::vector<std::string> entriesDuring = FolderEntries(fixture.folder);
  hung.Open();
  const bool lateSaved = lateSave.get();
  const bool stalledSaved = stalledSave.get();
  platform::ClearInjectedFailures();

  ASSERT_TRUE(answered);
  EXPECT_FALSE(lateSaved);
  EXPECT_GE(waited, 1s);
  EXPECT_THAT(fixture.log.reports, Contains(Error("FILE LOCK FAILURE", 0)));
  EXPECT_THAT(fixture.log.fileNames, Contains(fixture.sidecarPath()));
  EXPECT_EQ(during, kInitialReel);
  EXPECT_THAT(entriesDuring, ElementsAre("A001_C002.sidecar", "A001_C002.sidecar.new"));
  EXPECT_TRUE(stalledSaved);
  EXPECT_EQ(SaverReelOf(ReadIfThere(fixture.sidecarPath())), "B-000001");
  EXPECT_THAT(FolderEntries(fixture.folder), ElementsAre("A001_C002.sidecar"));
}


// A save's turn ends when its file takes the sidecar's name; it flushes the
// folder and deletes its ".recover" after. The next save, which deletes a
// ".recover" it finds, goes on when that one is gone first.
TEST(SidecarConcurrentSave, ASaveWhoseLeftoverGoesMeanwhileGoesOn) {
  SidecarHolderFixture fixture;
  fixture.WriteSidecar(SaverSidecar(kInitialReel));
  const std::array<std::unique_ptr<KtrxSidecar>, 2> holders = TwoEditedHolders(fixture);
  // The first save waits in its folder flush, past its turn.
  Gate folderFlush;
  platform::InjectAction(FileOp::Sync, 2, [&] { folderFlush.Pass(); });
  std::future<bool> first = std::async(std::launch::async, [&] { return holders[0]->Save(); });
  folderFlush.AwaitEntered();
  // The second one, about to delete the first's ".recover", lets the first
  // end (and delete it) just before.
  std::atomic<bool> firstEnded{false};
  platform::InjectAction(FileOp::Remove, 1, [&] {
    folderFlush.Open();
    firstEnded = first.wait_for(5s) == std::future_status::ready;
  });
  const bool secondSaved = holders[1]->Save();
  folderFlush.Open();
  const bool firstSaved = first.get();
  platform::ClearInjectedFailures();
  EXPECT_TRUE(firstEnded);
  EXPECT_TRUE(firstSaved);
  EXPECT_TRUE(secondSaved);
  EXPECT_EQ(SaverReelOf(ReadIfThere(fixture.sidecarPath())), ReelLabel('B', 1));
  EXPECT_THAT(FolderEntries(fixture.folder), ElementsAre("A001_C002.sidecar"));
}

// A host may fork a worker process (which never saves) while a save has its
// turn: the worker's copy of the save's file keeps no turn, so the next save
// goes on as soon as the first one ends.
TEST(SidecarConcurrentSave, AProcessForkedDuringASaveKeepsNoTurn) {
  for (const platform::LockRule rule : kLockRules) {
    SCOPED_TRACE(LockRuleName(rule));
    platform::ScopedLockRule locks(rule);
    SidecarHolderFixture fixture;
    fixture.WriteSidecar(SaverSidecar(kInitialReel));
    const std::array<std::unique_ptr<KtrxSidecar>, 2> holders = TwoEditedHolders(fixture);
    // The first save forks the worker in its flush and goes on once the
    // second one waits for the turn.
    Gate flush;
    pid_t worker = -1;
    platform::InjectAction(FileOp::Sync, 1, [&] {
      worker = ::fork();
      if (worker == 0) {
        ::sleep(20);
        ::_exit(0);
      }
      flush.Pass();
    });
    const auto save = [&](int i) { return holders[i]->Save(); };
    std::future<bool> first = std::async(std::launch::async, save, 0);
    flush.AwaitEntered();
    std::future<bool> second = std::async(std::launch::async, save, 1);
    std::this_thread::sleep_for(300ms);
    flush.Open();
    const bool firstSaved = first.get();
    const bool secondSaved = second.get();
    platform::ClearInjectedFailures();
    ASSERT_GT(worker, 0);
    // The worker kept its copy of the first save's file all along.
    const bool workerLived = ::kill(worker, 0) == 0;
    ::kill(worker, SIGKILL);
    ::waitpid(worker, nullptr, 0);

    // The second save waited for the first one's turn (its content is the
    // one left, though the first may end after it, flushing the folder once
    // its turn is over), and for nothing more: one that waited for the
    // worker would have run out of time (the worker lives longer than a
    // save's turn is waited for) and reported it.
    EXPECT_TRUE(workerLived);
    EXPECT_TRUE(firstSaved);
    EXPECT_TRUE(secondSaved);
    EXPECT_THAT(fixture.log.reports, ::testing::IsEmpty());
    EXPECT_EQ(SaverReelOf(ReadIfThere(fixture.sidecarPath())), ReelLabel('B', 1));
    EXPECT_THAT(FolderEntries(fixture.folder), ElementsAre("A001_C002.sidecar"));
  }
}

// A host may fork a worker (which never saves) while a save has its turn,
// and be killed before the save ends: the worker keeps no turn, so the next
// save goes on at once, with the worker still there, and removes what the
// killed save left. Its turn may be its own ".new", or a leftover of another
// save that it found and locked to remove, with the folder held meanwhile.
TEST(SidecarConcurrentSave, ASaverKilledInItsTurnKeepsNoTurnInTheWorkerItForked) {
  struct Case {
    const char* what;
    bool leftover;  // a file nobody holds at ".new" when the first save starts
    FileOp forkIn;  // the first call of it
  };
  const Case cases[] = {
      {"flushing its own '.new'", false, FileOp::Sync},
      {"removing a leftover it locked", true, FileOp::Remove},
  };
  for (const Case& c : cases) {
    for (const platform::LockRule rule : kLockRules) {
      SCOPED_TRACE(std::string(c.what) + ", " + LockRuleName(rule));
      platform::ScopedLockRule locks(rule);
      SidecarHolderFixture fixture;
      fixture.WriteSidecar(SaverSidecar(kInitialReel));
      if (c.leftover) WriteWholeFile(fixture.sidecarPath() + ".new", "left by a killed save\n");
      const std::array<std::unique_ptr<KtrxSidecar>, 2> holders = TwoEditedHolders(fixture);
      ForkerKilledInItsTurn host(c.forkIn, 1, [&] { holders[0]->Save(); });
      ASSERT_TRUE(host.ForkerKilled());
      // Neither the killed save's file nor the folder is locked by anyone.
      EXPECT_TRUE(NobodyHoldsTheLockOf(fixture.sidecarPath() + ".new"));
      EXPECT_TRUE(NobodyHoldsTheLockOf(fixture.folder.path().string()));
      bool saved = false;
      std::optional<std::chrono::milliseconds> turnAfter;
      {
        const TimeToFirstFlush turn;
        saved = holders[1]->Save();
        turnAfter = turn.Took();
      }
      EXPECT_TRUE(host.WorkerAlive());
      EXPECT_TRUE(saved);
      // What the killed save left goes at once, not once the turn's bound is out.
      EXPECT_LT(turnAfter.value_or(kSaveTurnBound), kSaveTurnBound);  // none: no turn had
      EXPECT_THAT(fixture.log.reports, ::testing::IsEmpty());
      EXPECT_EQ(SaverReelOf(ReadIfThere(fixture.sidecarPath())), ReelLabel('B', 1));
      EXPECT_THAT(FolderEntries(fixture.folder), ElementsAre("A001_C002.sidecar"));
    }
  }
}

// A save of an older build locks the clip's folder, not its ".new", while
// it writes its ".new": a save that finds that file meanwhile leaves it to
// the older save, which gives it the sidecar's name, and goes on after.
TEST(SidecarConcurrentSave, AFileAnOlderBuildsSaveWritesAtTheNewNameIsLeftToIt) {
  struct Trial {
    bool setUp = false;  // the folder locked, the older save's half written, the edit made
    bool olderWrote = false, olderRenamed = false, saved = false;
    std::string afterTheOlder, atTheEnd;
    std::vector<std::string> entries;
    // The older save ended within the bound this save waits for it.
    bool inTime = false;
  };
  const auto trial = [] {
    Trial t;
    SidecarHolderFixture fixture;
    fixture.WriteSidecar(SaverSidecar(kInitialReel));
    const std::string path = fixture.sidecarPath();
    const int folder = ::open(fixture.folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool locked = folder >= 0 && ::flock(folder, LOCK_EX) == 0;
    const std::string olders = SaverSidecar(ReelLabel('O', 1));
    const std::size_t half = olders.size() / 2;
    const int older = ::open((path + ".new").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool wroteHalf = older >= 0 && ::write(older, olders.data(), half) == static_cast<ssize_t>(half);

    std::unique_ptr<KtrxSidecar> holder = fixture.MakeHolder();
    holder->Load();
    t.setUp = locked && wroteHalf && SetReel(*holder, ReelLabel('N', 1));
    const auto start = std::chrono::steady_clock::now();
    std::future<bool> save = std::async(std::launch::async, [&] { return holder->Save(); });
    std::this_thread::sleep_for(300ms);
    // The older save writes the rest, renames its file and lets the folder go.
    t.olderWrote = wroteHalf && ::write(older, olders.data() + half, olders.size() - half) ==
                                    static_cast<ssize_t>(olders.size() - half);
    t.olderWrote = older >= 0 && ::close(older) == 0 && t.olderWrote;
    t.olderRenamed = ::rename((path + ".new").c_str(), path.c_str()) == 0;
    t.inTime = std::chrono::steady_clock::now() - start < kSaveTurnBound;
    t.afterTheOlder = SaverReelOf(ReadIfThere(path));
    if (folder >= 0) {
      ::flock(folder, LOCK_UN);
      ::close(folder);
    }
    t.saved = save.get();
    t.atTheEnd = SaverReelOf(ReadIfThere(path));
    t.entries = FolderEntries(fixture.folder);
    return t;
  };
  // A machine so slow that the older save took longer than this save waits
  // for it shows nothing: that trial is made again.
  Trial t;
  for (int tries = 0; tries < 5 && !t.inTime; ++tries) t = trial();
  ASSERT_TRUE(t.setUp);
  ASSERT_TRUE(t.inTime) << "the older save never ended within the bound";
  EXPECT_TRUE(t.olderWrote);
  EXPECT_TRUE(t.olderRenamed);
  EXPECT_EQ(t.afterTheOlder, ReelLabel('O', 1));
  EXPECT_TRUE(t.saved);
  EXPECT_EQ(t.atTheEnd, ReelLabel('N', 1));
  EXPECT_THAT(t.entries, ElementsAre("A001_C002.sidecar"));
}

// Saves of this build and of an older one, which locks the clip's folder,
// deletes what is at ".new", makes its own ".new" there (exclusively) and
// renames it by name, take turns on one sidecar while a reader reads it:
// whatever the interleaving, each renames only its own complete file.
TEST(SidecarConcurrentSave, SavesOfThisBuildAndAnOlderOneBesideAReaderLeaveEveryReadWhole) {
  SidecarHolderFixture fixture;
  fixture.WriteSidecar(SaverSidecar(kInitialReel));
  const std::string path = fixture.sidecarPath(), newPath = path + ".new";
  const int folder = ::open(fixture.folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  std::atomic<bool> stop{false}, readerStop{false};
  SidecarReadTally tally;
  std::thread reader([&] { tally = ReadUntil(path, readerStop); });
  std::uint32_t olderSaves = 0, olderRenames = 0;
  std::thread older([&] {
    for (std::uint32_t i = 0; !stop; ++i) {
      const std::string content = SaverSidecar(ReelLabel('O', i));
      const std::size_t half = content.size() / 2;
      ::flock(folder, LOCK_EX);
      ::unlink(newPath.c_str());
      const int fd = ::open(newPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) {
        bool written = ::write(fd, content.data(), half) == static_cast<ssize_t>(half);
        std::this_thread::yield();
        written = written && ::write(fd, content.data() + half, content.size() - half) ==
                                 static_cast<ssize_t>(content.size() - half);
        ::close(fd);
        if (written && ::rename(newPath.c_str(), path.c_str()) == 0) ++olderRenames;
      }
      ::flock(folder, LOCK_UN);
      ++olderSaves;
      std::this_thread::sleep_for(1ms);  // a user's saves, not a loop's
    }
  });
  const std::uint32_t saves = kSanitized ? 50 : 300;
  const std::uint32_t failed = SaveReelsInALoop(StemOf(fixture), 'N', saves);
  stop = true;
  older.join();
  readerStop = true;
  reader.join();
  ::close(folder);
  std::printf("reads %llu: whole %llu, empty %llu, half-written %llu, missing %llu; %u of %u saves failed beside %u "
              "saves of the older build (%u renamed)\n",
              static_cast<unsigned long long>(tally.reads), static_cast<unsigned long long>(tally.whole),
              static_cast<unsigned long long>(tally.empty), static_cast<unsigned long long>(tally.halfWritten),
              static_cast<unsigned long long>(tally.missing), failed, saves, olderSaves, olderRenames);
  EXPECT_EQ(tally.empty, 0u);
  EXPECT_EQ(tally.halfWritten, 0u);
  EXPECT_EQ(tally.missing, 0u);
  EXPECT_LT(failed, saves);
  EXPECT_TRUE(IsWholeReelSidecar(ReadWholeFile(path)));
}

// Clips of one card sit in one folder, and a batch tool saves their sidecars
// side by side: on a slow disk, saves of different sidecars never take turns,
// so each is about as fast as it is alone and none runs out of time.
TEST(SidecarConcurrentSave, ProcessesSavingTheSidecarsOfDifferentClipsInOneFolderNeverWaitForEachOther) {
  TempDirectory folder, results;
  constexpr int kClips = 8;
  constexpr int kFlushMs = 200;
  const std::uint32_t saves = kSanitized ? 4 : 8;
  std::vector<std::string> stems;
  for (int c = 0; c < kClips; ++c) {
    stems.push_back(folder.File("A001_C00" + std::to_string(c + 1)));
    WriteWholeFile(stems.back() + ".sidecar", SaverSidecar(kInitialReel));
  }
  const SharedTurnTally turns(results.File("turns"));
  std::vector<int> statuses;
  {
    std::vector<std::unique_ptr<TestProcess>> savers;
    for (int c = 0; c < kClips; ++c) {
      std::vector<std::string> environment =
          SaverEnvironment(stems[c], static_cast<char>('A' + c), saves, 1, results.File(std::to_string(c)));
      environment.push_back("KX_SAVER_FLUSH_MS=" + std::to_string(kFlushMs));
      environment.push_back("KX_SAVER_TURN_TALLY=" + results.File("turns"));
      savers.push_back(std::make_unique<TestProcess>(kSaverTest, environment));
    }
    for (auto& saver : savers) statuses.push_back(saver->Wait());
  }
  double longest = 0;
  for (int c = 0; c < kClips; ++c) {
    SCOPED_TRACE("clip " + std::to_string(c + 1));
    EXPECT_EQ(statuses[c], 0);
    EXPECT_EQ(FailedSavesIn(results.File(std::to_string(c))), 0u);
    longest = std::max(longest, LongestSaveIn(results.File(std::to_string(c))));
    EXPECT_TRUE(IsWholeReelSidecar(ReadWholeFile(stems[c] + ".sidecar")));
  }
  std::printf("%d processes, %u saves each, flushes %d ms longer: the longest save took %.0f ms, %d saves had "
              "their turns at once\n",
              kClips, saves, kFlushMs, longest, turns.Most());
  // Saves that took turns would each flush its ".new" alone, in its turn.
  EXPECT_GE(turns.Most(), 2);
  EXPECT_EQ(FolderEntries(folder).size(), static_cast<std::size_t>(kClips));
}

// A backup or sync tool may lock a clip's folder for its own reasons.
TEST(SidecarFolderLocker, DISABLED_HoldsALockOnAFolderUntilKilled) {
  const char* folder = std::getenv("KX_LOCKED_FOLDER");
  if (folder == nullptr) GTEST_SKIP() << "the second process of the folder lock test";
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::ofstream(std::getenv("KX_LOCKED_SIGNAL")) << "locked";
  std::this_thread::sleep_for(60s);
}

TEST(SidecarConcurrentSave, AnotherProgramsLockOnTheFolderDelaysNoSave) {
  SidecarHolderFixture fixture;
  fixture.WriteSidecar(SaverSidecar(kInitialReel));
  TempDirectory signal;
  TestProcess locker("SidecarFolderLocker.DISABLED_HoldsALockOnAFolderUntilKilled",
                     {"KX_LOCKED_FOLDER=" + fixture.folder.path().string(), "KX_LOCKED_SIGNAL=" + signal.File("s")});
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!platform::Exists(signal.File("s")) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(platform::Exists(signal.File("s")));

  std::unique_ptr<KtrxSidecar> holder = fixture.MakeHolder();
  holder->Load();
  ASSERT_TRUE(SetReel(*holder, "L-000001"));
  // A save that waited for the folder's lock would wait for as long as a
  // turn is waited for: the locker holds it longer.
  std::optional<std::chrono::milliseconds> turnAfter;
  {
    const TimeToFirstFlush turn;
    EXPECT_TRUE(holder->Save());
    turnAfter = turn.Took();
  }
  EXPECT_LT(turnAfter.value_or(kSaveTurnBound), kSaveTurnBound);  // none: no turn had
  EXPECT_EQ(SaverReelOf(ReadIfThere(fixture.sidecarPath())), "L-000001");
  EXPECT_THAT(fixture.log.reports, ::testing::IsEmpty());
}

}  // namespace
}  // namespace kestrix::test
