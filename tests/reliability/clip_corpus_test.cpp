// The reader tests' clips, damaged byte by byte, through the whole host
// path: open, read every frame, decode and process each one. Every damage
// ends in a clean failure or a picture; every job that is submitted
// completes exactly once; nothing crashes, leaks or reads out of bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host_path.h"
#include "support/atom_builder.h"
#include "support/atom_walker.h"
#include "support/reader_corpus.h"
#include "support/temp_directory.h"

namespace kestrix::reliability {
namespace {

// Frames read of a damaged clip at most (its frame count may be damaged too).
constexpr uint64_t kMaxFrames = 12;

bool CleanFailure(HRESULT result) {
  return result == E_FAIL || result == E_INVALIDARG || result == E_UNEXPECTED || result == E_OUTOFMEMORY;
}

struct PathCounts {
  uint64_t clips = 0, refusedOpens = 0, frames = 0, refusedReads = 0, refusedJobs = 0, pictures = 0,
           failedJobs = 0;
};

// Open, read every frame, decode and process it into RGBAU8 at half scale
// (full scale for every third frame); the jobs of a clip run together.
void RunHostPath(InProcessHost& host, const std::string& path, PathCounts& counts) {
  ++counts.clips;
  HRESULT result = E_FAIL;
  ComRef<IKestrixClip> clip = host.Open(path, &result);
  if (!clip) {
    EXPECT_TRUE(CleanFailure(result)) << std::hex << result;
    ++counts.refusedOpens;
    return;
  }
  uint64_t frames = 0;
  uint32_t width = 0;
  clip->GetWidth(&width);
  if (FAILED(clip->GetFrameCount(&frames))) return;
  std::vector<std::pair<ComRef<IKestrixJob>, JobRecord*>> submitted;
  for (uint64_t index = 0; index < std::min(frames, kMaxFrames); ++index) {
    ++counts.frames;
    ComRef<IKestrixFrame> frame = ReadFrame(host, clip.Get(), index, &result);
    if (!frame) {
      EXPECT_TRUE(CleanFailure(result)) << std::hex << result;
      ++counts.refusedReads;
      continue;
    }
    const KestrixResolutionScale scale = index % 3 == 0 ? kestrixResolutionScaleFull : kestrixResolutionScaleHalf;
    ComRef<IKestrixJob> job = CreateDecodeJob(frame.Get(), scale, kestrixResourceFormatRGBAU8, &result);
    if (!job) {
      EXPECT_TRUE(CleanFailure(result)) << std::hex << result;
      ++counts.refusedJobs;
      continue;
    }
    JobRecord* record = Submit(host, job.Get(), JobRecord::Kind::DecodeAndProcess, &result);
    if (FAILED(result)) {
      EXPECT_TRUE(CleanFailure(result)) << std::hex << result;
      ++counts.refusedJobs;
      EXPECT_EQ(host.ledger->Retire(std::move(job), record), 0);
      continue;
    }
    submitted.emplace_back(std::move(job), record);
  }
  // The clip goes first; its jobs finish without it.
  clip = {};
  for (auto& [job, record] : submitted) {
    ASSERT_TRUE(host.ledger->Wait(*record)) << "a job never completed";
    if (SUCCEEDED(record->result)) {
      EXPECT_TRUE(record->image) << "a job succeeded without an image";
      ++counts.pictures;
    } else {
      EXPECT_TRUE(CleanFailure(record->result)) << std::hex << record->result;
      ++counts.failedJobs;
    }
    EXPECT_EQ(host.ledger->Retire(std::move(job), record), 1);
  }
}

// The damage of the reader tests: the file cut short, and bytes of its
// movie header and of its first frame's sample set to 0x00 and to 0xFF;
// every `stride`-th byte of those regions (all of them for 1).
template <typename Run>
void SweepDamage(const std::string& original, const std::string& damaged, size_t stride, Run run) {
  const test::MovieFile file = test::MovieFile::Load(original);
  const std::vector<uint8_t>& bytes = file.Bytes();
  const test::AtomNode& moov = file.Get("moov");
  auto write = [&](const std::vector<uint8_t>& content) {
    std::filesystem::remove(damaged);
    test::WriteFileBytes(damaged, content);
    run(damaged);
  };
  for (size_t length = 0; length < bytes.size(); length += length < moov.offset ? 509 : 13 * stride) {
    write(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length)));
  }
  const test::MovieFile::TrackSamples video = file.Samples(0);
  std::vector<std::pair<uint64_t, uint64_t>> ranges = {{moov.offset, moov.End()}};
  if (!video.offsets.empty()) {
    ranges.emplace_back(video.offsets[0], video.offsets[0] + std::min<uint64_t>(video.sizes[0], 512));
  }
  for (const auto& [begin, end] : ranges) {
    for (uint64_t at = begin; at < end; at += stride) {
      for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
        if (bytes[at] == value) continue;
        std::vector<uint8_t> copy = bytes;
        copy[at] = value;
        write(copy);
      }
    }
  }
}

