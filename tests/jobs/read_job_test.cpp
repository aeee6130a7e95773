#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "jobs/engine_thread.h"
#include "jobs/read_test_support.h"
#include "jobs/trim_test_support.h"
#include "movie/frame_header.h"
#include "movie/ktrx_movie_reader.h"
#include "support/frame_header_builder.h"
#include "support/gate.h"

namespace kestrix::test {
namespace {

using api::ComRef;
using namespace std::chrono_literals;

// The record a direct read of the same file gives.
PerFrameMetadataRecord DirectRecord(const std::string& path, uint64_t index, uint64_t* bitstreamSize) {
  KtrxMovieReader reader(nullptr);
  reader.Open(path);
  PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
  std::vector<uint64_t> buffer((reader.GetMaxFrameSize() + 64) / 8);
  reader.ReadFrame(index, &record, buffer.data(), buffer.size() * 8, bitstreamSize, nullptr, nullptr,
                   kReadFrameValidateHeader);
  return record;
}

TEST(ReadJobTest, JobsCallBackInSubmitOrderWithEachFramesRecord) {
  ReadHost host;
  SyntheticClip source;
  source.FrameCount(12);
  ComRef<IKestrixClip> clip = host.Open(source);
  ASSERT_TRUE(clip);
  std::vector<ComRef<IKestrixJob>> jobs;
  for (uint64_t index : {5, 3, 9}) {
    jobs.push_back(ReadHost::ReadJob(clip.Get(), index));
    ASSERT_TRUE(jobs.back());
    ASSERT_EQ(jobs.back()->Submit(), S_OK);
  }
  EXPECT_EQ(jobs[1]->Submit(), E_FAIL);
  ASSERT_TRUE(host.recorder->WaitForReads(3));
  jobs.clear();
  ASSERT_EQ(host.codec.codec->FlushJobs(), S_OK);

  const auto reads = host.recorder->Reads();
  ASSERT_EQ(reads.size(), 3u);  // the second Submit added no callback
  const uint64_t expected[] = {5, 3, 9};
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(reads[i].result, S_OK);
    ASSERT_TRUE(reads[i].withFrame);
    EXPECT_NE(reads[i].thread, std::this_thread::get_id());
    EXPECT_EQ(reads[i].frameIndex, expected[i]);
    EXPECT_TRUE(reads[i].validHeader);
    uint64_t size = 0;
    const PerFrameMetadataRecord direct = DirectRecord(host.dir.File("clip.ktrx"), expected[i], &size);
    EXPECT_EQ(std::memcmp(&reads[i].record, &direct, sizeof direct), 0);
    EXPECT_EQ(reads[i].record.asShotKelvin, SyntheticClip::DefaultRecord(expected[i]).asShotKelvin);
    EXPECT_EQ(reads[i].bitstreamSize, source.FrameBitstream(expected[i]).size());
    EXPECT_EQ(reads[i].bitstreamSize, size);
  }
}

// Tests in which the read thread is held inside the callback of a first job
// (frame 0 of a 12-frame clip) while the test arranges the queue behind it.
class HeldReadTest : public testing::Test {
 protected:
  ReadHost host;
  ComRef<IKestrixClip> clip = host.OpenFrames(12);
  HeldRead held{host, clip.Get(), 0};
  ComRef<IKestrixJob>& first = held.job;
};

// The other jobs are aborted at the moments that matter.
TEST_F(HeldReadTest, AbortBeforeTheReadThreadTakesAJobSuppressesItsCallback) {
  ComRef<IKestrixJob> beforeSubmit = ReadHost::ReadJob(clip.Get(), 1);
  ComRef<IKestrixJob> whileQueued = ReadHost::ReadJob(clip.Get(), 2);
  ComRef<IKestrixJob> last = ReadHost::ReadJob(clip.Get(), 3);

  EXPECT_EQ(beforeSubmit->Abort(), S_OK);
  EXPECT_EQ(beforeSubmit->Abort(), E_FAIL);
  ASSERT_EQ(first->Submit(), S_OK);
  held.gate.AwaitEntered();
  EXPECT_EQ(first->Abort(), E_FAIL);  // being called back
  EXPECT_EQ(beforeSubmit->Submit(), S_OK);
  ASSERT_EQ(whileQueued->Submit(), S_OK);
  ASSERT_EQ(last->Submit(), S_OK);
  EXPECT_EQ(whileQueued->Abort(), S_OK);
  held.gate.Open();
  ASSERT_TRUE(host.recorder->WaitForReads(2));
  EXPECT_EQ(last->Abort(), E_FAIL);  // already read

  first.Reset();
  beforeSubmit.Reset();
  whileQueued.Reset();
  last.Reset();
  ASSERT_EQ(host.codec.codec->FlushJobs(), S_OK);
  const auto reads = host.recorder->Reads();
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].frameIndex, 0u);
  EXPECT_EQ(reads[1].frameIndex, 3u);
}

