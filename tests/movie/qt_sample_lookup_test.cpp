// Sample lookup by media time and sample reads: sequential and random access,
// chunks of many samples, edit lists, composition offsets, aligned reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "movie/qtmovie/qt_movie_reader.h"
#include "movie/qtmovie/qt_reader_messages.h"
#include "support/qt_reader_movie_builder.h"
#include "support/temp_directory.h"

namespace {

using namespace kestrix::test;
using HVNQTMovie::QTMovieReader;
using HVNQTMovie::SampleLookup;
using HVNQTMovie::SampleReadRequest;
namespace message = HVNQTMovie::ReaderMessage;

// Builds small movies of known layout, writes them to disk and checks where QTMovieReader finds
// samples and which bytes it reads. A test describes tracks in a TestMovie, and Open turns that
// into a file and a reader, keeping the builder's record of sample offsets in built_. Tests
// compare lookups with those offsets and check contents through ExpectPattern, whose bytes depend
// on track, sample and position, so data from a wrong place shows up. Track numbers and
// built_.sampleOffsets count from 0, sample numbers from 1.
class QtSampleLookup : public ::testing::Test {
 protected:
  // Replaces built_ and reader_, so a second call in one test leaves the earlier reference
  // dangling and the offsets describe the newer movie. The counter gives each movie its own file
  // name.
  QTMovieReader& Open(const TestMovie& movie) {
    built_ = BuildMovie(movie);
    const std::string path = dir_.File("clip" + std::to_string(++files_) + ".ktrx");
    WriteFileBytes(path, built_.bytes);
    reader_ = std::make_unique<QTMovieReader>();
    reader_->Open(path);
    return *reader_;
  }

  // Compares bytes with the pattern of one sample, starting skip bytes into it. An empty vector
  // passes without a check, so callers need to verify the size first.
  void ExpectPattern(const std::vector<uint8_t>& bytes, size_t track, size_t sample, size_t skip = 0) {
    for (size_t k = 0; k < bytes.size(); ++k) {
      ASSERT_EQ(bytes[k], SampleByte(track, sample, k + skip)) << "sample " << sample << " byte " << k;
    }
  }

  // Passes only if f throws std::invalid_argument with exactly this text. FAIL records the failure
  // and returns rather than reaching the catch, and other exception types leave the helper and
  // fail the test.
  template <typename F>
  void ExpectInvalid(F&& f, const std::string& text) {
    try {
      f();
      FAIL() << "expected: " << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), text);
    }
  }

  // Declared first so that it is destroyed last, after the reader that opened a file in it.
  TempDirectory dir_;
  int files_ = 0;
  BuiltMovie built_;
  std::unique_ptr<QTMovieReader> reader_;
};

TestTrack VariedVideo(uint32_t frames) {
  TestTrack track = VideoTrack(frames, 0);
  // Sizes run from 300 to 499 and differ between neighbours: 300, 337, 374 and so on, wrapping to
  // 322 at i = 6. A wrong size or offset therefore cannot pass by matching the next frame.
  for (uint32_t i = 0; i < frames; ++i) track.sampleSizes[i] = 300 + (i * 37) % 200;
  // Bytes between chunks keep sample positions from being a plain running sum of the sizes.
  track.gapAfterChunk = 5;
  return track;
}

