// The soak: one codec, several host threads opening and closing clips and
// submitting read, decode-and-process and trim jobs on them, some aborted,
// some on damaged frames, clips and frames let go while their jobs run.
// Every job submitted and not aborted completes exactly once, a refused one
// never, an aborted read or trim at most once (its completion may already be
// under way when the abort comes), and memory stays bounded.
//
// Bounded in time: KX_SOAK_SECONDS (default 6) and KX_SOAK_JOBS (default
// 3000), whichever is reached first; set both higher for a long run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host_path.h"
#include "jobs/decode_geometry.h"
#include "support/temp_directory.h"

namespace kestrix::reliability {
namespace {

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

double EnvironmentNumber(const char* name, double fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtod(text, nullptr) : fallback;
}

uint64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

struct SoakClip {
  std::string path;
  uint64_t frames;
  SceneClipDamage damage;
};

// A submitted job and what its completion must show.
struct InFlight {
  ComRef<IKestrixJob> job;
  JobRecord* record;
  bool damaged;
  uint32_t width = 0, height = 0, bytesPerPixel = 0;  // decode and process
  std::string output;                                // trim
  uint64_t frames = 0;
  bool aborted = false;
  bool abandonedRead = false;  // a read aborted after (or before) its submission
  bool abortedFirst = false;   // before: no callback at all
};

struct Tally {
  std::atomic<uint64_t> opened{0}, submitted{0}, abortedBeforeSubmit{0}, refused{0}, failedOnDamage{0};
  std::atomic<uint64_t> readRefused{0};
  std::atomic<uint64_t> trims{0}, trimsAborted{0}, trimsFailed{0}, trimsOpened{0};
  std::atomic<uint64_t> reads{0}, readsAborted{0};
};

// Waits for the trim, checks its completion, progress and (now and then)
// the clip it wrote, and retires it.
void SettleTrim(InProcessHost& host, InFlight& job, Tally& tally, bool openOutput) {
  JobLedger& ledger = *host.ledger.Get();
  if (job.aborted) {
    // No callback after the abort; one may have come just before it.
    const int completions = ledger.Retire(std::move(job.job), job.record);
    EXPECT_GE(completions, 0) << "the library never let go of an aborted trim";
    EXPECT_LE(completions, 1) << "an aborted trim completed more than once";
  } else {
    ASSERT_TRUE(ledger.Wait(*job.record)) << "a trim never completed";
    const JobRecord& r = *job.record;
    EXPECT_FALSE(r.progressWentBack) << "trim progress went back or left [0, 1]";
    if (FAILED(r.result)) {
      EXPECT_TRUE(job.damaged) << "a trim of intact frames failed: " << std::hex << r.result;
      ++tally.trimsFailed;
    } else {
      EXPECT_GT(r.progressReports.load(), 0);
    }
    const bool succeeded = SUCCEEDED(r.result);
    EXPECT_EQ(ledger.Retire(std::move(job.job), job.record), 1) << "a trim completed more than once";
    if (succeeded && openOutput) {
      HRESULT opened = E_FAIL;
      ComRef<IKestrixClip> clip = host.Open(job.output, &opened);
      EXPECT_EQ(opened, S_OK) << "a trimmed clip does not open";
      uint64_t frames = 0;
      if (clip) {
        EXPECT_EQ(clip->GetFrameCount(&frames), S_OK);
      }
      EXPECT_EQ(frames, job.frames);
      ++tally.trimsOpened;
    }
  }
  std::error_code ignored;
  std::filesystem::remove(job.output, ignored);
}

// Waits for the job, checks its completion and image, and retires it.
void Settle(JobLedger& ledger, InFlight& job, Tally& tally) {
  ASSERT_TRUE(ledger.Wait(*job.record)) << "a decode-and-process job never completed";
  const JobRecord& r = *job.record;
  if (FAILED(r.result)) {
    EXPECT_TRUE(job.damaged) << "a job on an intact frame failed: " << std::hex << r.result;
    ++tally.failedOnDamage;
  } else if (!r.image) {
    ADD_FAILURE() << "a job succeeded without an image";
  } else {
    uint32_t width = 0, height = 0;
    uint64_t bytes = 0;
    void* pixels = nullptr;
    EXPECT_EQ(r.image->GetWidth(&width), S_OK);
    EXPECT_EQ(r.image->GetHeight(&height), S_OK);
    EXPECT_EQ(r.image->GetResourceSizeBytes(&bytes), S_OK);
    EXPECT_EQ(r.image->GetResource(&pixels), S_OK);
    EXPECT_EQ(width, job.width);
    EXPECT_EQ(height, job.height);
    EXPECT_GE(bytes, uint64_t{width} * height * job.bytesPerPixel);
    EXPECT_NE(pixels, nullptr);
  }
  EXPECT_EQ(ledger.Retire(std::move(job.job), job.record), 1) << "a job completed more than once";
}

class Soak {
 public:
  Soak(InProcessHost& host, std::vector<SoakClip> clips, std::string folder, Clock::time_point deadline,
       uint64_t jobBudget)
      : host_(host), clips_(std::move(clips)), folder_(std::move(folder)), deadline_(deadline), jobBudget_(jobBudget) {}