// Wherever the frame is missing: between two samples or in an empty edit the
// clip starts with.
TEST(ReadJobTest, ADroppedFrameCompletesWithUnexpectedAndNoFrame) {
  const DroppedFramesClip cases[] = {
      {"frame 4 of 10 dropped", 10, {4}, 1},
      {"frame 0 of 10 dropped", 10, {0}, 1},
      {"frames 0 to 2 of 10 dropped", 10, {0, 1, 2}, 1},
      {"frame 0 of 10 on two cards dropped", 10, {0}, 2},
  };
  for (const DroppedFramesClip& c : cases) {
    SCOPED_TRACE(c.name);
    ReadHost host;
    ComRef<IKestrixClip> clip = host.Open(c.Make());
    ASSERT_TRUE(clip);
    const uint64_t dropped = *c.dropped.rbegin();
    for (uint64_t index : {dropped, dropped + 1}) {
      ComRef<IKestrixJob> job = ReadHost::ReadJob(clip.Get(), index);
      ASSERT_EQ(job->Submit(), S_OK);
    }
    ASSERT_TRUE(host.recorder->WaitForReads(2));
    const auto reads = host.recorder->Reads();
    EXPECT_EQ(reads[0].result, E_UNEXPECTED);
    EXPECT_FALSE(reads[0].withFrame);
    EXPECT_EQ(reads[1].result, S_OK);
    EXPECT_EQ(reads[1].frameIndex, dropped + 1);
  }
}

