#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "jobs/trim_test_support.h"
#include "support/sidecar_test_support.h"

namespace kestrix::test {
namespace {

using api::ComRef;

// One clip: trims running on the trim thread, read jobs on the read thread, a
// host thread re-reading a sidecar that warns (the warning reaches the
// callback, which takes the codec's callback lock) and querying metadata, and
// another creating and submitting trims. Run under ThreadSanitizer: no
// lock-order report, no race.
TEST(TrimConcurrencyTest, TrimsReadsSidecarWarningsAndTrimCreationOnOneClip) {
  TrimHost host;
  SyntheticClip source;
  source.FrameCount(24).Audio({}).Gyroscope(100);
  const std::string path = host.dir.File("clip.ktrx");
  source.Write(path);
  WriteWholeFile(host.dir.File("clip.sidecar"), "{\n  \"reel_name\": \"R1\",\n  \"no_such_key\": 1\n}\n");
  ComRef<IKestrixClip> clip = host.OpenPath(path);
  ASSERT_TRUE(clip);

  std::vector<ComRef<IKestrixJob>> jobs;
  jobs.push_back(host.StartTrim(clip.Get(), host.dir.File("first.ktrx"), 0, 24));

  std::atomic<bool> creating{true};
  std::thread queries([&] {
    Bstr key("reel_name");
    while (creating.load()) {
      EXPECT_EQ(clip->ReloadSidecarFile(), S_OK);
      IKestrixMetadataIterator* it = nullptr;
      if (SUCCEEDED(clip->GetMetadataIterator(&it))) {
        BSTR name = nullptr;
        if (SUCCEEDED(it->GetKey(&name))) SysFreeString(name);
        it->Release();
      }
      VARIANT value;
      VariantInit(&value);
      clip->GetMetadata(key.text, &value);
      VariantClear(&value);
    }
  });
  int readsSubmitted = 0;
  std::thread reader([&] {
    for (uint64_t i = 0; i < 48; ++i) {
      IKestrixJob* job = nullptr;
      if (FAILED(clip->CreateJobReadFrame(i * 7 % 24, &job))) continue;
      if (SUCCEEDED(job->Submit())) ++readsSubmitted;
      job->Release();
    }
  });
  std::vector<ComRef<IKestrixJob>> created;
  std::thread creator([&] {
    for (int i = 0; i < 12; ++i) {
      created.push_back(host.StartTrim(clip.Get(), host.dir.File("t" + std::to_string(i) + ".ktrx"), i, 6));
    }
  });
  creator.join();
  for (ComRef<IKestrixJob>& job : created) jobs.push_back(std::move(job));
  for (ComRef<IKestrixJob>& job : jobs) {
    ASSERT_TRUE(job);
    EXPECT_TRUE(host.recorder->WaitComplete(job.Get()));
    EXPECT_EQ(host.recorder->TraceOf(job.Get()).result, S_OK);
  }
  reader.join();
  EXPECT_EQ(readsSubmitted, 48);
  creating = false;
  queries.join();
  jobs.clear();
  EXPECT_EQ(host.codec.codec->FlushJobs(), S_OK);
  EXPECT_EQ(host.recorder->reads.load() + host.recorder->failedReads.load(), readsSubmitted);
  EXPECT_EQ(host.recorder->failedReads.load(), 0);
  EXPECT_GT(host.recorder->warnings.load(), 0);
}

}  // namespace
}  // namespace kestrix::test