TEST_F(QtSampleLookup, FindsEveryFrameInSequenceAndAtRandom) {
  constexpr uint32_t kFrames = 300;
  TestMovie movie;
  movie.tracks = {VariedVideo(kFrames)};
  movie.tracks[0].sixtyFourBitOffsets = false;
  QTMovieReader& reader = Open(movie);

  std::vector<uint32_t> order(kFrames);
  std::iota(order.begin(), order.end(), 0);
  std::vector<uint32_t> shuffled = order;
  // The fixed seed repeats the same order on every run, so a failure can be reproduced.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  // The first pass moves steadily forward, the second jumps both ways on the same reader, so an
  // answer must not depend on the lookup before it.
  for (const auto* sequence : {&order, &shuffled}) {
    for (uint32_t frame : *sequence) {
      // 600 bytes hold the largest frame, 499 bytes.
      std::vector<uint8_t> data(600);
      SampleReadRequest read{data.data(), data.size(), true};
      const SampleLookup found = reader.LookupSample(0, uint64_t{frame} * 1001, 1, read);
      ASSERT_EQ(found.sampleIndex, frame + 1);
      EXPECT_EQ(found.sampleCount, 1u);
      EXPECT_EQ(found.presentationTime, uint64_t{frame} * 1001);
      EXPECT_EQ(found.duration, 1001u);
      EXPECT_EQ(found.fileOffset, built_.sampleOffsets[0][frame]);
      ASSERT_EQ(found.byteSize, movie.tracks[0].sampleSizes[frame]);
      // Cut to the sample's size, because the unused end of the buffer does not follow the
      // pattern.
      data.resize(found.byteSize);
      ExpectPattern(data, 0, frame + 1);
    }
  }
  // Times inside a frame find that frame; times past the end find the last.
  EXPECT_EQ(reader.LookupSample(0, 1001 * 10 + 500, 1).sampleIndex, 11);
  // Four times the track's length. The answer is still frame 300, with its own start time 299 *
  // 1001 = 299299 rather than the time asked for.
  const SampleLookup past = reader.LookupSample(0, 1001ull * kFrames * 4, 1);
  EXPECT_EQ(past.sampleIndex, kFrames);
  EXPECT_EQ(past.presentationTime, 1001ull * (kFrames - 1));
}

TEST_F(QtSampleLookup, ChunksOfManySamplesAreReadOneChunkAtATime) {
  TestMovie movie;
  // The audio has 3500 samples of 4 bytes in chunks of 1000, so the chunks start at samples 1,
  // 1001, 2001 and 3001.
  movie.tracks = {VideoTrack(2, 100), AudioTrack(SoundEntryV1("sowt", 2, 16, 48000, 4), 48000, 3500, 1000, 4)};
  movie.tracks[1].gapAfterChunk = 12;
  QTMovieReader& reader = Open(movie);

  std::vector<uint8_t> data(4000);
  // Time 1500 is sample 1501. Its chunk ends at sample 2000, so 500 samples or 2000 bytes come
  // back although far more were asked for.
  const SampleLookup middle = reader.LookupSample(1, 1500, 100000, {data.data(), data.size(), true});
  ASSERT_EQ(middle.sampleIndex, 1501);
  EXPECT_EQ(middle.sampleCount, 500u);  // the rest of the second chunk
  EXPECT_EQ(middle.duration, 500u);
  EXPECT_EQ(middle.fileOffset, built_.sampleOffsets[1][1500]);
  EXPECT_EQ(middle.byteSize, 2000u);
  data.resize(2000);
  // The pattern starts anew with each sample, so the block is checked in pieces of 4 bytes.
  for (size_t s = 0; s < 500; ++s) {
    std::vector<uint8_t> one(data.begin() + s * 4, data.begin() + s * 4 + 4);
    ExpectPattern(one, 1, 1501 + s);
  }

  // The last chunk holds 500 samples; asking for more gets those.
  const SampleLookup tail = reader.LookupSample(1, 3000, 100000);
  EXPECT_EQ(tail.sampleCount, 500u);
  // A maximum count of 0 locates the sample without claiming any.
  const SampleLookup none = reader.LookupSample(1, 3000, 0);
  EXPECT_EQ(none.sampleIndex, 3001);
  EXPECT_EQ(none.sampleCount, 0u);
  EXPECT_EQ(none.duration, 0u);

  // Ten asked where the chunk holds four from the first sample: four.
  const HVNQTMovie::SampleRange range = reader.ReadSampleData(1, 997, 10, nullptr, 0);
  EXPECT_EQ(range.sampleCount, 4u);
  EXPECT_EQ(range.byteSize, 16u);
  EXPECT_EQ(range.fileOffset, built_.sampleOffsets[1][996]);
}

