// A clip's sidecar file as hosts meet it: two codecs saving the same clip's
// sidecar while a reader reads it, a clip read while another process saves
// its sidecar on a slow disk, a host that changes its working folder after
// opening a clip by a relative name, leftovers of an interrupted save, and
// names that hold something other than a regular file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clip_test_support.h"
#include "platform/failure_injection.h"
#include "support/gate.h"
#include "support/sidecar_save_race.h"
#include "support/sidecar_test_support.h"
#include "support/special_files.h"
#include "support/working_folder.h"

namespace kestrix::api::test {
namespace {

using kestrix::test::FolderEntriesOf;
using kestrix::test::ReadWholeFile;
using kestrix::test::ReelLabel;
using kestrix::test::SaverReelOf;
using kestrix::test::SaverSidecar;
using kestrix::test::ReturnsWithin;
using kestrix::test::SidecarReadTally;
using kestrix::test::SpecialFile;
using kestrix::test::SpecialFileName;
using kestrix::test::WriteWholeFile;
using ::testing::Contains;
using ::testing::ElementsAreArray;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

bool Attached(IKestrixClip* clip) {
  std::uint32_t attached = 2;
  EXPECT_EQ(clip->GetSidecarFileAttached(&attached), S_OK);
  return attached == 1;
}

SyntheticClip ReelClip(std::uint32_t cards = 1) {
  SyntheticClip synthetic;
  synthetic.FrameCount(4).Cards(cards).Metadata(KtrxMetadataKey::ReelName, std::string("A001"));
  return synthetic;
}

TEST(ClipSidecarFile, TwoCodecsSavingOneClipsSidecarWhileAThreadReadsLeaveEveryReadWholeAndEverySaveDone) {
  TempDirectory dir;
  const std::string path = dir.File("clip.ktrx");
  ReelClip().Write(path);
  const std::string sidecar = dir.File("clip.sidecar");
  WriteWholeFile(sidecar, SaverSidecar("Z-000000"));
  const std::uint32_t saves = kSanitized ? 100 : 500;
  FakeClipCodec codecs[2];
  ComRef<IKestrixClip> clips[2] = {OpenTestClip(codecs[0], path), OpenTestClip(codecs[1], path)};
  ASSERT_TRUE(clips[0] && clips[1]);
  std::atomic<bool> stop{false};
  SidecarReadTally tally;
  std::thread reader([&] { tally = kestrix::test::ReadUntil(sidecar, stop); });
  std::uint32_t failed[2] = {0, 0};
  std::vector<std::thread> savers;
  for (int i = 0; i < 2; ++i) {
    savers.emplace_back([&, i] {
      for (std::uint32_t n = 0; n < saves; ++n) {
        if (SetReel(clips[i].Get(), ReelLabel(static_cast<char>('A' + i), n)) != S_OK ||
            clips[i]->SaveSidecarFile() != S_OK) {
          ++failed[i];
        }
      }
    });
  }
  for (std::thread& saver : savers) saver.join();
  stop = true;
  reader.join();
  std::printf("reads %llu: whole %llu, empty %llu, half-written %llu, missing %llu; failed saves %u and %u of %u\n",
              static_cast<unsigned long long>(tally.reads), static_cast<unsigned long long>(tally.whole),
              static_cast<unsigned long long>(tally.empty), static_cast<unsigned long long>(tally.halfWritten),
              static_cast<unsigned long long>(tally.missing), failed[0], failed[1], saves);
  EXPECT_EQ(tally.empty, 0u);
  EXPECT_EQ(tally.halfWritten, 0u);
  EXPECT_EQ(tally.missing, 0u);
  EXPECT_EQ(failed[0], 0u);
  EXPECT_EQ(failed[1], 0u);
  EXPECT_THAT(FolderEntriesOf(dir.path()), ElementsAreArray({"clip.ktrx", "clip.sidecar"}));
}

// The second process of the next test: saves the clip's sidecar without end,
// each of its flushes taking KX_SAVER_FLUSH_MS longer.
TEST(ClipSidecarSaverProcess, DISABLED_SavesTheSidecarOnASlowDiskUntilKilled) {
  const char* stem = std::getenv("KX_SAVER_STEM");
  if (stem == nullptr) GTEST_SKIP() << "the second process of the slow saver test";
  const kestrix::test::SlowFlushes slow(std::chrono::milliseconds(std::atoi(std::getenv("KX_SAVER_FLUSH_MS"))));
  kestrix::test::SaveReelsInALoop(stem, 'P', 0);
}

// A playback host reads frames and metadata on one thread while another
// saves the sidecar: a save waiting for another process's save of it, or
// writing on a slow disk itself, holds up none of the clip's reads. Each
// save is held a while, in its own flush made slow or in the wait for the
// other process's turn (from its first try to make its ".new" to its first
// flush): a read that began after such a hold began and ended before it
// ended was held up by nothing the save held meanwhile.
TEST(ClipSidecarFile, ASaveWaitingForAnotherOrWritingOnASlowDiskNeverStallsTheClipsReads) {
  using Clock = std::chrono::steady_clock;
  constexpr int kFlushMs = 300;
  for (const bool otherSaver : {true, false}) {
    SCOPED_TRACE(otherSaver ? "another process saves the sidecar on a slow disk" : "the host's own flushes are slow");
    TempDirectory dir;
    const std::string path = dir.File("clip.ktrx");
    ReelClip().Write(path);
    const std::string sidecar = dir.File("clip.sidecar");
    WriteWholeFile(sidecar, SaverSidecar("Z-000000"));
    std::optional<kestrix::test::TestProcess> saver;
    if (otherSaver) {
      saver.emplace("ClipSidecarSaverProcess.DISABLED_SavesTheSidecarOnASlowDiskUntilKilled",
                    std::vector<std::string>{"KX_SAVER_STEM=" + dir.File("clip"),
                                             "KX_SAVER_FLUSH_MS=" + std::to_string(kFlushMs)});
      const auto deadline = Clock::now() + std::chrono::seconds(60);
      while (SaverReelOf(kestrix::test::ReadIfThere(sidecar)).rfind("P-", 0) != 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_EQ(SaverReelOf(kestrix::test::ReadIfThere(sidecar)).rfind("P-", 0), 0u) << "the other process saves";
    }

    FakeClipCodec codec;
    ComRef<IKestrixClip> clip = OpenTestClip(codec, path);
    ASSERT_TRUE(clip);
    IKestrixClipEx* ex = nullptr;
    ASSERT_EQ(clip->QueryInterface(IID_IKestrixClipEx, reinterpret_cast<void**>(&ex)), S_OK);
    const ComRef<IKestrixClipEx> extended = ComRef<IKestrixClipEx>::Adopt(ex);
    std::atomic<bool> stop{false};
    // Reads are made one after the other: read n (from 1) begins once
    // `begun` reaches n and has ended once `ended` reaches n.
    std::atomic<std::uint64_t> begun{0}, ended{0};
    double longestRead = 0, longestMetadata = 0;
    std::thread reader([&] {
      while (!stop) {
        ++begun;
        const auto start = Clock::now();
        std::uint64_t size = 0;
        EXPECT_EQ(ex->GetBitStreamSizeBytes(0, &size), S_OK);
        const auto read = Clock::now();
        ReelOf(clip.Get());
        const auto end = Clock::now();
        ++ended;
        longestRead = std::max(longestRead, std::chrono::duration<double, std::milli>(read - start).count());
        longestMetadata = std::max(longestMetadata, std::chrono::duration<double, std::milli>(end - read).count());
      }
    });
    // Holds that a read began and ended in.
    std::atomic<int> holds{0}, readThrough{0};
    std::atomic<std::uint64_t> begunAtTheHold{0};
    const auto holdBegins = [&] { begunAtTheHold = begun.load(); };
    const auto holdEnds = [&] {
      ++holds;
      if (ended.load() > begunAtTheHold.load()) ++readThrough;
    };
    std::function<void()> slowFlush = [&] {
      platform::InjectAction(platform::FileOp::Sync, 1, slowFlush);
      holdBegins();
      std::this_thread::sleep_for(std::chrono::milliseconds(kFlushMs));
      holdEnds();
    };
    std::vector<HRESULT> saves;
    for (std::uint32_t n = 0; n < 3; ++n) {
      EXPECT_EQ(SetReel(clip.Get(), ReelLabel('H', n)), S_OK);
      if (otherSaver) {
        // The other process has its turn: this save waits for it.
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!platform::Exists(sidecar + ".new") && Clock::now() < deadline) std::this_thread::yield();
        platform::InjectAction(platform::FileOp::Create, 1, [&] {
          holdBegins();
          platform::InjectAction(platform::FileOp::Sync, 1, holdEnds);
        });
      } else {
        platform::InjectAction(platform::FileOp::Sync, 1, slowFlush);
      }
      saves.push_back(clip->SaveSidecarFile());
      platform::ClearInjectedFailures();
    }
    stop = true;
    reader.join();
    std::printf("%llu reads beside 3 saves: longest frame read %.1f ms, longest GetMetadata %.1f ms; a read began and "
                "ended in %d of %d holds\n",
                static_cast<unsigned long long>(ended.load()), longestRead, longestMetadata, readThrough.load(),
                holds.load());
    EXPECT_THAT(saves, ::testing::Each(S_OK));
    EXPECT_GT(holds.load(), 0);
    EXPECT_GT(readThrough.load(), 0);
    if (!otherSaver) {
      EXPECT_EQ(SaverReelOf(kestrix::test::ReadIfThere(sidecar)), ReelLabel('H', 2));
    }
  }
}

// An edit made while a save writes changes the clip at once and is saved by
// the next save; the save in progress writes the values it copied.
TEST(ClipSidecarFile, AnEditDuringASaveIsTakenAtOnceAndSavedByTheNextSave) {
  TempDirectory dir;
  const std::string path = dir.File("clip.ktrx");
  ReelClip().Write(path);
  const std::string sidecar = dir.File("clip.sidecar");
  WriteWholeFile(sidecar, SaverSidecar("Z-000000"));
  FakeClipCodec codec;
  ComRef<IKestrixClip> clip = OpenTestClip(codec, path);
  ASSERT_TRUE(clip);
  ASSERT_EQ(SetReel(clip.Get(), "A-000001"), S_OK);

  // The save stops in its first flush, a disk that hangs, until the edit is made.
  kestrix::test::Gate flushing;
  platform::InjectAction(platform::FileOp::Sync, 1, [&] { flushing.Pass(); });
  std::thread saving([&] { EXPECT_EQ(clip->SaveSidecarFile(), S_OK); });
  flushing.AwaitEntered();
  std::future<std::string> edit = std::async(std::launch::async, [&] {
    return SetReel(clip.Get(), "B-000002") == S_OK ? ReelOf(clip.Get()) : std::string("<refused>");
  });
  // The save is held until the edit is in: an edit that waited for it would
  // never end on its own (the bound only ends such a wait).
  const bool prompt = edit.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  flushing.Open();
  saving.join();
  platform::ClearInjectedFailures();

  EXPECT_TRUE(prompt) << "the edit waited for the save";
  EXPECT_EQ(edit.get(), "B-000002");
  EXPECT_EQ(SaverReelOf(kestrix::test::ReadIfThere(sidecar)), "A-000001");
  EXPECT_EQ(clip->SaveSidecarFile(), S_OK);
  EXPECT_EQ(SaverReelOf(kestrix::test::ReadIfThere(sidecar)), "B-000002");
}

TEST(ClipSidecarFile, AClipOpenedByARelativeNameKeepsItsSidecarBesideItWhenTheHostChangesFolder) {
  TempDirectory dir;
  std::filesystem::create_directories(dir.path() / "clips");
  std::filesystem::create_directories(dir.path() / "elsewhere");
  ReelClip(2).Write(dir.File("clips/c.ktrx"));
  WriteWholeFile(dir.File("clips/c.sidecar"), SaverSidecar("O-000001"));
  kestrix::test::WorkingFolder folder;
  folder.Change(dir.path() / "clips");
  FakeClipCodec codec;
  ComRef<IKestrixClip> clip = OpenTestClip(codec, "c.ktrx");
  ASSERT_TRUE(clip);
  folder.Change(dir.path() / "elsewhere");
  EXPECT_EQ(ReelOf(clip.Get()), "O-000001");
  ASSERT_EQ(SetReel(clip.Get(), "N-000001"), S_OK);
  EXPECT_EQ(clip->SaveSidecarFile(), S_OK);
  EXPECT_EQ(clip->ReloadSidecarFile(), S_OK);
  EXPECT_EQ(ReelOf(clip.Get()), "N-000001");
  EXPECT_EQ(SaverReelOf(ReadWholeFile(dir.File("clips/c.sidecar"))), "N-000001");
  EXPECT_THAT(FolderEntriesOf(dir.path() / "elsewhere"), ::testing::IsEmpty());
  EXPECT_THAT(FolderEntriesOf(dir.path() / "clips"), ElementsAreArray({"c.ktrx", "c.ktrx2", "c.sidecar"}));
}

TEST(ClipSidecarFile, OpeningAClipBringsNothingBackAndTheNextSaveRemovesTheLeftovers) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> leftovers;  // suffix after "clip.sidecar", content
  };
  const std::string deleted = SaverSidecar("D-000001");
  const std::string half = deleted.substr(0, deleted.size() / 2);
  const Case cases[] = {
      {"the '.recover' of edits the user deleted", {{".recover", deleted}}},
      {"an empty '.recover' (a copy cut short)", {{".recover", ""}}},
      {"a half-written '.new'", {{".new", half}}},
      {"a '.new' and a '.recover'", {{".new", half}, {".recover", deleted}}},
  };
  for (const std::uint32_t cards : {1u, 2u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (cards == 1 ? ", one file" : ", two cards"));
      TempDirectory dir;
      const std::string path = dir.File("clip.ktrx");
      ReelClip(cards).Write(path);
      for (const auto& [suffix, content] : c.leftovers) WriteWholeFile(dir.File("clip.sidecar" + suffix), content);
      const std::vector<std::string> before = FolderEntriesOf(dir.path());
      FakeClipCodec codec;
      ComRef<IKestrixClip> clip = OpenTestClip(codec, path);
      ASSERT_TRUE(clip);
      EXPECT_EQ(ReelOf(clip.Get()), "A001");
      EXPECT_FALSE(Attached(clip.Get()));
      EXPECT_EQ(FolderEntriesOf(dir.path()), before);
      EXPECT_THAT(codec.reports, ::testing::IsEmpty());

      ASSERT_EQ(SetReel(clip.Get(), "N-000001"), S_OK);
      EXPECT_EQ(clip->SaveSidecarFile(), S_OK);
      std::vector<std::string> expected = {"clip.ktrx", "clip.sidecar"};
      if (cards == 2) expected.insert(expected.begin() + 1, "clip.ktrx2");
      EXPECT_THAT(FolderEntriesOf(dir.path()), ElementsAreArray(expected));
      FakeClipCodec other;
      ComRef<IKestrixClip> reopened = OpenTestClip(other, path);
      ASSERT_TRUE(reopened);
      EXPECT_EQ(ReelOf(reopened.Get()), "N-000001");
      EXPECT_TRUE(Attached(reopened.Get()));
    }
  }
}