  void HostThread(unsigned seed) {
    std::mt19937 random(seed);
    constexpr KestrixResolutionScale kScales[] = {kestrixResolutionScaleFull, kestrixResolutionScaleHalf,
                                                  kestrixResolutionScaleQuarter, kestrixResolutionScaleEighth,
                                                  kestrixResolutionScaleHalfUpsideDown};
    constexpr KestrixResourceFormat kFormats[] = {kestrixResourceFormatRGBAU8, kestrixResourceFormatBGRAU8,
                                                  kestrixResourceFormatRGBU16, kestrixResourceFormatRGBF32,
                                                  kestrixResourceFormatRGBF32Planar};
    std::deque<InFlight> inFlight;
    uint64_t trims = 0;
    while (!Done()) {
      const SoakClip& file = clips_[random() % clips_.size()];
      HRESULT opened = E_FAIL;
      ComRef<IKestrixClip> clip = host_.Open(file.path, &opened);
      ASSERT_EQ(opened, S_OK);
      ++tally.opened;
      const int jobsOnClip = 1 + static_cast<int>(random() % 12);
      for (int j = 0; j < jobsOnClip && !Done(); ++j) {
        if (random() % 6 == 0) {
          const uint64_t first = random() % file.frames;
          const uint64_t count = 1 + random() % std::min<uint64_t>(3, file.frames - first);
          // A clip whose first frame has no header has no picture size, and
          // such a clip is not trimmed.
          InFlight trim{{}, nullptr, file.damage.headerless.count(0) != 0};
          for (uint64_t f = first; f < first + count; ++f) {
            trim.damaged = trim.damaged || file.damage.headerless.count(f) || file.damage.garbled.count(f);
          }
          trim.output = folder_ + "/trim-" + std::to_string(seed) + "-" + std::to_string(trims++) + ".ktrx";
          trim.frames = count;
          HRESULT result = E_FAIL;
          trim.job = CreateTrimJob(clip.Get(), trim.output, first, count, &result);
          ASSERT_EQ(result, S_OK) << "a trim was refused";
          trim.record = Submit(host_, trim.job.Get(), JobRecord::Kind::Trim, &result);
          EXPECT_EQ(result, S_OK) << "a trim submission was refused";
          ++tally.trims;
          if (random() % 4 == 0) {
            EXPECT_EQ(trim.job->Abort(), S_OK);
            EXPECT_EQ(trim.job->Abort(), E_FAIL);
            trim.aborted = true;
            ++tally.trimsAborted;
          }
          inFlight.push_back(std::move(trim));
          continue;
        }
        const uint64_t index = random() % file.frames;
        if (random() % 8 == 0) {
          // A read the host changes its mind about: aborted at once after
          // its submission (or before it, which still lets it be submitted).
          HRESULT result = E_FAIL;
          IKestrixJob* created = nullptr;
          ASSERT_EQ(clip->CreateJobReadFrame(index, &created), S_OK);
          InFlight read{ComRef<IKestrixJob>::Adopt(created), nullptr, false};
          read.abandonedRead = true;
          const bool first = random() % 4 == 0;
          if (first) {
            EXPECT_EQ(read.job->Abort(), S_OK);
            read.abortedFirst = true;
          }
          read.record = Submit(host_, read.job.Get(), JobRecord::Kind::Read, &result);
          EXPECT_EQ(result, S_OK) << "an aborted read could not be submitted";
          read.aborted = first || read.job->Abort() == S_OK;
          ++tally.readsAborted;
          inFlight.push_back(std::move(read));
          continue;
        }
        ++tally.reads;
        const bool headerless = file.damage.headerless.count(index) != 0;
        const bool damaged = headerless || file.damage.garbled.count(index) != 0;
        HRESULT result = E_FAIL;
        ComRef<IKestrixFrame> frame = ReadFrame(host_, clip.Get(), index, &result);
        if (!frame) {
          EXPECT_TRUE(damaged) << "an intact frame could not be read";
          ++tally.readRefused;
          continue;
        }
        const KestrixResolutionScale scale = kScales[random() % std::size(kScales)];
        const KestrixResourceFormat format = kFormats[random() % std::size(kFormats)];
        ComRef<IKestrixJob> job = CreateDecodeJob(frame.Get(), scale, format, &result);
        if (!job) {
          EXPECT_TRUE(headerless) << "a decode-and-process job was refused: " << std::hex << result;
          ++tally.refused;
          continue;
        }
        InFlight expected{{}, nullptr, damaged};
        expected.bytesPerPixel = OutputBytesPerPixel(format);
        IKestrixFrameEx* ex = nullptr;
        if (SUCCEEDED(frame->QueryInterface(IID_IKestrixFrameEx, reinterpret_cast<void**>(&ex)))) {
          ex->GetProcessedImageResolution(&expected.width, &expected.height);
          ex->Release();
        }
        // The host lets go of its frame at once: the job keeps what it needs.
        frame = {};
        if (random() % 8 == 0) {
          // Aborted before it was submitted: it must never run or complete.
          EXPECT_EQ(job->Abort(), S_OK);
          JobRecord* record = Submit(host_, job.Get(), JobRecord::Kind::DecodeAndProcess, &result);
          EXPECT_EQ(result, E_FAIL);
          EXPECT_EQ(host_.ledger->Retire(std::move(job), record), 0) << "an aborted job completed";
          ++tally.abortedBeforeSubmit;
          continue;
        }
        expected.record = Submit(host_, job.Get(), JobRecord::Kind::DecodeAndProcess, &result);
        EXPECT_EQ(result, S_OK) << "a submission was refused";
        ++tally.submitted;
        // A submitted job can no longer be aborted.
        if (random() % 4 == 0) {
          EXPECT_EQ(job->Abort(), E_FAIL);
        }
        expected.job = std::move(job);
        inFlight.push_back(std::move(expected));
        while (inFlight.size() > 6) {
          Settle(inFlight.front(), random);
          inFlight.pop_front();
        }
      }
      // Often the clip goes while its jobs still run.
      clip = {};
      if (random() % 3 == 0) {
        for (InFlight& job : inFlight) Settle(job, random);
        inFlight.clear();
      }
    }
    for (InFlight& job : inFlight) Settle(job, random);
  }

