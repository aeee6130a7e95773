// What a host pays in descriptors for the clips it keeps open: a media
// browser or a conform tool keeps hundreds open at once, within the
// process's limit on open files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "host_session.h"
#include "host_tools_test_support.h"

namespace kestrix::host::test {
namespace {

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(folder);
  return count - 1;  // the listing's own
}

// The descriptors below `bound` that are open, counted without taking one:
// at the limit /proc/self/fd cannot be listed.
std::size_t DescriptorsBelow(int bound) {
  std::size_t count = 0;
  for (int fd = 0; fd < bound; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}

// `count` copies of a clip of the writer's `kind`, each with all its card files.
std::vector<std::string> ClipCopies(const TempFolder& folder, const std::string& kind, int cards, int count) {
  const std::string first = folder.File("first.ktrx");
  EXPECT_TRUE(WriteClip(kind, first));
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    const std::string path = folder.File("C" + std::to_string(i) + ".ktrx");
    std::filesystem::copy_file(first, path);
    for (int card = 2; card <= cards; ++card) {
      std::filesystem::copy_file(first + std::to_string(card), path + std::to_string(card));
    }
    paths.push_back(path);
  }
  return paths;
}

// A clip's metadata, which makes it look for its sidecar.
void TouchMetadata(IKestrixClip* clip) {
  IKestrixMetadataIterator* it = nullptr;
  if (SUCCEEDED(clip->GetMetadataIterator(&it)) && it != nullptr) it->Release();
}

// An open clip keeps its card files and its folder, which its sidecar
// shares: nothing more, whatever it has been asked.
TEST(ClipDescriptors, AnOpenClipKeepsItsCardFilesAndOneFolder) {
  struct Case {
    const char* kind;
    int cards;
  };
  for (const Case& c : {Case{"dropped", 1}, Case{"report", 2}}) {
    SCOPED_TRACE(c.kind);
    TempFolder folder;
    constexpr int kClips = 100;
    const std::vector<std::string> paths = ClipCopies(folder, c.kind, c.cards, kClips);
    HostSession session;
    {
      Ref<IKestrixClip> warm = session.OpenClip(folder.File("first.ktrx"));
      TouchMetadata(warm.Get());
    }
    const std::size_t before = OpenDescriptors();
    std::vector<Ref<IKestrixClip>> clips;
    for (const std::string& path : paths) {
      clips.push_back(session.OpenClip(path));
      TouchMetadata(clips.back().Get());
    }
    const std::size_t kept = OpenDescriptors() - before;
    EXPECT_EQ(kept, static_cast<std::size_t>(kClips * (c.cards + 1)));
    clips.clear();
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

// At the process's limit the next clip is a clean error, and closing clips
// makes room again.
TEST(ClipDescriptors, ClipsOpenUpToTheDescriptorLimitThenFailCleanly) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers check memory through a pipe of their own, which cannot be
  // had at the limit: their checks would fail, not the library.
  GTEST_SKIP() << "the sanitizers need descriptors of their own at the limit";
#endif
  TempFolder folder;
  constexpr int kCopies = 160;
  const std::vector<std::string> paths = ClipCopies(folder, "dropped", 1, kCopies);
  HostSession session;
  {
    Ref<IKestrixClip> warm = session.OpenClip(folder.File("first.ktrx"));
    TouchMetadata(warm.Get());
  }
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Room for 100 clips of two descriptors, and a few to spare.
  constexpr std::size_t kRoom = 205;
  rlimit tight = saved;
  tight.rlim_cur = OpenDescriptors() + kRoom;
  ASSERT_LE(tight.rlim_cur, saved.rlim_cur);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);

  std::vector<Ref<IKestrixClip>> clips;
  HRESULT failure = S_OK;
  for (const std::string& path : paths) {
    try {
      clips.push_back(session.OpenClip(path));
    } catch (const HostError& error) {
      failure = error.Result();
      break;
    }
  }
  const std::size_t opened = clips.size();
  clips.resize(opened / 2);
  Ref<IKestrixClip> again;
  try {
    again = session.OpenClip(paths.back());
  } catch (const HostError&) {
  }
  clips.clear();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  EXPECT_GE(opened, 100u);
  EXPECT_LT(opened, static_cast<std::size_t>(kCopies));
  EXPECT_EQ(failure, E_FAIL);
  EXPECT_TRUE(again);
}

// The clip's reel name as the host reads it; empty when it has none.
std::string ReelName(IKestrixClip* clip) {
  const Bstr key("reel_name");
  Variant value;
  if (FAILED(clip->GetMetadata(key.Get(), value.Out())) || value->vt != VT_BSTR) return {};
  return Bstr::Utf8Of(value->bstrVal);
}

// The sidecar reports a host hears, kept as "text file".
class ReportLog {
 public:
  explicit ReportLog(HostSession& session) {
    session.Callback().SetSidecarReport([this](bool, const std::string& file, std::uint32_t,
                                               const std::string& text) {
      std::lock_guard hold(lock_);
      reports_.push_back(text + " " + file);
    });
  }
  std::vector<std::string> Take() {
    std::lock_guard hold(lock_);
    return std::move(reports_);
  }