TEST(ClipSidecarFile, ANameThatHoldsNoRegularFileAtTheSidecarIsReportedUnreadableAndNeverSavedOver) {
  for (const SpecialFile kind : {SpecialFile::Fifo, SpecialFile::Socket, SpecialFile::Folder, SpecialFile::Device}) {
    SCOPED_TRACE(SpecialFileName(kind));
    TempDirectory dir;
    const std::string path = dir.File("clip.ktrx");
    const std::string sidecar = dir.File("clip.sidecar");
    ReelClip().Write(path);
    kestrix::test::MakeSpecialFile(kind, sidecar);
    FakeClipCodec codec;
    ComRef<IKestrixClip> clip;
    ASSERT_TRUE(ReturnsWithin(kestrix::test::kBlockedCallBound, [&] { clip = OpenTestClip(codec, path); }, {sidecar}));
    ASSERT_TRUE(clip);
    EXPECT_THAT(codec.reports, Contains(RecordedReport{true, sidecar, 0, "READ FAILURE"}));
    EXPECT_FALSE(Attached(clip.Get()));
    EXPECT_EQ(ReelOf(clip.Get()), "A001");

    HRESULT saved = S_OK;
    EXPECT_EQ(SetReel(clip.Get(), "N-000001"), S_OK);
    EXPECT_TRUE(ReturnsWithin(kestrix::test::kBlockedCallBound, [&] { saved = clip->SaveSidecarFile(); }, {sidecar}));
    EXPECT_EQ(saved, E_FAIL);
    EXPECT_TRUE(kestrix::test::HoldsSpecialFile(kind, sidecar));
    EXPECT_THAT(FolderEntriesOf(dir.path()), ElementsAreArray({"clip.ktrx", "clip.sidecar"}));
  }
}

}  // namespace
}  // namespace kestrix::api::test