TEST_F(QtSampleLookup, AlignedReadsStartOnASectorAndReportTheLead) {
  TestMovie movie;
  movie.tracks = {VariedVideo(20)};
  QTMovieReader& reader = Open(movie);
  const uint64_t sector = reader.GetSectorSize();
  // The first, a middle and the last sample, which lie at different distances from a sector start.
  for (uint64_t sample : {1u, 7u, 20u}) {
    // The lead is shorter than one sector, so this leaves room for it, the sample and the rest of
    // the final sector.
    std::vector<uint8_t> data(2 * sector + 1024);
    const auto range = reader.ReadSamplesAligned(0, sample, 1, data.data(), data.size());
    EXPECT_EQ(range.lead, built_.sampleOffsets[0][sample - 1] % sector);
    EXPECT_EQ(range.byteSize, movie.tracks[0].sampleSizes[sample - 1]);
    // Drops the lead, the bytes between the sector start and the sample.
    std::vector<uint8_t> bytes(data.begin() + range.lead, data.begin() + range.lead + range.byteSize);
    ExpectPattern(bytes, 0, sample);
  }
  std::vector<uint8_t> small(100);
  ExpectInvalid([&] { reader.ReadSamplesAligned(0, 1, 1, small.data(), small.size()); }, message::kDestinationTooSmall);
}

TEST_F(QtSampleLookup, EditListsPlaceSegmentsInMovieTimeAndAnswerInMediaTime) {
  TestMovie movie;
  // The video's media runs at 24000 units a second, so one movie unit is 40 media units. The edit
  // of 125 units thus covers 5000, from media time 2002 to 7002, and frame 7 spans 6006 to 7007.
  movie.timeScale = 600;
  movie.tracks = {VideoTrack(10, 100),
                  AudioTrack(SoundEntryV1("sowt", 1, 16, 48000, 2), 48000, 96000, 48000, 2)};
  // Video: one second of nothing, then 5000 media units from media time 2002
  // (frame 3), which end inside frame 7.
  movie.tracks[0].edits = {{600, -1}, {125, 2002}};
  // Audio: the first second only.
  movie.tracks[1].edits = {{600, 0}};
  QTMovieReader& reader = Open(movie);

  // Time 100 falls in the empty segment, which has no sample: the index is -1, while start and
  // duration describe the segment itself.
  const SampleLookup empty = reader.LookupSample(0, 100, 1);
  EXPECT_EQ(empty.sampleIndex, -1);
  EXPECT_EQ(empty.presentationTime, 0u);
  EXPECT_EQ(empty.duration, 24000u);  // the empty segment, in media units

  // The segment starts at 24000 on the movie's timeline, and that is the time reported, not media
  // time 2002 of the frame found. Ten frames are asked for, but the segment touches only frames 3
  // to 7.
  const SampleLookup first = reader.LookupSample(0, 24000, 10);
  EXPECT_EQ(first.sampleIndex, 3);
  EXPECT_EQ(first.presentationTime, 24000u);
  EXPECT_EQ(first.sampleCount, 5u);  // up to the end of the segment's media
  // 2002 units into the segment is media time 4004, the start of frame 5.
  const SampleLookup later = reader.LookupSample(0, 24000 + 2 * 1001, 1);
  EXPECT_EQ(later.sampleIndex, 5);
  EXPECT_EQ(later.presentationTime, 24000u + 2 * 1001);

  // With an edit list, a time past the end finds no sample, whereas a track without one answers
  // with its last frame. The reported time is the end of the list, 24000 + 5000 = 29000.
  const SampleLookup past = reader.LookupSample(0, 24000 * 10, 1);
  EXPECT_EQ(past.sampleIndex, -1);
  EXPECT_EQ(past.presentationTime, 24000u + 125 * 40);

  // Audio keeps its own time scale: the segment ends at sample 48000.
  const SampleLookup lastAudio = reader.LookupSample(1, 47999, 100);
  EXPECT_EQ(lastAudio.sampleIndex, 48000);
  EXPECT_EQ(lastAudio.presentationTime, 47999u);
  EXPECT_EQ(lastAudio.sampleCount, 1u);
  // The segment's end is exclusive: 47999 still finds a sample, 48000 does not.
  EXPECT_EQ(reader.LookupSample(1, 48000, 100).sampleIndex, -1);
  const SampleLookup audioStart = reader.LookupSample(1, 0, 100000);
  EXPECT_EQ(audioStart.sampleCount, 48000u);
  EXPECT_EQ(audioStart.duration, 48000u);
}

