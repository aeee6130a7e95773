/*
 * Walks a reader through each track and then the metadata, and keeps going when single calls
 * throw. Each track is read first by time, then by sample number, then at a few extreme times. One
 * 64 KiB buffer is reused for atoms, samples and metadata, so nothing read earlier survives a
 * later call.
 */
#include "support/qt_reader_walk.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "movie/qtmovie/movie_layout.h"

namespace kestrix::test {
namespace {

constexpr size_t kBufferSize = 1 << 16;

// Only exceptions derived from std::exception are counted; anything else passes through. Counts
// added by f before it threw stay in the totals.
template <typename F>
void Guarded(WalkCounts& counts, F&& f) {
  try {
    f();
  } catch (const std::exception&) {
    ++counts.refusals;
  }
}

}  // namespace

WalkCounts WalkMovie(HVNQTMovie::QTMovieReader& reader, uint64_t maxSamplesPerTrack) {
  WalkCounts counts;
  std::vector<uint8_t> buffer(kBufferSize);
  for (size_t track = 0; track < reader.TrackCount(); ++track) {
    Guarded(counts, [&] {
      HVNQTMovie::VideoFormat video;
      HVNQTMovie::AudioFormat audio;
      reader.GetVideoFormat(track, video);
      reader.GetAudioFormat(track, audio);
      for (uint32_t type : {HVNQTMovie::atom::kBver, HVNQTMovie::atom::kCtrn, HVNQTMovie::atom::kBfdn}) {
        uint64_t size = 64;
        reader.FindExtensionAtom(track, type, size, buffer.data());
      }
    });
    Guarded(counts, [&] { reader.GetLargestSampleSize(track); });
    const uint64_t samples = std::min<uint64_t>(reader.GetSampleCount(track), maxSamplesPerTrack);
    // By time, as frames are read: one sample per step from time 0.
    uint64_t time = 0;
    for (uint64_t step = 0; step < samples; ++step) {
      bool stop = false;
      Guarded(counts, [&] {
        const HVNQTMovie::SampleLookup found =
            reader.LookupSample(track, time, 1, {buffer.data(), buffer.size(), true});
        // Negative index and zero duration together end the time walk; either one alone does not.
        if (found.sampleIndex < 0 && found.duration == 0) stop = true;
        counts.samplesRead += found.sampleCount;
        counts.bytesRead += found.byteSize;
        // A zero duration still moves time by one, so the next step does not repeat the same
        // lookup.
        time += std::max<uint64_t>(found.duration, 1);
      });
      if (stop) break;
    }
    // By sample number, plain and aligned, as audio and motion are read.
    for (uint64_t sample = 1; sample <= samples;) {
      // Declared outside the guarded call, so a refused read still moves on by one sample and the
      // loop ends.
      uint64_t advance = 1;
      Guarded(counts, [&] {
        const auto range = reader.ReadSampleData(track, sample, 64, nullptr, 0);
        advance = std::max<uint64_t>(range.sampleCount, 1);
        if (range.byteSize <= buffer.size() / 2) {
          const auto aligned = reader.ReadSamplesAligned(track, sample, range.sampleCount, buffer.data(), buffer.size());
          counts.bytesRead += aligned.byteSize;
        }
      });
      sample += advance;
    }
    // A few jumps backwards and past the end.
    for (uint64_t t : {~uint64_t{0}, uint64_t{0}, uint64_t{1} << 40, uint64_t{12345}}) {
      Guarded(counts, [&] { reader.LookupSample(track, t, 0xffffffffu); });
    }
  }
  // One guard covers the whole item loop, so the first refusal ends the metadata walk.
  Guarded(counts, [&] {
    for (auto items = reader.BeginMetadataItems(); !items.IsEnd(); items.Next()) {
      char name[128];
      items.GetName(name, sizeof name);
      const size_t size = static_cast<size_t>(std::min<uint64_t>(items.ValueSize(), buffer.size()));
      reader.ReadAt(items.ValuePosition(), buffer.data(), size);
      ++counts.metadataItems;
    }
  });
  return counts;
}

}  // namespace kestrix::test
