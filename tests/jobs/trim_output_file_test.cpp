// The file a trim writes exists afterwards only when the trim succeeded: a
// trim that fails or is aborted removes the file it created, and no trim
// touches a file it did not create.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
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
// header's writes and the truncate in the finish, the close after it. Either
// the trim still reports its completion and keeps its file, or it reports
// nothing and removes it; never a file the host hears nothing about.
TEST(TrimOutputFile, AnAbortDuringTheFinishLeavesAFileOnlyWithItsCompletion) {
  using platform::FileOp;
  constexpr uint64_t kFrames = 6;
  // Counts the file operations of a whole trim from its first report on.
  const auto operationsOfATrim = [&](FileOp op) {
    TrimHost host;
    SyntheticClip source;
    source.FrameCount(kFrames);
    const std::string path = host.dir.File("clip.ktrx");
    source.Write(path);
    ComRef<IKestrixClip> clip = host.OpenPath(path);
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
      {"in the close", FileOp::Close, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrimHost host;
    SyntheticClip source;
    source.FrameCount(kFrames);
    const std::string path = host.dir.File("clip.ktrx");
    source.Write(path);
    ComRef<IKestrixClip> clip = host.OpenPath(path);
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

TEST(TrimOutputFile, ATrimNeverRemovesAFileItDidNotCreate) {
  const std::vector<uint8_t> hostBytes = {'h', 'o', 's', 't', 0, 1, 2, 3};
  struct Case {
    const char* name;
    bool existsBefore;     // the host's file is at the path before the trim
    bool replacedDuring;   // the host puts its file at the path once the trim has created its own
  } cases[] = {
      {"the output exists already", true, false},
      {"the output is replaced while the trim runs", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LongClipHost f;
    ASSERT_TRUE(f.clip);
    const std::string moved = f.host.dir.File("moved.ktrx");
    if (c.existsBefore) WriteFileBytes(f.output, hostBytes);
    f.host.recorder->OnProgress([&](IKestrixJob*, float progress) {
      if (!c.replacedDuring || progress != 0.0f) return;
      platform::RenameNoReplace(f.output, moved);
      WriteFileBytes(f.output, hostBytes);
    });
    // Frames 4 to 7 have no sample: the trim fails after it created its file.
    EXPECT_EQ(f.host.Trim(f.clip.Get(), f.output, 4, 4).result, E_FAIL);
    f.host.recorder->OnProgress({});
    ASSERT_TRUE(platform::Exists(f.output));
    EXPECT_TRUE(FileBytes(f.output) == hostBytes) << "the host's file is untouched";
    if (c.replacedDuring) {
      EXPECT_TRUE(platform::Exists(moved)) << "what the trim wrote is no longer at its path";
    }
  }
}

}  // namespace
}  // namespace kestrix::test