  void Settle(InFlight& job, std::mt19937& random) {
    if (job.abandonedRead) {
      const int completions = host_.ledger->Retire(std::move(job.job), job.record);
      EXPECT_GE(completions, 0) << "the library never let go of an aborted read";
      EXPECT_LE(completions, 1) << "an aborted read completed more than once";
      if (job.abortedFirst) {
        EXPECT_EQ(completions, 0) << "a read aborted before its submission called back";
      } else if (!job.aborted) {
        EXPECT_EQ(completions, 1) << "a read that could not be aborted did not complete once";
      }
    } else if (job.output.empty()) {
      reliability::Settle(*host_.ledger.Get(), job, tally);
    } else {
      SettleTrim(host_, job, tally, random() % 4 == 0);
    }
  }

  bool Done() const { return Clock::now() >= deadline_ || tally.submitted.load() >= jobBudget_; }

  Tally tally;

 private:
  InProcessHost& host_;
  const std::vector<SoakClip> clips_;
  const std::string folder_;
  const Clock::time_point deadline_;
  const uint64_t jobBudget_;
};

TEST(SoakConcurrency, ManyClipsAndJobsFromSeveralHostThreads) {
  const double seconds = EnvironmentNumber("KX_SOAK_SECONDS", 6);
  const auto jobBudget = static_cast<uint64_t>(EnvironmentNumber("KX_SOAK_JOBS", 3000));
  constexpr unsigned kHostThreads = 4;

  test::TempDirectory dir;
  std::vector<SoakClip> clips = {
      {dir.File("intact.ktrx"), 6, {}},
      {dir.File("garbled.ktrx"), 6, {.garbled = {1, 4}}},
      {dir.File("headerless.ktrx"), 5, {.garbled = {3}, .headerless = {0, 2}}},
  };
  for (const SoakClip& clip : clips) {
    test::SyntheticClip synthetic;
    synthetic.FrameCount(clip.frames);
    WriteSceneClip(clip.path, synthetic, clip.damage);
  }

  InProcessHost host;
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  Soak soak(host, clips, dir.path().string(), deadline, jobBudget);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kHostThreads; ++t) threads.emplace_back([&soak, t] { soak.HostThread(1000 + t); });

