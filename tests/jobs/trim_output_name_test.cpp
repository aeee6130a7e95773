// A trim's output name beside a host that does things of its own meanwhile: a
// host thread that puts a file of its own at that name (an editor's autosave,
// a second export once the first has failed) keeps it whatever the trim does,
// and a relative name means the folder the host was in when it made the trim.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "jobs/trim_test_support.h"
#include "movie/qtmovie/movie_layout.h"
#include "platform/failure_injection.h"
#include "platform/file.h"
#include "support/atom_builder.h"
#include "support/damaged_clips.h"
#include "support/working_folder.h"

namespace kestrix::test {
namespace {

using api::ComRef;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::set<std::string> EntriesOf(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// A host thread that, each time it is told to, renames a file of its own onto
// a name in a folder a chosen time later. It spins while it waits, so that
// the time is kept to well under a microsecond.
class HostRenamer {
 public:
  HostRenamer() : thread_([this] { Run(); }) {}
  ~HostRenamer() {
    quit_.store(true);
    thread_.join();
  }
  HostRenamer(const HostRenamer&) = delete;
  HostRenamer& operator=(const HostRenamer&) = delete;

  // `folder` is a descriptor of the folder both names are in.
  void Arm(int folder, const std::string& from, const std::string& to, std::chrono::nanoseconds delay) {
    folder_ = folder;
    from_ = from;
    to_ = to;
    delay_ = delay;
    state_.store(kArmed, std::memory_order_release);
  }
  // Any thread; only the first call after Arm counts.
  void Go() {
    const Clock::time_point now = Clock::now();
    int armed = kArmed;
    if (!state_.compare_exchange_strong(armed, kStarting, std::memory_order_acq_rel)) return;
    goAt_ = now;
    state_.store(kGoing, std::memory_order_release);
  }
  // Waits for the rename; false when it was never told to go or failed.
  bool Renamed() {
    const Clock::time_point deadline = Clock::now() + 5s;
    int state = state_.load(std::memory_order_acquire);
    while ((state == kStarting || state == kGoing) && Clock::now() < deadline) {
      std::this_thread::yield();
      state = state_.load(std::memory_order_acquire);
    }
    const bool renamed = state == kDone && error_ == 0;
    state_.store(kIdle, std::memory_order_release);
    return renamed;
  }

 private:
  static constexpr int kIdle = 0, kArmed = 1, kStarting = 2, kGoing = 3, kDone = 4;

  void Run() {
    while (!quit_.load(std::memory_order_relaxed)) {
      if (state_.load(std::memory_order_acquire) != kGoing) {
        __builtin_ia32_pause();
        continue;
      }
      const Clock::time_point at = goAt_ + delay_;
      while (Clock::now() < at) {
      }
      error_ = ::renameat(folder_, from_.c_str(), folder_, to_.c_str()) == 0 ? 0 : errno;
      state_.store(kDone, std::memory_order_release);
    }
  }

  int folder_ = -1;
  std::string from_, to_;
  std::chrono::nanoseconds delay_{0};
  Clock::time_point goAt_;
  int error_ = 0;
  std::atomic<int> state_{kIdle};
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

// A folder under `root` whose path is about `bytes` long, made of many short
// nested folders: each look-up of a name in it walks all of them.
std::string NestedFolder(const std::string& root, size_t bytes) {
  std::string path = root;
  ::mkdir(path.c_str(), 0755);
  while (path.size() + 4 <= bytes) {
    path += "/nnn";
    ::mkdir(path.c_str(), 0755);
  }
  return path;
}

// Waits until only the test holds the job.
bool WaitForTheOnlyReference(IKestrixJob* job) {
  const Clock::time_point deadline = Clock::now() + 5s;
  for (;;) {
    job->AddRef();
    if (job->Release() == 1) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::yield();
  }
}

// The host's thread renames its autosave onto the output name right when the
// trim gives up its output (an aborted trim's last reference goes, or the
// finish fails), at times spread evenly from there. In every trial the
// host's file is at the name afterwards, and nothing else is in the folder.
TEST(TrimOutputName, AHostRenamingItsFileOntoTheNameKeepsItWhateverTheTrimDoes) {
  struct Case {
    const char* name;
    size_t folderBytes;  // 0: a short path
    bool fails;          // the finish fails (E_FAIL); else the trim is aborted and released
    int trials;
    std::chrono::nanoseconds spread;  // the renames land evenly over this time from the giving up
  } cases[] = {
      {"an aborted trim", 0, false, 2000, 40us},
      {"an aborted trim, a 3,800-byte path", 3800, false, 400, 200us},
      {"a failing trim", 0, true, 1000, 40us},
      {"a failing trim, a 3,800-byte path", 3800, true, 300, 200us},
  };
  // At least kFewestTrials, however slow the machine; more while kCaseTime lasts.
  constexpr int kFewestTrials = 50;
  constexpr auto kCaseTime = 1500ms;
  const std::vector<uint8_t> hostBytes = {'h', 'o', 's', 't'};
  TrimHost host;
  const std::string clipPath = host.dir.File("clip.ktrx");
  SmallAudioClip().Write(clipPath);
  ComRef<IKestrixClip> clip = host.OpenPath(clipPath);
  ASSERT_TRUE(clip);
  HostRenamer renamer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder =
        c.folderBytes ? NestedFolder(host.dir.File("long"), c.folderBytes) : host.dir.File("short");
    ::mkdir(folder.c_str(), 0755);
    const std::string output = folder + "/o.ktrx";
    // Written beside the name, as an editor's autosave is.
    const std::string autosave = folder + "/o.ktrx.autosave";
    const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folderFd, 0);
    int trials = 0, lost = 0, leftovers = 0, unrenamed = 0;
    const Clock::time_point end = Clock::now() + kCaseTime;
    for (; trials < c.trials && (trials < kFewestTrials || Clock::now() < end); ++trials) {
      WriteFileBytes(autosave, hostBytes);
      renamer.Arm(folderFd, "o.ktrx.autosave", "o.ktrx", c.spread * ((trials * 37) % 100) / 100);

      std::promise<void> created;
      bool first = true;
      host.recorder->OnProgress([&](IKestrixJob* job, float) {
        if (!std::exchange(first, false)) return;
        if (c.fails) {
          // The finish's truncate fails, and the host's rename is timed from it.
          platform::InjectAction(platform::FileOp::Truncate, 1, [&] {
            renamer.Go();
            throw std::system_error(EIO, std::generic_category(), "injected failure");
          });
        } else {
          EXPECT_EQ(job->Abort(), S_OK);
        }
        created.set_value();
      });
      ComRef<IKestrixJob> job = host.StartTrim(clip.Get(), output, 0, 4);
      ASSERT_TRUE(job);
      IKestrixJob* target = job.Get();
      ASSERT_EQ(created.get_future().wait_for(20s), std::future_status::ready);
      if (c.fails) {
        ASSERT_TRUE(host.recorder->WaitComplete(target));
        EXPECT_EQ(host.recorder->TraceOf(target).result, E_FAIL);
      } else {
        ASSERT_TRUE(WaitForTheOnlyReference(target));
        renamer.Go();
      }
      job.Reset();
      host.recorder->Forget(target);
      platform::ClearInjectedFailures();

      if (!renamer.Renamed()) {
        ++unrenamed;
      } else if (!platform::Exists(output) || MovieFile::Load(output).Bytes() != hostBytes) {
        ++lost;
      }
      ::unlink(output.c_str());
      const std::set<std::string> left = EntriesOf(folder);
      leftovers += left.empty() ? 0 : 1;
      for (const std::string& name : left) ::unlink((folder + "/" + name).c_str());
    }
    ::close(folderFd);
    host.recorder->OnProgress({});
    std::cout << "[ figures  ] " << c.name << ": the host's file lost in " << lost << " of " << trials
              << " trials\n";
    EXPECT_EQ(unrenamed, 0);
    EXPECT_GE(trials, kFewestTrials) << "too few trials to tell";
    EXPECT_EQ(lost, 0) << "the host's file was lost in " << lost << " of " << trials << " trials";
    EXPECT_EQ(leftovers, 0) << "a file of the trim's stayed in " << leftovers << " of " << trials << " trials";
  }
}

// The host makes a trim with a relative output name, then changes its working
// folder (after making the job, or once the trim has made its output). The
// output is the one in the folder the host was in when it made the job, and a
// trim that fails or is aborted leaves nothing in either folder.
TEST(TrimOutputName, ARelativeNameMeansTheFolderTheHostWasInWhenItMadeTheTrim) {
  enum class Ending { Completes, Fails, Aborted };
  struct Case {
    const char* name;
    bool changesAfterTheFirstReport;  // else right after making the job
    Ending ending;
  } cases[] = {
      {"changes after making the job, completes", false, Ending::Completes},
      {"changes once the output is made, completes", true, Ending::Completes},
      {"changes once the output is made, fails", true, Ending::Fails},
      {"changes once the output is made, aborted", true, Ending::Aborted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrimHost host;
    const std::string clipPath = host.dir.File("clip.ktrx");
    // The small clip with its video track lasting 8008: no sample from frame 4 on.
    const MovieDamage longVideoTrack = [](const MovieFile& movie) {
      return SetPayloadU32(movie, "moov/trak[0]/tkhd", HVNQTMovie::tkhd::kDuration, 8008);
    };
    WriteDamagedClip(SmallAudioClip(), longVideoTrack, clipPath);
    ComRef<IKestrixClip> clip = host.OpenPath(clipPath);
    ASSERT_TRUE(clip);
    const std::string before = host.dir.File("before"), after = host.dir.File("after");
    for (const std::string& folder : {before, before + "/a", after, after + "/a"}) ::mkdir(folder.c_str(), 0755);

    test::WorkingFolder cwd;
    std::promise<void> reported;
    bool first = true;
    host.recorder->OnProgress([&](IKestrixJob* job, float) {
      if (!std::exchange(first, false)) return;
      if (c.changesAfterTheFirstReport) cwd.Change(after);
      if (c.ending == Ending::Aborted) {
        EXPECT_EQ(job->Abort(), S_OK);
      }
      reported.set_value();
    });
    cwd.Change(before);
    IKestrixJob* raw = nullptr;
    // Frames 4 to 7 have no sample: that trim fails once it has made its output.
    const uint64_t firstFrame = c.ending == Ending::Fails ? 4 : 0;
    ASSERT_EQ(host.CreateTrim(clip.Get(), "a/o.ktrx", firstFrame, 4, &raw), S_OK);
    ComRef<IKestrixJob> job = ComRef<IKestrixJob>::Adopt(raw);
    if (!c.changesAfterTheFirstReport) cwd.Change(after);
    ASSERT_EQ(job->Submit(), S_OK);
    ASSERT_EQ(reported.get_future().wait_for(20s), std::future_status::ready);
    if (c.ending != Ending::Aborted) {
      ASSERT_TRUE(host.recorder->WaitComplete(job.Get()));
      EXPECT_EQ(host.recorder->TraceOf(job.Get()).result, c.ending == Ending::Completes ? S_OK : E_FAIL);
    } else {
      ASSERT_TRUE(WaitForTheOnlyReference(job.Get()));
    }
    host.recorder->Forget(job.Get());
    job.Reset();
    host.recorder->OnProgress({});

    const std::set<std::string> none;
    const std::set<std::string> output = {"o.ktrx"};
    EXPECT_EQ(EntriesOf(before + "/a"), c.ending == Ending::Completes ? output : none) << "the folder meant";
    EXPECT_EQ(EntriesOf(after + "/a"), none) << "the folder changed to";
    if (c.ending == Ending::Completes && platform::Exists(before + "/a/o.ktrx")) {
      EXPECT_EQ(OpenOutput(before + "/a/o.ktrx")->FrameCount(), 4u);
    }
  }
}

}  // namespace
}  // namespace kestrix::test
