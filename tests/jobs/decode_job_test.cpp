// Decode-and-process jobs through a codec whose CPU engine is a fake: job
// creation rules, submission and abort, completion order, processed images
// and the return of every buffer to the resource manager.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "api/codec.h"
#include "api/resource_manager.h"
#include "support/codec_test_support.h"
#include "support/test_callback.h"
#include "jobs/allocation_failure.h"
#include "jobs/decode_process_job.h"
#include "platform/memory.h"

namespace kestrix {
namespace {

using test::FakeCodec;
using test::FakeDecodeScheduler;
using test::RecordingCallback;
using Completion = FakeDecodeScheduler::Completion;

// GetResourceManager hands out a reference that is given back at once, so the result is good only
// while the configuration holds the manager. A test that needs it for longer takes its own
// reference, as the stopping test does. The cast holds because no test here installs another
// manager.
ResourceManager& BuiltInManager(FakeCodec& fake) {
  IKestrixResourceManager* manager = nullptr;
  EXPECT_EQ(fake.Impl().Config().GetResourceManager(&manager), S_OK);
  manager->Release();  // the configuration keeps it alive
  return *static_cast<ResourceManager*>(manager);
}

// Creates a job that may use all the stages its frame allows and checks the result against
// `expected`. A mismatch does not stop the test, so the returned pointer can be null; otherwise
// the caller owns a reference and must release it.
IKestrixJob* FrameJob(FakeCodec& fake, const test::TestFrame& frame, HRESULT expected = S_OK) {
  JobBufferSet set = test::FrameJobBuffers(frame);
  IKestrixJob* job = nullptr;
  EXPECT_EQ(fake.Impl().CreateDecodeJob(&job, nullptr, frame.state.allowedJobFlags, 0, nullptr, &set), expected);
  return job;
}

// Page-aligned host buffers of a manual job, filled with a pattern.
struct HostBuffer {
  // A size of zero still allocates one byte, so that there is a real address to pass on, while the
  // fill covers just the size asked for. The page alignment is what lets the alignment cases below
  // spoil a pointer by adding 16 or 8.
  explicit HostBuffer(size_t size) : size(size), data(platform::AllocatePageAligned(size == 0 ? 1 : size)) {
    std::memset(data, 0x5A, size);
  }
  ~HostBuffer() { platform::FreePageAligned(data); }
  size_t size;
  void* data;
};

// A decode-only job of the first manual flow into `decoded`.
IKestrixJob* ManualDecodeJob(FakeCodec& fake, test::TestFrame& manual, HostBuffer& decoded) {
  // The flow is a reference of its own on the codec and is released before the job is submitted.
  // The engine writes straight into `decoded`, so that buffer has to outlive the job.
  IKestrixManualDecoderFlow1* flow = nullptr;
  EXPECT_EQ(fake.codec->QueryInterface(IID_IKestrixManualDecoderFlow1, reinterpret_cast<void**>(&flow)), S_OK);
  if (!flow) return nullptr;
  IKestrixJob* job = nullptr;
  EXPECT_EQ(flow->CreateJobDecode(&manual.state, manual.bitstream.data(), decoded.data, &job), S_OK);
  flow->Release();
  return job;
}

// A LUT whose size can be read `readableSizes` times, then no more.
class LutLosingItsSize final : public test::TestComObject<IKestrixPost3DLUT> {
 public:
  // Differs from the E_FAIL and E_INVALIDARG that the codec answers elsewhere in these tests, so
  // seeing it proves that the LUT's own result came through.
  static constexpr HRESULT kSizeError = E_ACCESSDENIED;
  explicit LutLosingItsSize(int readableSizes)
      : TestComObject(IID_IKestrixPost3DLUT), readableSizes_(readableSizes) {}
  HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetTitle(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetSize(uint32_t* size) override { return *size = kSize, S_OK; }
  HRESULT GetResourceGPU(void*, void*, KestrixResourceType*, void**) override { return E_NOTIMPL; }
  HRESULT GetResourceCPU(void** resource) override { return *resource = data_.data(), S_OK; }
  HRESULT GetResourceSizeBytes(uint64_t* sizeBytes) override {
    // Counts down on each call: with 0 the first call already fails, with 1 the first succeeds and
    // the second fails. The size is left unwritten on failure.
    if (readableSizes_-- <= 0) return kSizeError;
    *sizeBytes = data_.size() * sizeof(float);
    return S_OK;
  }

 private:
  static constexpr uint32_t kSize = 2;
  int readableSizes_;
  // 2 x 2 x 2 x 3 = 24 floats, 96 bytes. The round brackets matter: in braces the two values would
  // be taken as the elements.
  std::vector<float> data_ = std::vector<float>(kSize * kSize * kSize * 3, 0.5f);
};

class DecodeJobTest : public ::testing::Test {
 protected:
  // Built anew for each test and destroyed after the locals of the test body, so it outlives the
  // codec and the jobs that refer to it.
  test::TestFrame frame = test::MakeTestFrame(0x0F);
};

// Walks a table of requests straight through the worker. Each refused row is meant to break one
// rule and be valid otherwise, so that the error can be put down to that rule.
TEST_F(DecodeJobTest, CreationChecksTheRequestAndLeavesAFailedSetUntouched) {
  FakeCodec fake;
  // The table calls the worker itself and not the codec's CreateDecodeJob, so the pipeline is made
  // ready here first.
  ASSERT_EQ(fake.Impl().EnsurePipelineReady(), S_OK);
  test::TestFrame manual = test::MakeTestFrame(0x0F);
  HostBuffer decoded(manual.state.decodedSizeBytes);
  HostBuffer processed(manual.state.processedSizeBytes);
  FrameState wrongTag = manual.state;
  // Only the copy is spoiled, by one bit; the other rows go on using the good state.
  wrongTag.tag ^= 1;
  test::TestFrame plugin = test::MakeTestFrame(0x71);

  // Takes the state by reference because the buffer stores its address; a parameter by value would
  // be gone by the time the job is created. Borrowed marks the memory as the test's, which the job
  // must not free.
  auto stateOf = [](const FrameState& state) {
    return JobBuffer{const_cast<FrameState*>(&state), nullptr, sizeof(FrameState), JobBufferOwnership::Borrowed, 0, 0};
  };
  auto borrowed = [](void* p, size_t size) {
    return JobBuffer{p, nullptr, static_cast<uint32_t>(size), JobBufferOwnership::Borrowed, 0, 0};
  };
  const JobBuffer bitstream = borrowed(manual.bitstream.data(), manual.bitstream.size());
  struct Case {
    const char* name;
    uint32_t mode;
    uint8_t flags;
    JobBufferSet set;
    HRESULT expected;
  };
  std::vector<Case> cases;
  // Each set starts out empty and `fill` runs at once, so a row names only the buffers it provides
  // and everything else in it is null.
  auto add = [&](const char* name, uint32_t mode, uint8_t flags, HRESULT expected, auto fill) {
    JobBufferSet set{};
    fill(set);
    cases.push_back({name, mode, flags, set, expected});
  };
  add("no state", 1, 0x07, E_INVALIDARG, [&](JobBufferSet& s) { s.decodedCpu = borrowed(decoded.data, decoded.size); });
  add("wrong tag", 1, 0x07, E_INVALIDARG, [&](JobBufferSet& s) {
    s.frameState = stateOf(wrongTag);
    s.bitstream = bitstream;
    s.decodedCpu = borrowed(decoded.data, decoded.size);
  });
  // 0x17 is 0x07 plus bit 4, which is outside the 0x0F this frame was made with.
  add("flags not allowed", 1, 0x17, E_INVALIDARG, [&](JobBufferSet& s) {
    s.frameState = stateOf(manual.state);
    s.bitstream = bitstream;
    s.decodedCpu = borrowed(decoded.data, decoded.size);
  });
  // The flags 0x70 lie within the frame's 0x71 and both buffers are there, which leaves the null
  // pipeline object as the reason for the refusal.
  add("pipeline stages without a pipeline object", 2, 0x70, E_INVALIDARG, [&](JobBufferSet& s) {
    s.frameState = stateOf(plugin.state);
    s.decodedPipeline = borrowed(decoded.data, decoded.size);
    s.processedPipeline = borrowed(processed.data, processed.size);
  });
  add("decode without bitstream", 1, 0x07, E_INVALIDARG, [&](JobBufferSet& s) {
    s.frameState = stateOf(manual.state);
    s.decodedCpu = borrowed(decoded.data, decoded.size);
  });
  add("mode 0 with a decoded buffer", 0, 0x0F, E_INVALIDARG, [&](JobBufferSet& s) {
    s.frameState = stateOf(manual.state);
    s.bitstream = bitstream;
    s.decodedCpu = borrowed(decoded.data, decoded.size);
  });
  add("mode 0 with a LUT buffer", 0, 0x0F, E_INVALIDARG, [&](JobBufferSet& s) {
    s.frameState = stateOf(manual.state);
    s.bitstream = bitstream;
    s.post3DLutCpu = borrowed(decoded.data, 64);
  });
  add("mode 1 decode without decoded buffer", 1, 0x07, E_INVALIDARG, [&](JobBufferSet& s) {
    s.frameState = stateOf(manual.state);
    s.bitstream = bitstream;
  });
  add("mode 1 process without processed buffer", 1, 0x08, E_INVALIDARG, [&](JobBufferSet& s) {
    s.frameState = stateOf(manual.state);
    s.decodedCpu = borrowed(decoded.data, decoded.size);
  });
  // Moves a page-aligned address by 16 bytes and shortens the size by as much, so the range still
  // ends within the allocation and only the alignment is wrong.
  add("misaligned decoded buffer", 1, 0x07, E_INVALIDARG, [&](JobBufferSet& s) {
    s.frameState = stateOf(manual.state);
    s.bitstream = bitstream;
    s.decodedCpu = borrowed(static_cast<char*>(decoded.data) + 16, decoded.size - 16);
  });
  add("misaligned processed buffer", 1, 0x08, E_INVALIDARG, [&](JobBufferSet& s) {
    s.frameState = stateOf(manual.state);
    s.decodedCpu = borrowed(decoded.data, decoded.size);
    s.processedCpu = borrowed(static_cast<char*>(processed.data) + 8, processed.size - 8);
  });
  // The plug-in frame does allow flag 0x01, so it is the mode that turns the request down and not
  // the check of the flags.
  add("mode 2 with CPU stages", 2, 0x01, E_INVALIDARG, [&](JobBufferSet& s) {
    s.frameState = stateOf(plugin.state);
    s.bitstream = bitstream;
    s.decodedPipeline = borrowed(decoded.data, decoded.size);
    s.processedPipeline = borrowed(processed.data, processed.size);
  });
  add("mode 1 decode", 1, 0x07, S_OK, [&](JobBufferSet& s) {
    s.frameState = stateOf(manual.state);
    s.bitstream = bitstream;
    s.decodedCpu = borrowed(decoded.data, decoded.size);
  });
  add("mode 1 process", 1, 0x08, S_OK, [&](JobBufferSet& s) {
    s.frameState = stateOf(manual.state);
    s.decodedCpu = borrowed(decoded.data, decoded.size);
    s.processedCpu = borrowed(processed.data, processed.size);
  });
  // Creation lets an unknown mode pass; the error comes from Submit, which the loop checks for
  // this row alone.
  add("unknown mode", 7, 0x01, S_OK, [&](JobBufferSet& s) {
    s.frameState = stateOf(manual.state);
    s.bitstream = bitstream;
  });

  for (Case& c : cases) {
    // Ownership hangs on this comparison. After a failure the caller still owns the buffers, so
    // not a byte of the set may change; after a success the set is all zeroes, so the caller
    // cannot release what the job now owns.
    const JobBufferSet before = c.set;
    IKestrixJob* job = nullptr;
    EXPECT_EQ(fake.Impl().Worker().CreateDecodeProcessJob(&job, nullptr, c.flags, c.mode, fake.callback, nullptr,
                                                          &c.set),
              c.expected)
        << c.name;
    if (FAILED(c.expected)) {
      EXPECT_EQ(std::memcmp(&before, &c.set, sizeof before), 0) << c.name;
      EXPECT_EQ(job, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(job, nullptr) << c.name;
    JobBufferSet empty{};
    EXPECT_EQ(std::memcmp(&empty, &c.set, sizeof empty), 0) << c.name << ": the set moved into the job";
    if (c.mode == 7) {
      EXPECT_EQ(job->Submit(), E_UNEXPECTED);
    }
    job->Release();
  }
  IKestrixJob* job = nullptr;
  JobBufferSet set{};
  // The set is empty and would give E_INVALIDARG for its missing state, so E_POINTER shows that
  // the null output pointer is checked first.
  EXPECT_EQ(fake.Impl().Worker().CreateDecodeProcessJob(nullptr, nullptr, 0x07, 1, nullptr, nullptr, &set), E_POINTER);
  EXPECT_EQ(job, nullptr);
  // Host buffers are never touched by creation.
  EXPECT_EQ(static_cast<unsigned char*>(decoded.data)[0], 0x5A);
}

TEST_F(DecodeJobTest, AFrameJobCompletesOnceWithAnImageOfTheState) {
  FakeCodec fake;
  IKestrixJob* job = FrameJob(fake, frame);
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(job->Submit(), S_OK);
  // A job can be submitted once. From then on neither a second Submit nor an Abort has any effect
  // on it, and the single event counted below confirms that.
  EXPECT_EQ(job->Submit(), E_FAIL);
  EXPECT_EQ(job->Abort(), E_FAIL);
  ASSERT_TRUE(fake.callback->WaitForEvents(1));
  job->Release();
  ASSERT_EQ(fake.codec->FlushJobs(), S_OK);
  const auto events = fake.callback->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, RecordingCallback::Kind::Process);
  EXPECT_EQ(events[0].result, S_OK);
  auto images = fake.callback->TakeImages();
  ASSERT_EQ(images.size(), 1u);
  uint32_t width = 0, height = 0;
  uint64_t size = 0;
  void* resource = nullptr;
  KestrixResourceType type{};
  images[0]->GetWidth(&width);
  images[0]->GetHeight(&height);
  images[0]->GetResourceSizeBytes(&size);
  images[0]->GetResource(&resource);
  images[0]->GetResourceType(&type);
  EXPECT_EQ(width, frame.state.processedWidth);
  EXPECT_EQ(height, frame.state.processedHeight);
  EXPECT_EQ(size, frame.state.processedSizeBytes);
  EXPECT_NE(resource, nullptr);
  EXPECT_EQ(type, kestrixResourceTypeBufferCPU);
  // The image leads back to the very codec that made it, and the query adds a reference that has
  // to be released.
  IKestrix* owner = nullptr;
  EXPECT_EQ(images[0]->QueryInterface(IID_IKestrix, reinterpret_cast<void**>(&owner)), S_OK);
  EXPECT_EQ(owner, fake.codec);
  owner->Release();

  // The image's buffer is the next job's, without a new allocation.
  EXPECT_EQ(BuiltInManager(fake).InUseCount(), 1u);
  images[0]->Release();
  EXPECT_EQ(BuiltInManager(fake).InUseCount(), 0u);
  // With the image gone its buffer is free, and a request of the same size gets the same address
  // again. `resource` is only compared from here on, never read.
  IKestrixJob* next = FrameJob(fake, frame);
  ASSERT_EQ(next->Submit(), S_OK);
  ASSERT_TRUE(fake.callback->WaitForEvents(2));
  next->Release();
  images = fake.callback->TakeImages();
  ASSERT_EQ(images.size(), 1u);
  void* reused = nullptr;
  images[0]->GetResource(&reused);
  EXPECT_EQ(reused, resource);
  images[0]->Release();
}

TEST_F(DecodeJobTest, JobsCompleteInSubmissionOrderWhateverOrderTheirPartsFinish) {
  FakeCodec fake(Completion::Held);
  std::vector<IKestrixJob*> jobs;
  for (int i = 0; i < 3; ++i) {
    jobs.push_back(FrameJob(fake, frame));
    ASSERT_EQ(jobs.back()->Submit(), S_OK);
  }
  // All three parts are with the engine and none has reported, so the order of completion is now
  // entirely up to the test.
  ASSERT_EQ(fake.scheduler->HeldCount(), 3u);
  fake.scheduler->Finish(2);  // C first
  fake.scheduler->Finish(1);  // then B
  // Jobs 2 and 1 are done but must wait behind job 0, so this short wait has to run out without an
  // event. Finishing job 0 then releases all three.
  EXPECT_FALSE(fake.callback->WaitForEvents(1, 100));
  fake.scheduler->Finish(0);  // A last
  ASSERT_TRUE(fake.callback->WaitForEvents(3));
  const auto events = fake.callback->Events();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(events[i].job, jobs[i]);
  for (IKestrixJob* job : jobs) job->Release();
  for (IKestrixProcessedImage* image : fake.callback->TakeImages()) image->Release();
}

TEST_F(DecodeJobTest, AFailedPartCompletesWithoutAnImageAndGivesEveryBufferBack) {
  FakeCodec fake(Completion::Held);
  IKestrixJob* job = FrameJob(fake, frame);
  ASSERT_EQ(job->Submit(), S_OK);
  // A submitted frame job holds two buffers. On success one of them stays in use with the image;
  // here there is no image, so the count must drop to zero.
  EXPECT_EQ(BuiltInManager(fake).InUseCount(), 2u);
  fake.scheduler->Finish(0, false);
  ASSERT_TRUE(fake.callback->WaitForEvents(1));
  const auto events = fake.callback->Events();
  EXPECT_EQ(events[0].kind, RecordingCallback::Kind::Process);
  EXPECT_EQ(events[0].result, E_FAIL);
  EXPECT_FALSE(events[0].withImage);
  job->Release();
  EXPECT_EQ(BuiltInManager(fake).InUseCount(), 0u);
}

TEST_F(DecodeJobTest, RefusedAndAbortedJobsNeverCallBack) {
  FakeCodec fake;
  // The engine turns the job down during Submit, so the host learns of it from the return value
  // alone and gets no callback.
  fake.scheduler->SetRefusing(true);
  IKestrixJob* refused = FrameJob(fake, frame);
  EXPECT_EQ(refused->Submit(), E_FAIL);
  fake.scheduler->SetRefusing(false);
  // Its dispatch gave its buffers back, the state included: it is spent.
  EXPECT_EQ(refused->Submit(), E_FAIL);
  EXPECT_EQ(refused->Abort(), E_FAIL);
  refused->Release();

  IKestrixJob* aborted = FrameJob(fake, frame);
  EXPECT_EQ(aborted->Abort(), S_OK);
  EXPECT_EQ(aborted->Abort(), E_FAIL);
  EXPECT_EQ(aborted->Submit(), E_FAIL);
  aborted->Release();
  EXPECT_EQ(fake.codec->FlushJobs(), S_OK);
  EXPECT_TRUE(fake.callback->Events().empty());
  // Neither job counts as submitted: the engine refused the first and never saw the second.
  EXPECT_EQ(fake.scheduler->SubmittedCount(), 0u);
  EXPECT_EQ(BuiltInManager(fake).InUseCount(), 0u);
}

TEST_F(DecodeJobTest, ADecodeOnlyJobCallsDecodeComplete) {
  FakeCodec fake;
  test::TestFrame manual = test::MakeTestFrame(0x0F);
  HostBuffer decoded(manual.state.decodedSizeBytes);
  IKestrixManualDecoderFlow1* flow = nullptr;
  ASSERT_EQ(fake.codec->QueryInterface(IID_IKestrixManualDecoderFlow1, reinterpret_cast<void**>(&flow)), S_OK);
  void* seenDecoded = nullptr;
  const FrameHeader* seenHeader = nullptr;
  // The work runs inline within Submit, so these captured locals are written on the test's own
  // thread.
  fake.scheduler->SetWork([&](const FakeDecodeScheduler::Submission& s) {
    seenDecoded = s.descriptor->buffers.decodedCpu.pointer;
    seenHeader = s.descriptor->frameHeader;
  });
  IKestrixJob* job = nullptr;
  ASSERT_EQ(flow->CreateJobDecode(&manual.state, manual.bitstream.data(), decoded.data, &job), S_OK);
  ASSERT_EQ(job->Submit(), S_OK);
  ASSERT_TRUE(fake.callback->WaitForEvents(1));
  EXPECT_EQ(fake.callback->Events()[0].kind, RecordingCallback::Kind::Decode);
  EXPECT_EQ(fake.callback->Events()[0].result, S_OK);
  const auto submitted = fake.scheduler->Submitted();
  ASSERT_EQ(submitted.size(), 1u);
  // The flow itself picks the three decode stages, 0x07, which is why the event is a Decode and
  // brings no processed image.
  EXPECT_EQ(submitted[0].jobFlags, 0x07);
  EXPECT_EQ(seenDecoded, decoded.data);
  // The engine reads the job's own copy of the state, not the host's.
  EXPECT_NE(seenHeader, &manual.state.header);
  job->Release();
  flow->Release();
}

// A host whose completion callback throws neither ends the process nor
// stops the completions of the jobs behind.
TEST_F(DecodeJobTest, AThrowingCompletionCallbackIsSwallowedAndLaterJobsComplete) {
  FakeCodec fake;
  test::TestFrame manual = test::MakeTestFrame(0x0F);
  HostBuffer decoded(manual.state.decodedSizeBytes);
  // fetch_sub returns the value before the subtraction: 2 and 1 throw, 0 does not, and the counter
  // ends at -1. The first two callbacks therefore throw, one for a process job and one for a
  // decode job, which covers both kinds.
  std::atomic<int> throws{2};
  fake.callback->OnJobDone([&](IKestrixJob*, HRESULT, IKestrixProcessedImage*) {
    if (throws.fetch_sub(1) > 0) throw std::runtime_error("host callback");
  });
  IKestrixJob* process = FrameJob(fake, frame);
  IKestrixJob* decode = ManualDecodeJob(fake, manual, decoded);
  ASSERT_NE(decode, nullptr);
  IKestrixJob* after = FrameJob(fake, frame);
  for (IKestrixJob* job : {process, decode, after}) ASSERT_EQ(job->Submit(), S_OK);
  // The hook throws before the first two are recorded.
  ASSERT_TRUE(fake.callback->WaitForEvents(1));
  for (IKestrixJob* job : {process, decode, after}) job->Release();
  ASSERT_EQ(fake.codec->FlushJobs(), S_OK);
  const auto events = fake.callback->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].job, after);
  EXPECT_EQ(events[0].result, S_OK);
  EXPECT_LE(throws.load(), 0);
  // Images have to be collected before the codec goes, as each one holds a buffer and a reference.
  for (IKestrixProcessedImage* image : fake.callback->TakeImages()) image->Release();
}

// The LUT's own error, not a refusal by the engine for a LUT left out.
TEST_F(DecodeJobTest, ALutWhoseSizeCannotBeReadAnswersItsOwnError) {
  // The size is read once when the job is created and again when it is submitted. One permitted
  // read therefore moves the failure from the first step to the second.
  struct Case {
    const char* name;
    int readableSizes;
    HRESULT created;
    HRESULT submitted;
  } cases[] = {{"at creation", 0, LutLosingItsSize::kSizeError, S_OK},
               {"at submission", 1, S_OK, LutLosingItsSize::kSizeError}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCodec fake;
    auto* lut = new LutLosingItsSize(c.readableSizes);
    JobBufferSet set = test::FrameJobBuffers(frame);
    IKestrixJob* job = nullptr;
    ASSERT_EQ(fake.Impl().CreateDecodeJob(&job, nullptr, frame.state.allowedJobFlags, 0, lut, &set), c.created);
    if (job) {
      EXPECT_EQ(job->Submit(), c.submitted);
      job->Release();
    } else {
      // A failed creation must not keep the LUT: the one reference left is the test's own.
      EXPECT_EQ(lut->References(), 1u);
    }
    ASSERT_EQ(fake.codec->FlushJobs(), S_OK);
    EXPECT_TRUE(fake.callback->Events().empty());
    EXPECT_EQ(fake.scheduler->SubmittedCount(), 0u);
    EXPECT_EQ(BuiltInManager(fake).InUseCount(), 0u);
    // The same holds after a failed submission, once the job has been released.
    EXPECT_EQ(lut->References(), 1u);
    lut->Release();
  }
}

// The colour key is not looked at when the job is created, only when it is submitted. There a
// value missing from a table and an exception from the builder both have to come out as
// E_INVALIDARG.
TEST_F(DecodeJobTest, AKeyTheColourScienceCannotBuildRefusesTheSubmission) {
  FakeCodec fake;
  test::TestFrame manual = test::MakeTestFrame(0x0F);
  HostBuffer decoded(manual.state.decodedSizeBytes);
  IKestrixManualDecoderFlow1* flow = nullptr;
  ASSERT_EQ(fake.codec->QueryInterface(IID_IKestrixManualDecoderFlow1, reinterpret_cast<void**>(&flow)), S_OK);
  const ColourSetupKey valid = manual.state.colourSetupKey;
  struct Case {
    const char* name;
    void (*change)(ColourSetupKey&);
  };
  const Case cases[] = {
      {"gamut outside the table", [](ColourSetupKey& key) { key.gamut = 200; }},  // the builder throws
      {"gamut the builder throws for", [](ColourSetupKey& key) { key.gamut = 14; }},
      {"an ISO the camera does not know", [](ColourSetupKey& key) { key.iso = 7; }},
      {"an analog gain the camera does not know", [](ColourSetupKey& key) { key.analogGain = 123.0f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from the good key again, so that only one field is wrong at a time.
    manual.state.colourSetupKey = valid;
    c.change(manual.state.colourSetupKey);
    IKestrixJob* job = nullptr;
    ASSERT_EQ(flow->CreateJobDecode(&manual.state, manual.bitstream.data(), decoded.data, &job), S_OK);
    EXPECT_EQ(job->Submit(), E_INVALIDARG);
    job->Release();
  }
  flow->Release();
  EXPECT_EQ(fake.codec->FlushJobs(), S_OK);
  EXPECT_TRUE(fake.callback->Events().empty());
}

// Out of memory on the submitting thread from the moment the engine took the
// job on: a job Submit accepts completes once, whatever its queue would have
// had to allocate (the completion queue passes several of its blocks here).
TEST_F(DecodeJobTest, JobsAcceptedWhileNothingCanBeAllocatedEachCompleteOnce) {
  constexpr size_t kJobs = 200;
  FakeCodec fake;
  size_t armed = 0;  // the work runs inline, on the submitting thread
  // Failing is switched on inside the engine's work, when the job has already been taken on.
  // Whatever Submit does after that on this thread must manage without a plain operator new.
  fake.scheduler->SetWork([&](const FakeDecodeScheduler::Submission&) {
    test::FailAllocationsOnThisThread(true);
    ++armed;
  });
  std::vector<IKestrixJob*> jobs;
  for (size_t i = 0; i < kJobs; ++i) {
    IKestrixJob* job = FrameJob(fake, frame);
    ASSERT_NE(job, nullptr);
    HRESULT hr = E_FAIL;
    bool threw = false;
    // An escaping bad_alloc is caught and noted, so that allocation is switched back on before
    // anything else happens.
    try {
      hr = job->Submit();
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    // Must come before push_back and the assertions, which allocate themselves.
    test::FailAllocationsOnThisThread(false);
    jobs.push_back(job);
    ASSERT_FALSE(threw) << "job " << i;
    EXPECT_EQ(hr, S_OK) << "job " << i;
  }
  // Shows that the work ran for every job, so each Submit really did finish with allocation
  // failing.
  EXPECT_EQ(armed, kJobs);
  ASSERT_TRUE(fake.callback->WaitForEvents(kJobs));
  for (IKestrixJob* job : jobs) job->Release();
  ASSERT_EQ(fake.codec->FlushJobs(), S_OK);
  const auto events = fake.callback->Events();
  ASSERT_EQ(events.size(), kJobs);
  for (size_t i = 0; i < kJobs; ++i) {
    EXPECT_EQ(events[i].job, jobs[i]);
    EXPECT_EQ(events[i].result, S_OK);
  }
  for (IKestrixProcessedImage* image : fake.callback->TakeImages()) image->Release();
  EXPECT_EQ(BuiltInManager(fake).InUseCount(), 0u);
}

TEST_F(DecodeJobTest, StoppingFailsEveryUnfinishedJobOnceAfterItsBuffersWentBack) {
  FakeCodec fake(Completion::Held);
  ResourceManager& manager = BuiltInManager(fake);
  // A reference of the test's own, so that the counts can still be read after the worker has
  // stopped.
  manager.AddRef();
  std::vector<IKestrixJob*> jobs;
  for (int i = 0; i < 3; ++i) {
    jobs.push_back(FrameJob(fake, frame));
    ASSERT_EQ(jobs.back()->Submit(), S_OK);
  }
  // Two buffers for each of the three held jobs.
  EXPECT_EQ(manager.InUseCount(), 6u);
  // The engine goes away with parts that never report.
  fake.Impl().Worker().Stop();
  // Read without waiting: Stop has to deliver the failures before it returns.
  const auto events = fake.callback->Events();
  ASSERT_EQ(events.size(), 3u);
  for (const auto& event : events) {
    EXPECT_EQ(event.result, E_FAIL);
    EXPECT_FALSE(event.withImage);
  }
  EXPECT_EQ(manager.InUseCount(), 0u);
  manager.Release();
  // The host may let go of its jobs after the stop, so they must not need the worker any more by
  // then.
  for (IKestrixJob* job : jobs) job->Release();
}

}  // namespace
}  // namespace kestrix