  // The resident size once the codec's buffers and caches are warm, against
  // the largest it reaches afterwards.
  uint64_t warm = 0, peak = 0;
  while (!soak.Done()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint64_t now = ResidentBytes();
    if (warm == 0 && (Clock::now() - start > (deadline - start) / 4 || soak.tally.submitted > jobBudget / 4)) {
      warm = now;
    }
    if (warm != 0) peak = std::max(peak, now);
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(host.codec->FlushJobs(), S_OK);

  const Tally& tally = soak.tally;
  auto n = [](const std::atomic<uint64_t>& value) { return static_cast<unsigned long long>(value.load()); };
  std::printf("soak: %.1f s, %llu clips opened; reads: %llu waited for (%llu failed), %llu aborted; "
              "decode and process: %llu submitted (%llu failed on damaged frames), %llu aborted before submission, "
              "%llu refused; trims: %llu submitted, %llu aborted, %llu failed, %llu outputs opened; "
              "resident %.1f MB warm, %.1f MB peak\n",
              std::chrono::duration<double>(Clock::now() - start).count(), n(tally.opened), n(tally.reads),
              n(tally.readRefused), n(tally.readsAborted), n(tally.submitted), n(tally.failedOnDamage),
              n(tally.abortedBeforeSubmit), n(tally.refused), n(tally.trims), n(tally.trimsAborted),
              n(tally.trimsFailed), n(tally.trimsOpened), warm / 1e6, peak / 1e6);
  EXPECT_GT(tally.submitted.load(), 50u);
  EXPECT_GT(tally.abortedBeforeSubmit.load(), 0u);
  EXPECT_GT(tally.trims.load(), tally.trimsAborted.load());
  EXPECT_GT(tally.readsAborted.load(), 0u);
  EXPECT_GT(tally.failedOnDamage.load() + tally.refused.load() + tally.readRefused.load(), 0u);

  // Exactly once was checked job by job as each was retired; none is left
  // over and no completion came for a job the host did not submit.
  EXPECT_EQ(host.ledger->Outstanding(), 0u);
  EXPECT_EQ(host.ledger->StrayCompletions(), 0u);
  EXPECT_EQ(host.ledger->Miscounted(), 0u);
  if (!kSanitized && warm != 0) {
    EXPECT_LT(peak, warm + (uint64_t{96} << 20)) << "memory kept growing";
  }
}

}  // namespace
}  // namespace kestrix::reliability