// A frame's header sizes its decode, so it must give the clip's video size:
// as it is, at the header's resolution reduction, or padded to whole blocks.
TEST(ReadJobTest, AFrameWhoseSizeDisagreesWithTheClipsVideoFails) {
  struct Case {
    const char* name;
    uint32_t mode, reduction;
    uint16_t width, height;            // the header's
    uint32_t videoWidth, videoHeight;  // the track's
    HRESULT result;
  };
  const Case cases[] = {
      {"the video's size", 0, 0, 1920, 1080, 1920, 1080, S_OK},
      {"the video's size, reduced frame", 1, 2, 1024, 512, 1024, 512, S_OK},
      {"mode 1 at half size", 1, 1, 1920, 1080, 960, 540, S_OK},
      {"mode 2 at half size", 2, 1, 1920, 1080, 1280, 720, S_OK},
      {"mode 3 at quarter size", 3, 2, 1920, 1080, 640, 720, S_OK},
      {"padded to whole blocks", 0, 0, 1008, 1000, 1000, 1000, S_OK},
      {"damaged to 65520 x 16000", 0, 0, 65520, 16000, 1920, 1080, E_FAIL},
      {"damaged height", 1, 0, 1920, 16000, 1920, 1080, E_FAIL},
      {"smaller than the video", 0, 0, 960, 540, 1920, 1080, E_FAIL},
      {"padded past a block", 0, 0, 1024, 1000, 1000, 1000, E_FAIL},
      {"reduced size without the reduction", 1, 0, 1920, 1080, 960, 540, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadHost host;
    SyntheticClip source;
    source.FrameSize(c.videoWidth, c.videoHeight).FrameCount(1).Bitstream([&c](uint64_t) {
      return FrameHeaderBuilder()
          .CodingMode(c.mode)
          .ResolutionReduction(c.reduction)
          .Frame(c.width, c.height)
          .TilePayload(0, 0, 0, std::vector<uint8_t>(64, 7))
          .Build();
    });
    ComRef<IKestrixClip> clip = host.Open(source);
    ASSERT_TRUE(clip);
    ComRef<IKestrixJob> job = ReadHost::ReadJob(clip.Get(), 0);
    ASSERT_EQ(job->Submit(), S_OK);
    ASSERT_TRUE(host.recorder->WaitForReads(1));
    const auto reads = host.recorder->Reads();
    EXPECT_EQ(reads[0].result, c.result);
    EXPECT_EQ(reads[0].withFrame, c.result == S_OK);
  }
}

// The bitstream is validated in place and may be read up to 15 bytes past
// its end: the clip's per-frame size includes them.
TEST(ReadJobTest, CallerBuffers) {
  ReadHost host;
  SyntheticClip source;
  source.FrameCount(4);
  ComRef<IKestrixClip> clip = host.Open(source);
  ASSERT_TRUE(clip);
  ComRef<IKestrixClipEx> ex = ComRef<IKestrixClipEx>::Adopt([&] {
    IKestrixClipEx* out = nullptr;
    EXPECT_EQ(clip->QueryInterface(IID_IKestrixClipEx, reinterpret_cast<void**>(&out)), S_OK);
    return out;
  }());
  uint64_t withSlack = 0;
  ASSERT_EQ(ex->GetBitStreamSizeBytes(2, &withSlack), S_OK);
  const std::vector<uint8_t> expected = source.FrameBitstream(2);
  ASSERT_EQ(withSlack, expected.size() + 15);

  struct Case {
    const char* name;
    uint64_t size;
    size_t offset;
    HRESULT created;
    HRESULT read;
  };
  const Case cases[] = {
      {"bitstream size", expected.size(), 0, S_OK, E_FAIL},
      {"one byte short of the slack", withSlack - 1, 0, S_OK, E_FAIL},
      {"clip's size for the frame", withSlack, 0, S_OK, S_OK},
      {"not 8-byte aligned", withSlack, 4, E_INVALIDARG, S_OK},
      {"empty", 0, 0, E_INVALIDARG, S_OK},
  };
  std::vector<uint64_t> storage((withSlack + 64) / 8);
  uint8_t* base = reinterpret_cast<uint8_t*>(storage.data());
  size_t reads = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(base, 0xEE, storage.size() * 8);
    IKestrixJob* raw = nullptr;
    ASSERT_EQ(ex->CreateJobReadFrame(2, base + c.offset, c.size, &raw), c.created);
    if (FAILED(c.created)) {
      EXPECT_EQ(raw, nullptr);
      continue;
    }
    ComRef<IKestrixJob> job = ComRef<IKestrixJob>::Adopt(raw);
    bool borrowed = false;
    host.recorder->OnRead([&](IKestrixJob*, HRESULT result, IKestrixFrame* frame) {
      // The frame reads from the caller's buffer, which stays the caller's
      // (its header normalised in place).
      if (SUCCEEDED(result)) {
        borrowed = frame && std::memcmp(base + kFrameHeaderSize, expected.data() + kFrameHeaderSize,
                                        expected.size() - kFrameHeaderSize) == 0;
      }
    });
    ASSERT_EQ(job->Submit(), S_OK);
    ASSERT_TRUE(host.recorder->WaitForReads(++reads));
    const auto read = host.recorder->Reads().back();
    EXPECT_EQ(read.result, c.read);
    EXPECT_EQ(read.withFrame, SUCCEEDED(c.read));
    if (SUCCEEDED(c.read)) {
      EXPECT_TRUE(borrowed);
      EXPECT_EQ(read.bitstreamSize, expected.size());
    }
    job.Reset();
    ASSERT_EQ(host.codec.codec->FlushJobs(), S_OK);
    host.recorder->OnRead({});
  }
}