 private:
  std::mutex lock_;
  std::vector<std::string> reports_;
};

// Descriptors taken up to the limit, let go of by the destructor.
class Fillers {
 public:
  Fillers() {
    for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) fds_.push_back(fd);
  }
  ~Fillers() {
    for (int fd : fds_) ::close(fd);
  }

 private:
  std::vector<int> fds_;
};

// At the limit a clip whose sidecar is there opens with the sidecar's values
// or fails as a clip does that cannot open its card file, with a report that
// names the sidecar it could not read, and keeps no descriptor; a clip whose
// second card is there opens with it or fails the same way, without a report. A clip
// without a sidecar opens as it does anywhere, without a report. The limit
// is tried so that each count of descriptors a clip needs is the one left
// free before an open: the clip's own files can be had, its sidecar cannot
// (one-card clips, and clips of two cards, whose check of the cards reads
// the sidecar while the clip opens).
TEST(ClipDescriptors, AtTheLimitAClipOpensWithItsSidecarsValuesOrFailsWithAReport) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers need descriptors of their own at the limit";
#endif
  struct Case {
    const char* kind;
    int cards;
    bool sidecars;
    rlim_t limit;
  };
  const Case cases[] = {
      {"dropped", 1, true, 128},  {"dropped", 1, true, 129},  {"dropped", 1, false, 128},
      {"dropped", 1, false, 129}, {"report", 2, true, 128},   {"report", 2, true, 129},
      {"report", 2, true, 130},   {"report", 2, false, 128},  {"report", 2, false, 129},
      {"report", 2, false, 130},
  };
  std::size_t sidecarFailures = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.sidecars ? " with" : " without") + " sidecars at " +
                 std::to_string(c.limit));
    TempFolder folder;
    constexpr int kCopies = 200;
    const std::vector<std::string> paths = ClipCopies(folder, c.kind, c.cards, kCopies);
    auto sidecarOf = [&](int i) { return folder.File("C" + std::to_string(i) + ".sidecar"); };
    auto reelOf = [](int i) { return "R" + std::to_string(i); };
    if (c.sidecars) {
      for (int i = 0; i < kCopies; ++i) std::ofstream(sidecarOf(i)) << "{\"reel_name\": \"" << reelOf(i) << "\"}\n";
    }
    HostSession session;
    ReportLog log(session);
    std::uint64_t frames = 0;
    std::string ownReel;
    {
      Ref<IKestrixClip> warm = session.OpenClip(folder.File("first.ktrx"));
      TouchMetadata(warm.Get());
      ASSERT_EQ(warm->GetFrameCount(&frames), S_OK);
      ownReel = ReelName(warm.Get());
    }
    const std::size_t before = OpenDescriptors();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_LT(before + 10, c.limit);
    rlimit tight = saved;
    tight.rlim_cur = c.limit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int bound = static_cast<int>(c.limit);

    std::vector<Ref<IKestrixClip>> clips;
    std::vector<int> opened;
    int firstFailed = -1;
    std::vector<std::string> wrong;
    for (int i = 0; i < kCopies; ++i) {
      const std::size_t held = DescriptorsBelow(bound);
      Ref<IKestrixClip> clip;
      const Bstr name(paths[i]);
      const HRESULT result = session.Codec()->OpenClip(name.Get(), clip.Out());
      const std::vector<std::string> reports = log.Take();
      if (SUCCEEDED(result)) {
        const std::string reel = ReelName(clip.Get());
        if (reel != (c.sidecars ? reelOf(i) : ownReel)) wrong.push_back(paths[i] + " opened with reel '" + reel + "'");
        if (!reports.empty()) wrong.push_back(paths[i] + " opened with the report " + reports.front());
        std::uint64_t clipFrames = 0;
        if (clip->GetFrameCount(&clipFrames) != S_OK || clipFrames != frames)
          wrong.push_back(paths[i] + " opened with " + std::to_string(clipFrames) + " of its " +
                          std::to_string(frames) + " frames");
        clips.push_back(clip);
        opened.push_back(i);
        continue;
      }
      if (firstFailed < 0) firstFailed = i;
      if (result != E_FAIL) wrong.push_back(paths[i] + " failed with " + HresultText(result));
      if (DescriptorsBelow(bound) != held) wrong.push_back(paths[i] + " kept descriptors of its failed open");
      if (!reports.empty()) {
        if (c.sidecars && reports == std::vector<std::string>{"READ FAILURE " + sidecarOf(i)}) {
          ++sidecarFailures;
        } else {
          wrong.push_back(paths[i] + " failed with the reports " + ::testing::PrintToString(reports));
        }
      }
    }

    // A clip that holds its values keeps them when the sidecar cannot be
    // read again, and the reload says it failed; closing clips makes room
    // for the reload, and for the clip that failed first, which opens with
    // its values.
    HRESULT reloadAtTheLimit = S_OK, reloadAfter = E_FAIL, saveAfter = E_FAIL;
    std::string reelAtTheLimit, reelAfter;
    const std::size_t openedCount = clips.size();
    if (c.sidecars && !clips.empty()) {
      Fillers full;
      reloadAtTheLimit = clips.front()->ReloadSidecarFile();
      reelAtTheLimit = ReelName(clips.front().Get());
    }
    clips.resize(openedCount / 2);
    if (c.sidecars && !clips.empty()) {
      reloadAfter = clips.front()->ReloadSidecarFile();
      reelAfter = ReelName(clips.front().Get());
      saveAfter = clips.front()->SaveSidecarFile();
      log.Take();
    }
    std::string reelAgain = "(not opened)";
    if (firstFailed >= 0) {
      try {
        reelAgain = ReelName(session.OpenClip(paths[firstFailed]).Get());
      } catch (const HostError&) {
      }
    }
    clips.clear();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_EQ(wrong, std::vector<std::string>{});
    EXPECT_GE(openedCount * (c.cards + 1), 100u);
    EXPECT_LT(openedCount, static_cast<std::size_t>(kCopies));
    ASSERT_GE(firstFailed, 0);
    EXPECT_EQ(reelAgain, c.sidecars ? reelOf(firstFailed) : ownReel);
    if (c.sidecars) {
      EXPECT_TRUE(FAILED(reloadAtTheLimit)) << HresultText(reloadAtTheLimit);
      EXPECT_EQ(reelAtTheLimit, reelOf(opened.front()));
      EXPECT_EQ(reloadAfter, S_OK);
      EXPECT_EQ(reelAfter, reelOf(opened.front()));
      EXPECT_EQ(saveAfter, S_OK);
    }
    EXPECT_EQ(OpenDescriptors(), before);
  }
  // Some limits leave just the clip's own descriptors free before an open:
  // room for its card files and folder, none for its sidecar.
  EXPECT_GT(sidecarFailures, 0u);
}

}  // namespace
}  // namespace kestrix::host::test