TEST_F(QtSampleLookup, CompositionOffsetsAnswerInPresentationOrder) {
  // Decode order I P B B | I P B B with 1000-unit frames, shown I B B P.
  TestMovie movie;
  TestTrack track = VideoTrack(8, 50, 1000);
  // A frame is shown at its decode time plus its offset. Sample 2 decodes at 1000 and is shown at
  // 4000, after samples 3 and 4.
  track.compositionOffsets = {1000, 3000, 0, 0, 1000, 3000, 0, 0};
  track.syncSamples = {1, 5};
  movie.tracks = {track};
  QTMovieReader& reader = Open(movie);

  // Presentation times: s1 1000, s2 4000, s3 2000, s4 3000, s5 5000, s6 8000, s7 6000, s8 7000.
  struct Case {
    uint64_t time;
    int64_t sample;
  } cases[] = {{1000, 1}, {2000, 3}, {3000, 4}, {4000, 2}, {5000, 5}, {6000, 7}, {7000, 8},
               {8000, 6}, {2500, 3}, {4500, 2}, {8500, 6}, {1000, 1}, {3000, 4}, {7500, 8}};
  // The times first rise, then fall between frames and jump back, so later lookups cannot rely on
  // moving forward. Time 2500 lies between 2000 and 3000 and must find sample 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    const SampleLookup found = reader.LookupSample(0, c.time, 1);
    EXPECT_EQ(found.sampleIndex, c.sample);
  }
  EXPECT_EQ(reader.LookupSample(0, 3000, 1).presentationTime, 3000u);
}

// Closed groups of 8 frames, each reordered at random after its sync frame:
// every lookup must match the brute-force answer (the frame with the greatest
// presentation time not above the asked time), in order and at random.
TEST_F(QtSampleLookup, PresentationOrderMatchesBruteForceOverManyGroups) {
  constexpr uint32_t kGroups = 40;
  constexpr uint32_t kGroup = 8;
  constexpr uint32_t kDelta = 100;
  std::mt19937 random(3);
  TestMovie movie;
  TestTrack track = VideoTrack(kGroups * kGroup, 20, kDelta);
  std::vector<uint64_t> shown(kGroups * kGroup);
  for (uint32_t g = 0; g < kGroups; ++g) {
    std::vector<uint32_t> order(kGroup);
    std::iota(order.begin(), order.end(), 0);
    // Starting at begin() + 1 leaves position 0 to the sync frame, so no frame of a group is shown
    // before it and groups do not overlap in time.
    std::shuffle(order.begin() + 1, order.end(), random);  // the sync frame shows first
    track.syncSamples.push_back(g * kGroup + 1);
    for (uint32_t i = 0; i < kGroup; ++i) {
      const uint32_t sample = g * kGroup + i;
      // The added kDelta shows the first frame at 100 rather than 0. In group 0, a frame at i = 3
      // with order 1 is shown at 200 but decodes at 300, giving offset -100. Both values are made
      // signed before subtracting so that such offsets come out negative.
      shown[sample] = uint64_t{g * kGroup + order[i]} * kDelta + kDelta;
      track.compositionOffsets.push_back(int32_t(shown[sample]) - int32_t(sample * kDelta));
    }
  }
  movie.tracks = {track};
  QTMovieReader& reader = Open(movie);

  // Scans every frame for the latest one shown at or before t, then turns its position into a
  // sample number. At t = 250 this is the frame shown at 200. No two frames share a time, so the
  // answer is unique.
  auto expected = [&](uint64_t t) {
    int64_t best = -1;
    for (size_t s = 0; s < shown.size(); ++s) {
      if (shown[s] <= t && (best < 0 || shown[s] > shown[size_t(best)])) best = int64_t(s);
    }
    return best < 0 ? 1 : best + 1;  // before the first frame: the window's first sample
  };
  std::vector<uint64_t> times;
  // Half-frame steps ask both at the exact start of a frame and in its middle: 100, 150, 200 and
  // so on.
  for (uint64_t t = kDelta; t < uint64_t{kGroups} * kGroup * kDelta + kDelta; t += kDelta / 2) times.push_back(t);
  std::vector<uint64_t> shuffled = times;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  for (const auto* sequence : {&times, &shuffled}) {
    for (uint64_t t : *sequence) {
      ASSERT_EQ(reader.LookupSample(0, t, 1).sampleIndex, expected(t)) << "time " << t;
    }
  }
}