// Every fourth byte of the damaged regions (every twelfth in the slower
// instrumented builds); KX_CORPUS_STRIDE=1 damages every byte.
size_t DamageStride() {
  if (const char* text = std::getenv("KX_CORPUS_STRIDE"); text && std::atoi(text) > 0) return std::atoi(text);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return 12;
#else
  return 4;
#endif
}

TEST(ClipCorpus, DamagedClipsThroughTheHostPathEndCleanly) {
  test::TempDirectory dir;
  InProcessHost host;
  for (const test::CorpusClip& corpus : test::ReaderCorpusClips()) {
    SCOPED_TRACE(corpus.name);
    const std::vector<std::string> files = WriteSceneClip(dir.File(corpus.name), corpus.clip);
    ASSERT_FALSE(files.empty());

    // The intact clip gives every frame that is not dropped as a picture.
    PathCounts intact;
    RunHostPath(host, files[0], intact);
    EXPECT_EQ(intact.refusedOpens, 0u);
    EXPECT_EQ(intact.refusedJobs + intact.failedJobs, 0u);
    EXPECT_EQ(intact.pictures + intact.refusedReads, corpus.clip.FrameCountTotal());
    EXPECT_EQ(intact.refusedReads, corpus.clip.DroppedFrames().size());

    // Damage to the first file; a multi-card clip keeps its other files.
    PathCounts damaged;
    SweepDamage(files[0], files[0] + ".damaged", DamageStride(), [&](const std::string& path) {
      const std::string clipPath = files.size() > 1 ? files[0] : path;
      if (files.size() > 1) std::filesystem::copy_file(path, files[0], std::filesystem::copy_options::overwrite_existing);
      RunHostPath(host, clipPath, damaged);
    });
    std::printf("%s: %llu damaged clips, %llu refused to open; %llu frames, %llu reads and %llu jobs refused, "
                "%llu pictures, %llu jobs failed\n",
                corpus.name.c_str(), (unsigned long long)damaged.clips, (unsigned long long)damaged.refusedOpens,
                (unsigned long long)damaged.frames, (unsigned long long)damaged.refusedReads,
                (unsigned long long)damaged.refusedJobs, (unsigned long long)damaged.pictures,
                (unsigned long long)damaged.failedJobs);
    EXPECT_GT(damaged.refusedOpens, 0u);
    EXPECT_GT(damaged.pictures, 0u);
  }
  EXPECT_EQ(host.codec->FlushJobs(), S_OK);
  EXPECT_EQ(host.ledger->Outstanding(), 0u);
  EXPECT_EQ(host.ledger->StrayCompletions(), 0u);
  EXPECT_EQ(host.ledger->Miscounted(), 0u);
}

}  // namespace
}  // namespace kestrix::reliability