TEST(ReadJobTest, AFrameKeptByTheHostOutlivesItsJob) {
  ReadHost host;
  ComRef<IKestrixClip> clip = host.OpenFrames(3);
  ASSERT_TRUE(clip);
  IKestrixFrame* kept = nullptr;
  host.recorder->OnRead([&](IKestrixJob*, HRESULT, IKestrixFrame* frame) {
    frame->AddRef();
    kept = frame;
  });
  ComRef<IKestrixJob> job = ReadHost::ReadJob(clip.Get(), 1);
  ASSERT_EQ(job->Submit(), S_OK);
  ASSERT_TRUE(host.recorder->WaitForReads(1));
  job.Reset();
  ASSERT_EQ(host.codec.codec->FlushJobs(), S_OK);  // no job left; the frame is the host's
  ASSERT_NE(kept, nullptr);
  uint64_t index = 0;
  EXPECT_EQ(kept->GetFrameIndex(&index), S_OK);
  EXPECT_EQ(index, 1u);
  IKestrixFrameEx* ex = nullptr;
  ASSERT_EQ(kept->QueryInterface(IID_IKestrixFrameEx, reinterpret_cast<void**>(&ex)), S_OK);
  uint32_t width = 0, height = 0, clipWidth = 0, clipHeight = 0;
  EXPECT_EQ(ex->GetProcessedImageResolution(&width, &height), S_OK);
  IKestrixClipResolutions* resolutions = nullptr;
  ASSERT_EQ(clip->QueryInterface(IID_IKestrixClipResolutions, reinterpret_cast<void**>(&resolutions)), S_OK);
  EXPECT_EQ(resolutions->GetResolution(0, &clipWidth, &clipHeight), S_OK);
  resolutions->Release();
  EXPECT_EQ(width, clipWidth);
  EXPECT_EQ(height, clipHeight);
  ex->Release();
  kept->Release();
}

// The codec's destruction joins the read thread; stopping the read worker
// directly shows what queued jobs get (in use every job holds its codec).
TEST_F(HeldReadTest, StoppingTheReadWorkerFailsEachQueuedJobOnceAndSkipsAbortedOnes) {
  ASSERT_EQ(first->Submit(), S_OK);
  held.gate.AwaitEntered();
  std::vector<ComRef<IKestrixJob>> queued;
  for (uint64_t i = 1; i <= 10; ++i) {
    queued.push_back(ReadHost::ReadJob(clip.Get(), i));
    ASSERT_EQ(queued.back()->Submit(), S_OK);
  }
  EXPECT_EQ(queued[3]->Abort(), S_OK);
  EXPECT_EQ(queued[6]->Abort(), S_OK);
  std::thread stopper([&] { host.codec.Impl().Reads().Stop(); });
  std::this_thread::sleep_for(20ms);  // the stop is marked before the held callback returns
  held.gate.Open();
  stopper.join();

  const auto reads = host.recorder->Reads();
  ASSERT_EQ(reads.size(), 9u);
  EXPECT_EQ(reads[0].result, S_OK);
  for (size_t i = 1; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i].result, E_FAIL);
    EXPECT_FALSE(reads[i].withFrame);
    EXPECT_NE(reads[i].job, queued[3].Get());
    EXPECT_NE(reads[i].job, queued[6].Get());
  }
  first.Reset();
  queued.clear();
  EXPECT_EQ(host.codec.codec->FlushJobs(), S_OK);
}

