// Presentation-order sample lookup of QTMovieReader, for tracks whose samples
// carry composition offsets: the sample shown at a media time is the one with
// the greatest presentation time not above it, searched within the sync
// interval (window) that holds the time.
#include <algorithm>

#include "movie/qtmovie/qt_movie_reader.h"

namespace HVNQTMovie {
namespace {

constexpr int kMaxWindowMoves = 10;
// A window never spans more samples than this, however far apart the sync
// samples are: it bounds the work and memory of one lookup.
constexpr uint64_t kMaxWindowSamples = 4096;
constexpr size_t kMaxAnswers = 16;
constexpr uint64_t kEndOfTime = ~uint64_t{0};

}  // namespace

uint64_t QTMovieReader::FindSampleInPresentationOrder(QTTrack& track, uint64_t t) {
  PresentationWindow& w = track.presentation;
  const uint64_t total = track.timeToSample.TotalSamples();
  if (total == 0) return 0;

  auto syncAtOrBefore = [&](uint64_t s) { return track.syncSamples.Present() ? track.syncSamples.AtOrBefore(s) : s; };
  auto syncAfter = [&](uint64_t s) { return track.syncSamples.Present() ? track.syncSamples.After(s) : s + 1; };
  auto timeOf = [&](uint64_t s) { return s > total ? kEndOfTime : PresentationTimeOf(track, s); };
  auto place = [&](uint64_t first, uint64_t next) {
    w.windowFirst = first;
    w.nextSync = std::min(next, first + kMaxWindowSamples);
    w.windowStart = timeOf(w.windowFirst);
    w.windowEnd = timeOf(w.nextSync);
  };

  const bool inWindow = w.nextToInsert != PresentationWindow::kNoWindow && t >= w.windowStart && t < w.windowEnd;
  if (inWindow) {
    const auto hit = std::find_if(w.answers.begin(), w.answers.end(), [t](const auto& a) { return a.first == t; });
    if (hit != w.answers.end()) {
      const uint64_t sample = hit->second;
      w.answers.erase(hit);
      return sample;
    }
  } else {
    const uint64_t first = syncAtOrBefore(track.timeToSample.SampleAt(t));
    place(first, syncAfter(first));
    int direction = 0;
    for (int move = 0; move < kMaxWindowMoves; ++move) {
      if (t < w.windowStart) {
        if (direction > 0) return 0;
        direction = -1;
        if (w.windowFirst <= 1) break;
        const uint64_t next = w.windowFirst;
        const uint64_t previous = syncAtOrBefore(next - 1);
        place(std::max(previous, next > kMaxWindowSamples ? next - kMaxWindowSamples : 1), next);
      } else if (t >= w.windowEnd) {
        if (direction < 0) return 0;
        direction = 1;
        if (w.nextSync > total) break;
        const uint64_t first = w.nextSync;
        place(first, syncAfter(first));
      } else {
        break;
      }
    }
    w.byTime.clear();
    w.answers.clear();
    w.nextToInsert = w.windowFirst;
  }

  // Enter the window's samples not yet seen; an exact match ends the walk.
  const uint64_t limit = std::min(total + 1, w.nextSync);
  for (uint64_t j = w.nextToInsert; j < limit; ++j) {
    const uint64_t p = PresentationTimeOf(track, j);
    w.byTime.emplace(p, j);
    if (p == t) {
      w.nextToInsert = j + 1;
      return j;
    }
    w.answers.emplace_back(p, j);
    if (w.answers.size() > kMaxAnswers) w.answers.pop_front();
  }
  w.nextToInsert = std::max(w.nextToInsert, limit);

  // Every sample of the window is in the map now.
  auto above = w.byTime.upper_bound(t);
  if (above == w.byTime.begin()) return w.windowFirst;
  return std::prev(above)->second;
}

}  // namespace HVNQTMovie
