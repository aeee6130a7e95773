#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "jobs/read_test_support.h"
#include "support/first_processor_only.h"
#include "support/sidecar_test_support.h"

namespace kestrix::test {
namespace {

using api::ComRef;

IKestrixJob* StartTrim(IKestrixClip* clip, const std::string& output, uint64_t first, uint64_t count) {
  Bstr name(output);
  IKestrixJob* job = nullptr;
  if (FAILED(clip->CreateJobTrim(name.text, first, count, nullptr, nullptr, &job))) return nullptr;
  if (FAILED(job->Submit())) {
    job->Release();
    return nullptr;
  }
  return job;
}

// One clip: hosts creating, submitting and aborting read jobs from several
// threads, a trim on the trim thread, a host thread re-reading a sidecar
// that warns (the warning reaches the callback through the codec's callback
// lock) and querying metadata, and another creating trims. Run under
// ThreadSanitizer: no lock-order report, no race; every read job that was
// not aborted is called back exactly once.
TEST(ReadConcurrencyTest, ReadsTrimsAndSidecarWarningsOnOneClip) {
  constexpr int kReaders = 3;
  constexpr int kReadsPerThread = 40;
  ReadHost host;
  SyntheticClip source;
  source.FrameCount(24).Audio({});
  source.Write(host.dir.File("clip.ktrx"));
  // One known key and one the parse warns about.
  WriteWholeFile(host.dir.File("clip.sidecar"), "{\"reel_name\": \"R1\", \"no_such_key\": 1}\n");
  ComRef<IKestrixClip> clip = host.OpenPath(host.dir.File("clip.ktrx"));
  ASSERT_TRUE(clip);
  std::vector<IKestrixJob*> trims;
  trims.push_back(StartTrim(clip.Get(), host.dir.File("whole.ktrx"), 0, 24));

  std::atomic<bool> running{true};
  std::thread queries([&] {
    Bstr key("reel_name");
    while (running.load()) {
      clip->ReloadSidecarFile();
      VARIANT value;
      VariantInit(&value);
      clip->GetMetadata(key.text, &value);
      VariantClear(&value);
    }
  });
  std::vector<IKestrixJob*> created;
  std::thread trimCreator([&] {
    for (int i = 0; i < 6; ++i) created.push_back(StartTrim(clip.Get(), host.dir.File("t" + std::to_string(i)), i, 4));
  });
  std::vector<std::vector<IKestrixJob*>> reads(kReaders);
  std::vector<std::vector<bool>> aborted(kReaders);
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&, t] {
      for (int i = 0; i < kReadsPerThread; ++i) {
        IKestrixJob* job = nullptr;
        if (FAILED(clip->CreateJobReadFrame((t * 7 + i) % 24, &job))) continue;
        if (FAILED(job->Submit())) {
          job->Release();
          continue;
        }
        reads[t].push_back(job);
        aborted[t].push_back(i % 4 == 0 && job->Abort() == S_OK);
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  trimCreator.join();
  for (IKestrixJob* job : created) trims.push_back(job);

  size_t expected = 0;
  for (int t = 0; t < kReaders; ++t) {
    EXPECT_EQ(reads[t].size(), size_t(kReadsPerThread));
    for (bool a : aborted[t]) expected += a ? 0 : 1;
  }
  ASSERT_TRUE(host.recorder->WaitForReads(expected));
  for (auto& list : reads) {
    for (IKestrixJob* job : list) job->Release();
  }
  for (IKestrixJob* job : trims) {
    ASSERT_NE(job, nullptr);
    job->Release();
  }
  running = false;
  queries.join();
  clip.Reset();
  ASSERT_EQ(host.codec.codec->FlushJobs(), S_OK);

  std::map<IKestrixJob*, int> callbacks;
  for (const auto& read : host.recorder->Reads()) {
    ++callbacks[read.job];
    EXPECT_EQ(read.result, S_OK);
  }
  EXPECT_EQ(host.recorder->Reads().size(), expected);
  for (const auto& [job, count] : callbacks) EXPECT_EQ(count, 1);
  EXPECT_EQ(host.recorder->trimsCompleted.load(), int(trims.size()));
  EXPECT_EQ(host.recorder->trimsFailed.load(), 0);
  EXPECT_GT(host.recorder->warnings.load(), 0);
}

// The codec's references the test holds itself, as AddRef counts them.
ULONG CodecReferences(IKestrix* codec) {
  const ULONG count = codec->AddRef() - 1;
  codec->Release();
  return count;
}

// A host that has let go of its jobs and waited in FlushJobs holds the last
// references on the codec: a job that has left the live-job count no longer
// holds one, so the host's release destroys the codec there and then rather
// than leave it to a thread that may still run while the process exits. The
// read thread makes each job's last release; on one processor it is often
// preempted by the waking host right after the job has left the count.
TEST(ReadConcurrencyTest, FlushJobsLeavesNoJobHoldingTheCodec) {
  FirstProcessorOnly firstProcessor;
  ASSERT_TRUE(firstProcessor.pinned());
  int heldAfterFlush = 0;
  {
    ReadHost host;  // its engine threads share the one processor
    SyntheticClip source;
    source.FrameCount(2).Audio({});
    ComRef<IKestrixClip> clip = host.Open(source);
    ASSERT_TRUE(clip);
    const ULONG settled = CodecReferences(host.codec.codec);
    constexpr int kRounds = 300;
    for (int i = 0; i < kRounds; ++i) {
      ComRef<IKestrixJob> job = ReadHost::ReadJob(clip.Get(), i % 2);
      ASSERT_EQ(job->Submit(), S_OK);
      job.Reset();
      ASSERT_TRUE(host.recorder->WaitForReads(i + 1));
      ASSERT_EQ(host.codec.codec->FlushJobs(), S_OK);
      if (CodecReferences(host.codec.codec) != settled) ++heldAfterFlush;
    }
  }
  firstProcessor.Restore();
  EXPECT_EQ(heldAfterFlush, 0);
}

}  // namespace
}  // namespace kestrix::test