// A job that gets no buffer or no frame keeps its place and is tried again
// after a pause, not in a spin; a job of the codec giving buffers back
// retries it at once.
TEST(ReadJobTest, AllocationFailuresAreRetriedAtABoundedRate) {
  struct Case {
    const char* name;
    bool bitstream;
  };
  for (const Case c : {Case{"bitstream buffer", true}, Case{"frame object", false}}) {
    SCOPED_TRACE(c.name);
    auto allocator = std::make_shared<StarvedAllocator>();
    (c.bitstream ? allocator->bitstreamRefusals : allocator->frameRefusals) = 1 << 30;
    ReadHost host(allocator);
    SyntheticClip source;
    source.FrameCount(4);
    ComRef<IKestrixClip> clip = host.Open(source);
    ASSERT_TRUE(clip);
    ComRef<IKestrixJob> starved = ReadHost::ReadJob(clip.Get(), 1);
    ComRef<IKestrixJob> behind = ReadHost::ReadJob(clip.Get(), 2);
    ASSERT_EQ(starved->Submit(), S_OK);
    ASSERT_EQ(behind->Submit(), S_OK);
    AttemptLog& attempts = c.bitstream ? allocator->bitstreamLog : allocator->frameLog;
    // 1, 2, 4 ... 50 ms apart, where a spin makes them at once.
    ASSERT_TRUE(attempts.WaitForCount(9));
    EXPECT_EQ(PausesShorterThanTheRule(attempts.Times(), 9), "");
    EXPECT_TRUE(host.recorder->Reads().empty());
    EXPECT_EQ(starved->Abort(), E_FAIL);  // taken by the read thread
    // A job of the codec giving buffers back retries the starved one at once.
    EXPECT_TRUE(AWakeCutsTheLongestPauseShort(attempts, [&] { host.codec.Impl().NotifyJobDone(); }));
    EXPECT_TRUE(host.recorder->Reads().empty());

    (c.bitstream ? allocator->bitstreamRefusals : allocator->frameRefusals) = 0;
    host.codec.Impl().NotifyJobDone();
    ASSERT_TRUE(host.recorder->WaitForReads(2));
    const auto reads = host.recorder->Reads();
    EXPECT_EQ(reads[0].frameIndex, 1u);
    EXPECT_EQ(reads[1].frameIndex, 2u);
    EXPECT_EQ(reads[0].result, S_OK);
  }
}

// The job's buffers come from the codec's resource manager (here the
// host's): a refused request is retried, a failed read gives its buffer back
// at once, a frame gives its buffer back when the host lets go of it.
TEST(ReadJobTest, BitstreamBuffersComeFromAndGoBackToTheResourceManager) {
  ReadHost host;
  auto* manager = new CountingResourceManager;
  host.codec.Impl().Config().SetResourceManager(manager);
  SyntheticClip source;
  source.FrameCount(6).DropFrames({2});
  ComRef<IKestrixClip> clip = host.Open(source);
  ASSERT_TRUE(clip);
  IKestrixFrame* kept = nullptr;
  host.recorder->OnRead([&](IKestrixJob*, HRESULT, IKestrixFrame* frame) {
    if (frame && !kept) {
      frame->AddRef();
      kept = frame;
    }
  });
  manager->buffers.RefuseNext(3);
  for (uint64_t index : {1, 2, 4}) {
    ComRef<IKestrixJob> job = ReadHost::ReadJob(clip.Get(), index);
    ASSERT_EQ(job->Submit(), S_OK);
  }
  ASSERT_TRUE(host.recorder->WaitForReads(3));
  ASSERT_EQ(host.codec.codec->FlushJobs(), S_OK);
  const auto reads = host.recorder->Reads();
  EXPECT_EQ(reads[0].result, S_OK);
  EXPECT_EQ(reads[1].result, E_UNEXPECTED);
  EXPECT_EQ(reads[2].result, S_OK);
  EXPECT_EQ(manager->buffers.Requests(), 3u + 3u);
  EXPECT_EQ(manager->buffers.Outstanding(), 1u);  // the kept frame's
  ASSERT_NE(kept, nullptr);
  kept->Release();
  EXPECT_EQ(manager->buffers.Outstanding(), 0u);
  EXPECT_EQ(manager->buffers.DoubleReleases(), 0u);
  clip.Reset();
  host.codec.ReleaseCodec();
  manager->Release();
}

