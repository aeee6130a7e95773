// Runs of frames that the clip reader shows with one sample: where the next
// frame showing another sample begins, found from the tables, agrees with
// what the reader answers frame by frame, and takes no walk over the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "movie/ktrx_movie_reader.h"
#include "support/atom_builder.h"
#include "support/damaged_clips.h"
#include "support/temp_directory.h"
#include "ktrx_reader_test_util.h"

namespace kestrix::test {
namespace {

constexpr uint32_t kFrame = 1001;  // a frame of a 24000/1001 clip, in media and movie units

// Dropped frames are numbered over the whole clip, not per card. Cards take turns, so with two
// cards frames 0 and 2 are the first card's and 1 and 3 the second's; dropping 0 to 3 takes the
// first two samples from both.
SyntheticClip Clip(uint64_t frames, std::set<uint64_t> dropped = {}, uint32_t cards = 1) {
  SyntheticClip clip;
  clip.FrameCount(frames).DropFrames(std::move(dropped)).Cards(cards);
  return clip;
}

// Every clip file written, each damaged alike.
std::unique_ptr<KtrxMovieReader> OpenDamaged(const TempDirectory& dir, const SyntheticClip& clip,
                                             const MovieDamage& damage) {
  const std::string path = dir.File("clip.ktrx");
  for (const std::string& file : clip.Write(path)) {
    // A null damage leaves the file as written. Otherwise the damage gets the parsed movie and
    // returns the bytes of a whole new file, which must be in place before the reader opens the
    // clip.
    if (damage) WriteFileBytes(file, damage(MovieFile::Load(file)));
  }
  return OpenClip(path);
}

// Both damages, in order.
MovieDamage Both(MovieDamage first, MovieDamage second) {
  // The second damage has to see what the first one did, so the first one's bytes are parsed into
  // a new MovieFile. Both are captured by copy, since the returned function outlives the
  // parameters, and neither may be null.
  return [=](const MovieFile& movie) { return second(MovieFile(first(movie))); };
}

TEST(ClipReaderShownRuns, EachRunEndsAtTheFirstFrameThatShowsAnotherSample) {
  // The third sample lasts half a frame: frames 3 and 4 are shown by samples
  // that start half a frame before them.
  const MovieDamage shortSample = [](const MovieFile& movie) {
    // Sample starts become 0, 1001, 2002, 2502, 3503 and so on. Frame 3, at 3003, falls in the
    // sample from 2502, and frame 4, at 4004, in the one from 3503. The counts 2, 1 and 5 still
    // add up to the clip's eight samples.
    return ReplaceAtom(movie, "moov/trak/mdia/minf/stbl/stts", TimeToSampleAtom({{2, kFrame}, {1, 500}, {5, kFrame}}));
  };
  // The row of empty, repeated and dwelling edits covers 2 + 2 + 2 + 3 + 1 = 10 of its 12 frames,
  // so the last two have no edit. In the row of short edits, frames 0 and 1, at 0 and 1001, fall
  // in the first and third edit yet show the same sample; frame 2, at 2002, is in the fifth and
  // shows the next one.
  struct Case {
    const char* name;
    SyntheticClip clip;
    MovieDamage damage;
  } cases[] = {
      {"one card, frames dropped", Clip(12, {0, 3, 4, 9}), nullptr},
      {"two cards, neither with a sample for its first two frames", Clip(12, {0, 1, 2, 3, 6}, 2), nullptr},
      {"three cards, frames dropped", Clip(15, {0, 4, 5, 8, 13}, 3), nullptr},
      {"an edit from the second sample on", Clip(8, {5}), VideoEditField(kEditMediaTime, kFrame)},
      {"an edit at half speed", Clip(8, {2}), VideoEditField(kEditMediaRate, 0x8000)},
      {"an edit at twice the speed", Clip(8, {5}), VideoEditField(kEditMediaRate, 0x20000)},
      {"an edit that dwells on its first sample", Clip(8), VideoEditField(kEditMediaRate, 0)},
      {"empty, repeated and dwelling edits, then none",
       Clip(12),
       VideoEdits({{2 * kFrame, -1}, {2 * kFrame, 0}, {2 * kFrame, int32_t{kFrame}}, {3 * kFrame, 0, 0},
                   {kFrame, 5 * int32_t{kFrame}}})},
      {"edits shorter than a frame, showing one sample",
       Clip(6),
       VideoEdits({{500, 0}, {500, 0}, {500, 0}, {500, 0}, {4 * kFrame, int32_t{kFrame}}})},
      {"a sample shorter than a frame", Clip(8), shortSample},
      {"frames past the edit", Clip(4, {2}), VideoTrackDuration(16 * kFrame)},
      {"frames past the last sample, inside the edit", Clip(4, {2}),
       Both(VideoTrackDuration(16 * kFrame), VideoEditField(kEditSegmentDuration, 16 * kFrame))},
      {"two cards, frames past their edits", Clip(8, {}, 2), VideoTrackDuration(8 * kFrame)},
      {"edits in movie units of another scale", Clip(6, {2}), MovieTimeScale(48000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    const std::unique_ptr<KtrxMovieReader> reader = OpenDamaged(dir, c.clip, c.damage);
    const uint64_t frames = reader->FrameCount();
    ASSERT_GT(frames, 0u);
    // Frame by frame: where the run of each frame ends.
    std::vector<std::optional<KtrxMovieReader::ShownSample>> shown(frames);
    // Two empty optionals compare equal, so neighbouring frames without a sample form a run as
    // well.
    for (uint64_t frame = 0; frame < frames; ++frame) shown[frame] = reader->SampleShowing(frame);
    std::vector<uint64_t> runEnd(frames);
    // Backwards, so that the end of the next frame's run is known when a frame shares its sample:
    // samples A A B give ends 2, 2 and 3.
    for (uint64_t frame = frames; frame-- > 0;) {
      runEnd[frame] = frame + 1 == frames || shown[frame + 1] != shown[frame] ? frame + 1 : runEnd[frame + 1];
    }
    uint64_t wrong = 0;
    for (uint64_t frame = 0; frame < frames; ++frame) {
      for (uint64_t limit = frame + 1; limit <= frames; ++limit) {
        const uint64_t end = reader->EndOfShownRun(frame, limit);
        // The count goes up only on a mismatch and takes in all of them, but just the first five
        // are printed.
        if (end != std::min(runEnd[frame], limit) && wrong++ < 5) {
          ADD_FAILURE() << "the run from frame " << frame << " before " << limit << " ends at " << end << ", not "
                        << std::min(runEnd[frame], limit);
        }
      }
    }
    EXPECT_EQ(wrong, 0u);
    // The start must lie below the frame count, the limit must not exceed it, and the limit must
    // lie beyond the start: an empty range is refused, not answered.
    EXPECT_THROW(reader->EndOfShownRun(frames, frames), std::out_of_range);
    EXPECT_THROW(reader->EndOfShownRun(0, frames + 1), std::out_of_range);
    EXPECT_THROW(reader->EndOfShownRun(1, 1), std::out_of_range);
  }
}

// Billions of frames shown by one sample, or by none, end their run at once.
TEST(ClipReaderShownRuns, ARunOfBillionsOfFramesIsFoundWithoutWalkingThem) {
  SyntheticClip oneCard;
  oneCard.FrameRate(24, 1).FrameCount(3);
  SyntheticClip twoCards = oneCard;
  twoCards.FrameCount(6).Cards(2);
  // With the edits below, each card has 2,000,000,003 frames and the clip 4,000,000,006. Frame
  // 4,000,000,000 is the first card's first sample and the next frame the second card's, so that
  // run lasts one frame.
  const uint32_t gap = 2000000000;  // each card's, before its three samples
  struct Case {
    const char* name;
    SyntheticClip clip;
    MovieDamage damage;
    uint64_t frames;
    std::vector<std::pair<uint64_t, uint64_t>> runs;  // frame, the end of its run
  } cases[] = {
      {"past the edit, 4,294,967,292 frames without a sample", oneCard, VideoTrackDuration(0xFFFFFFFFu), 0xFFFFFFFFu,
       {{0, 1}, {2, 3}, {3, 0xFFFFFFFFu}, {1u << 31, 0xFFFFFFFFu}}},
      {"past the last sample, 4,294,967,293 frames shown by it", oneCard,
       Both(VideoTrackDuration(0xFFFFFFFFu), VideoEditField(kEditSegmentDuration, 0xFFFFFFFFu)), 0xFFFFFFFFu,
       {{1, 2}, {2, 0xFFFFFFFFu}, {0xFFFFFFFEu, 0xFFFFFFFFu}}},
      {"two cards after 2,000,000,000 frames each without a sample", twoCards,
       Both(VideoEdits({{gap, -1}, {3, 0}}), VideoTrackDuration(gap + 3)), 2 * (uint64_t{gap} + 3),
       {{0, 2 * uint64_t{gap}}, {12345, 2 * uint64_t{gap}}, {2 * uint64_t{gap}, 2 * uint64_t{gap} + 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    const std::unique_ptr<KtrxMovieReader> reader = OpenDamaged(dir, c.clip, c.damage);
    ASSERT_EQ(reader->FrameCount(), c.frames);
    // Started after the open, so only the searches are timed.
    const auto started = std::chrono::steady_clock::now();
    for (const auto& [frame, end] : c.runs) {
      EXPECT_EQ(reader->EndOfShownRun(frame, c.frames), end) << "from frame " << frame;
      // A limit 5000 frames on cuts a long run short: from frame 2 of the second row the answer is
      // 5002. A run that ends sooner keeps its own end.
      const uint64_t near = std::min(frame + 5000, c.frames);
      EXPECT_EQ(reader->EndOfShownRun(frame, near), std::min(end, near)) << "from frame " << frame;
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 2.0);
  }
}

}  // namespace
}  // namespace kestrix::test