TEST_F(QtSampleLookup, ReadFailuresCarryTheirTexts) {
  TestMovie movie;
  movie.tracks = {VideoTrack(4, 100), AudioTrack(SoundEntryV0("twos", 2, 0, 48000), 48000, 10, 10, 4)};
  movie.tracks[1].forcedConstantSize = 1;
  QTMovieReader& reader = Open(movie);
  std::vector<uint8_t> small(10);
  // The sample has 100 bytes and the buffer 10.
  ExpectInvalid([&] { reader.ReadSampleData(0, 1, 1, small.data(), small.size()); }, message::kDestinationTooSmall);
  ExpectInvalid([&] { reader.ReadSampleData(1, 1, 1, nullptr, 0); }, message::kUnknownSampleSize);
  // Valid numbers here are 1 to 4, so 0 and 5 test both sides of the range.
  ExpectInvalid([&] { reader.ReadSampleData(0, 0, 1, nullptr, 0); }, message::kSampleNotInRange);
  ExpectInvalid([&] { reader.ReadSampleData(0, 5, 1, nullptr, 0); }, message::kSampleNotInRange);
  // A bad track index raises std::out_of_range, which ExpectInvalid would not catch.
  EXPECT_THROW(reader.LookupSample(7, 0, 1), std::out_of_range);
  EXPECT_THROW(reader.ReadSampleData(7, 1, 1, nullptr, 0), std::out_of_range);

  TestMovie wrongId;
  wrongId.tracks = {VideoTrack(2, 100)};
  wrongId.tracks[0].descriptionId = 2;
  QTMovieReader& other = Open(wrongId);
  ExpectInvalid([&] { other.ReadSampleData(0, 1, 1, nullptr, 0); }, message::kDescriptionId);
}

TEST_F(QtSampleLookup, SegmentedReadsStopAtTheEndOfTheFile) {
  TestMovie movie;
  movie.tracks = {VideoTrack(1, 100)};
  QTMovieReader& reader = Open(movie);
  const uint64_t size = static_cast<uint64_t>(reader.GetFileSize());
  uint8_t a[8], b[16], c[8];
  const iovec segments[] = {{a, sizeof a}, {b, sizeof b}, {c, sizeof c}};
  // The three segments together hold 8 + 16 + 8 = 32 bytes, and the file is longer than that.
  EXPECT_EQ(reader.ReadSegments(segments, 0), 32u);
  // With 12 bytes left, the first segment is filled and the second gets 4.
  EXPECT_EQ(reader.ReadSegments(segments, size - 12), 12u);
  EXPECT_EQ(reader.ReadSegments(segments, size), 0u);
  // Adding the 32 bytes to this offset would wrap past zero to 27, which looks like a position
  // inside the file. The read must still return nothing.
  EXPECT_EQ(reader.ReadSegments(segments, ~uint64_t{0} - 4), 0u);
}

}  // namespace
