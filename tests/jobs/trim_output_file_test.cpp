// The file a trim writes exists afterwards only when the trim succeeded: a
// trim that fails or is aborted removes the file it created, and no trim
// touches a file it did not create.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "jobs/trim_test_support.h"
#include "movie/qtmovie/movie_layout.h"
#include "platform/failure_injection.h"
#include "platform/file.h"
#include "support/atom_builder.h"
#include "support/damaged_clips.h"

namespace kestrix::test {
namespace {

using api::ComRef;
using namespace std::chrono_literals;

// The small clip with its video track lasting 8008: 8 frames, no sample from frame 4 on.
MovieDamage LongVideoTrack() {
  return [](const MovieFile& movie) {
    return SetPayloadU32(movie, "moov/trak[0]/tkhd", HVNQTMovie::tkhd::kDuration, 8008);
  };
}

// A host with the small clip whose video track lasts 8008 open on it.
struct LongClipHost {
  TrimHost host;
  ComRef<IKestrixClip> clip;
  std::string output = host.dir.File("out.ktrx");
  LongClipHost() {
    const std::string path = host.dir.File("clip.ktrx");
    WriteDamagedClip(SmallAudioClip(), LongVideoTrack(), path);
    clip = host.OpenPath(path);
  }
};

std::vector<uint8_t> FileBytes(const std::string& path) { return MovieFile::Load(path).Bytes(); }

// Waits until the trim thread has let go of every job queued before now: a
// trim queued behind them has completed.
void DrainTrims(TrimHost& host, IKestrixClip* clip) {
  static int drains = 0;
  EXPECT_EQ(host.Trim(clip, host.dir.File("drain-" + std::to_string(++drains) + ".ktrx"), 0, 1).result, S_OK);
}

TEST(TrimOutputFile, AFailedOrAbortedTrimLeavesNoFileAndARetryUnderItsNameSucceeds) {
  using platform::FileOp;
  using platform::InjectMode;
  struct Case {
    const char* name;
    uint64_t first, count;
    size_t writesFailFrom;  // the report (1: after the metadata step) after which writes fail; 0: none
    size_t abortAt;         // the report in which the host aborts the trim; 0: none
  } cases[] = {
      {"a range without a sample", 4, 4, 0, 0},
      {"writes fail mid-trim", 0, 8, 3, 0},
      {"the movie header cannot be written", 0, 4, 4, 0},
      {"aborted mid-trim", 0, 8, 0, 3},
      {"aborted after the metadata step", 0, 8, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LongClipHost f;
    ASSERT_TRUE(f.clip);

    size_t reports = 0;
    std::promise<void> aborted;
    f.host.recorder->OnProgress([&](IKestrixJob* job, float) {
      ++reports;
      if (reports == c.writesFailFrom) platform::InjectFailure(FileOp::Write, 1, EIO, InjectMode::FromThenOn);
      if (reports == c.abortAt) {
        EXPECT_EQ(job->Abort(), S_OK);
        aborted.set_value();
      }
    });
    ComRef<IKestrixJob> job = f.host.StartTrim(f.clip.Get(), f.output, c.first, c.count);
    IKestrixJob* target = job.Get();
    if (c.abortAt == 0) {
      ASSERT_TRUE(f.host.recorder->WaitComplete(target));
      EXPECT_EQ(f.host.recorder->TraceOf(target).result, E_FAIL);
      // Gone when the host hears of the failure, before it lets go of the job.
      EXPECT_FALSE(platform::Exists(f.output)) << "after TrimComplete";
    } else {
      ASSERT_EQ(aborted.get_future().wait_for(20s), std::future_status::ready);
    }
    f.host.recorder->OnProgress({});
    platform::ClearInjectedFailures();
    DrainTrims(f.host, f.clip.Get());
    if (c.abortAt != 0) {
      EXPECT_FALSE(f.host.recorder->TraceOf(target).completed);
    }
    f.host.recorder->Forget(target);
    job.Reset();
    EXPECT_FALSE(platform::Exists(f.output));

    const TrimRecorder::Trace retry = f.host.Trim(f.clip.Get(), f.output, 0, 4);
    EXPECT_EQ(retry.result, S_OK) << "a retry under the same name";
    if (retry.result == S_OK) {
      EXPECT_EQ(OpenOutput(f.output)->FrameCount(), 4u);
    }
  }
}

// The host aborts the trim from inside one of the last file operations: the
// header's writes, the truncate and the sync in the finish, the naming, the
// close and the folder's sync after it. Either
// the trim still reports its completion and keeps its file, or it reports
// nothing and removes it; never a file the host hears nothing about.
// A clip of placeholder frames written into the host's folder and opened on it.
ComRef<IKestrixClip> OpenPlainClip(TrimHost& host, uint64_t frames) {
  SyntheticClip source;
  source.FrameCount(frames);
  const std::string path = host.dir.File("clip.ktrx");
  source.Write(path);
  return host.OpenPath(path);
}

TEST(TrimOutputFile, AnAbortDuringTheFinishLeavesAFileOnlyWithItsCompletion) {
  using platform::FileOp;
  constexpr uint64_t kFrames = 6;
  // Counts the file operations of a whole trim from its first report on.
  const auto operationsOfATrim = [&](FileOp op) {
    TrimHost host;
    ComRef<IKestrixClip> clip = OpenPlainClip(host, kFrames);
    host.recorder->OnProgress([&](IKestrixJob*, float progress) {
      if (progress == 0.0f) platform::InjectFailure(FileOp::Any, 0, 0);
    });
    EXPECT_EQ(host.Trim(clip.Get(), host.dir.File("out.ktrx"), 0, kFrames).result, S_OK);
    const uint32_t count = platform::InjectedOpCount(op);
    platform::ClearInjectedFailures();
    host.recorder->OnProgress({});
    return count;
  };
  struct Case {
    const char* name;
    FileOp op;
    uint32_t nth;
  } cases[] = {
      {"in the write before the last", FileOp::Write, operationsOfATrim(FileOp::Write) - 1},
      {"in the last write", FileOp::Write, operationsOfATrim(FileOp::Write)},
      {"in the truncate", FileOp::Truncate, 1},
      {"in the file's sync", FileOp::Sync, 1},
      {"in the naming", FileOp::Link, 1},
      {"in the close", FileOp::Close, 1},
      {"in the folder's sync", FileOp::Sync, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrimHost host;
    ComRef<IKestrixClip> clip = OpenPlainClip(host, kFrames);
    ASSERT_TRUE(clip);
    const std::string output = host.dir.File("out.ktrx");

    std::promise<void> aborted;
    host.recorder->OnProgress([&](IKestrixJob* job, float progress) {
      if (progress != 0.0f) return;
      platform::InjectAction(c.op, c.nth, [&, job] {
        EXPECT_EQ(job->Abort(), S_OK);
        aborted.set_value();
      });
    });
    ComRef<IKestrixJob> job = host.StartTrim(clip.Get(), output, 0, kFrames);
    ASSERT_TRUE(job);
    ASSERT_EQ(aborted.get_future().wait_for(20s), std::future_status::ready) << "the abort never ran";
    platform::ClearInjectedFailures();
    host.recorder->OnProgress({});
    DrainTrims(host, clip.Get());

    const TrimRecorder::Trace trace = host.recorder->TraceOf(job.Get());
    const bool kept = platform::Exists(output);
    EXPECT_EQ(kept, trace.completed) << (kept ? "a file without TrimComplete" : "TrimComplete without its file");
    if (trace.completed) {
      EXPECT_EQ(trace.result, S_OK);
      if (kept) {
        EXPECT_EQ(OpenOutput(output)->FrameCount(), kFrames);
      }
    }
    host.recorder->Forget(job.Get());
    job.Reset();
    EXPECT_EQ(platform::Exists(output), kept) << "releasing the job changes nothing";
  }
}

std::set<std::string> EntriesOf(const TempDirectory& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) names.insert(entry.path().filename());
  return names;
}

// Each file operation of the output that fails (the folder, the unnamed
// file, its sync, its naming) fails the trim and leaves nothing; once the
// file has its name, a folder sync that fails changes nothing. Where the file
// system makes no unnamed files, the file is written under a private name,
// which goes with a trim that fails or is aborted.
TEST(TrimOutputFile, EachFailingStepOfTheOutputLeavesNothingOfTheTrims) {
  using platform::FileOp;
  enum class Ending { Completes, Fails, Aborted };
  struct Case {
    const char* name;
    const char* output;  // in the host's folder
    FileOp op;
    uint32_t nth;  // 0: no failure
    int error;
    uint64_t first;  // frames 4 to 7 have no sample: that trim fails once it has made its file
    Ending ending;
    platform::InjectMode mode = platform::InjectMode::Once;
  } cases[] = {
      {"the folder does not exist", "missing/out.ktrx", FileOp::Any, 0, 0, 0, Ending::Fails},
      {"the folder is a file", "clip.ktrx/out.ktrx", FileOp::Any, 0, 0, 0, Ending::Fails},
      {"a name that is a folder", "out.ktrx/", FileOp::Any, 0, 0, 0, Ending::Fails},
      {"the folder cannot be opened", "out.ktrx", FileOp::Open, 1, EACCES, 0, Ending::Fails},
      {"the file cannot be made", "out.ktrx", FileOp::Create, 1, ENOSPC, 0, Ending::Fails},
      {"the file's sync fails", "out.ktrx", FileOp::Sync, 1, EIO, 0, Ending::Fails},
      {"the name cannot be given", "out.ktrx", FileOp::Link, 1, EIO, 0, Ending::Fails},
      {"the folder's sync fails after the naming", "out.ktrx", FileOp::Sync, 2, EIO, 0, Ending::Completes},
      {"no unnamed files", "out.ktrx", FileOp::Create, 1, EOPNOTSUPP, 0, Ending::Completes},
      {"no unnamed files, the trim fails", "out.ktrx", FileOp::Create, 1, EOPNOTSUPP, 4, Ending::Fails},
      {"no unnamed files, the trim is aborted", "out.ktrx", FileOp::Create, 1, EOPNOTSUPP, 0, Ending::Aborted},
      {"no unnamed files, nor a file of a private name", "out.ktrx", FileOp::Create, 1, EOPNOTSUPP, 0,
       Ending::Fails, platform::InjectMode::FromThenOn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LongClipHost f;
    ASSERT_TRUE(f.clip);
    const std::set<std::string> before = EntriesOf(f.host.dir);
    std::promise<void> aborted;
    f.host.recorder->OnProgress([&](IKestrixJob* job, float progress) {
      if (c.ending != Ending::Aborted || progress != 0.0f) return;
      EXPECT_EQ(job->Abort(), S_OK);
      aborted.set_value();
    });
    if (c.nth != 0) platform::InjectFailure(c.op, c.nth, c.error, c.mode);
    ComRef<IKestrixJob> job = f.host.StartTrim(f.clip.Get(), f.host.dir.File(c.output), c.first, 4);
    ASSERT_TRUE(job);
    if (c.ending == Ending::Aborted) {
      ASSERT_EQ(aborted.get_future().wait_for(20s), std::future_status::ready);
      platform::ClearInjectedFailures();
      f.host.recorder->OnProgress({});
      DrainTrims(f.host, f.clip.Get());
      EXPECT_FALSE(f.host.recorder->TraceOf(job.Get()).completed);
    } else {
      ASSERT_TRUE(f.host.recorder->WaitComplete(job.Get()));
      platform::ClearInjectedFailures();
      EXPECT_EQ(f.host.recorder->TraceOf(job.Get()).result, c.ending == Ending::Completes ? S_OK : E_FAIL);
    }
    f.host.recorder->OnProgress({});
    f.host.recorder->Forget(job.Get());
    job.Reset();

    std::set<std::string> expected = before;
    if (c.ending == Ending::Completes) expected.insert("out.ktrx");
    std::set<std::string> left = EntriesOf(f.host.dir);
    for (auto it = left.begin(); it != left.end();) it = it->rfind("drain-", 0) == 0 ? left.erase(it) : std::next(it);
    EXPECT_EQ(left, expected);
    if (c.ending == Ending::Completes && platform::Exists(f.output)) {
      EXPECT_EQ(OpenOutput(f.output)->FrameCount(), 4u);
    }
  }
}

// A file of the host's at the output name, there before the trim or put
// there (renamed onto the name) while the trim runs, is left as it is: the
// trim fails, whether it would have failed anyway or completed, and leaves
// nothing of its own.
TEST(TrimOutputFile, ATrimNeverRemovesOrReplacesAFileItDidNotCreate) {
  const std::vector<uint8_t> hostBytes = {'h', 'o', 's', 't', 0, 1, 2, 3};
  struct Case {
    const char* name;
    bool existsBefore;  // the host's file is at the name before the trim
    uint64_t first;     // the trim of frames 4 to 7 fails once it has made its file; 0 to 3 completes
  } cases[] = {
      {"the output exists already", true, 0},
      {"the name is taken while a failing trim runs", false, 4},
      {"the name is taken while a trim that would complete runs", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LongClipHost f;
    ASSERT_TRUE(f.clip);
    const std::string hostFile = f.host.dir.File("host.tmp");
    if (c.existsBefore) WriteFileBytes(f.output, hostBytes);
    f.host.recorder->OnProgress([&](IKestrixJob*, float progress) {
      if (c.existsBefore || progress != 0.0f) return;
      WriteFileBytes(hostFile, hostBytes);
      platform::RenameReplace(hostFile, f.output);
    });
    EXPECT_EQ(f.host.Trim(f.clip.Get(), f.output, c.first, 4).result, E_FAIL);
    f.host.recorder->OnProgress({});
    ASSERT_TRUE(platform::Exists(f.output));
    EXPECT_TRUE(FileBytes(f.output) == hostBytes) << "the host's file is untouched";
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(f.host.dir.path())) {
      names.insert(entry.path().filename());
    }
    EXPECT_EQ(names, (std::set<std::string>{"clip.ktrx", "out.ktrx"})) << "nothing of the trim's is left";
  }
}

}  // namespace
}  // namespace kestrix::test