// A host that drops the codec and the job inside ReadComplete leaves the
// codec's last reference to the read thread: the destruction goes to a
// reaper instead of joining the thread it runs on. FlushJobs there would
// wait for ever and fails instead.
TEST(ReadJobTest, TheLastCodecReleaseOnTheReadThreadGoesToAReaper) {
  ReadHost host;
  ComRef<IKestrixClip> clip = host.OpenFrames(3);
  ASSERT_TRUE(clip);
  IKestrixJob* job = ReadHost::ReadJob(clip.Get(), 0).Detach();
  IKestrixClip* clipRef = clip.Detach();
  IKestrix* codec = std::exchange(host.codec.codec, nullptr);
  HRESULT flushed = S_OK;
  host.recorder->OnRead([&](IKestrixJob* done, HRESULT, IKestrixFrame*) {
    flushed = codec->FlushJobs();
    clipRef->Release();
    done->Release();
    codec->Release();
  });
  ASSERT_EQ(job->Submit(), S_OK);
  ASSERT_TRUE(host.recorder->WaitForReads(1));
  // The read thread lets go of the job, and with it the codec, after the
  // callback; the reaper has begun once the codec gave the callback back.
  for (int i = 0; i < 2000 && host.recorder->References() > 1; ++i) std::this_thread::sleep_for(1ms);
  WaitForLibraryThreads();
  EXPECT_EQ(host.recorder->References(), 1u);
  EXPECT_EQ(flushed, E_FAIL);
  EXPECT_EQ(host.recorder->Reads()[0].result, S_OK);
}

// A host callback that throws has been called all the same: no second
// callback for the same job, and the jobs behind it are read.
TEST(ReadJobTest, AThrowingCallbackIsNotCalledTwice) {
  ReadHost host;
  ComRef<IKestrixClip> clip = host.OpenFrames(4);
  ASSERT_TRUE(clip);
  std::atomic<int> calls{0};
  host.recorder->OnRead([&](IKestrixJob*, HRESULT, IKestrixFrame*) {
    if (++calls == 1) throw std::runtime_error("host");
  });
  for (uint64_t index : {0, 1}) ASSERT_EQ(ReadHost::ReadJob(clip.Get(), index)->Submit(), S_OK);
  ASSERT_TRUE(host.recorder->WaitForReads(1));
  ASSERT_EQ(host.codec.codec->FlushJobs(), S_OK);
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(host.recorder->Reads().size(), 1u);
}

TEST(ReadJobTest, CreationNeedsACallbackAndAFrameOfTheClip) {
  ReadHost host;
  ComRef<IKestrixClip> clip = host.OpenFrames(4);
  ASSERT_TRUE(clip);
  IKestrixJob* job = reinterpret_cast<IKestrixJob*>(&host);
  EXPECT_EQ(clip->CreateJobReadFrame(4, &job), E_INVALIDARG);
  EXPECT_EQ(clip->CreateJobReadFrame(0, nullptr), E_POINTER);
  host.codec.codec->SetCallback(nullptr);
  job = reinterpret_cast<IKestrixJob*>(&host);
  EXPECT_EQ(clip->CreateJobReadFrame(0, &job), E_INVALIDARG);
  EXPECT_EQ(job, nullptr);
}

}  // namespace
}  // namespace kestrix::test
