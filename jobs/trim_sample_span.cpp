#include "jobs/trim_sample_span.h"

#include <optional>

namespace kestrix {

uint64_t FramesShowingTheSampleOf(KtrxMovieReader& reader, uint64_t frame, uint64_t end) {
  const std::optional<KtrxMovieReader::ShownSample> shown = reader.SampleShowing(frame);
  if (!shown || end <= frame) return 1;
  const uint64_t limit = end - frame > kMaxFramesPerTrimSample ? frame + kMaxFramesPerTrimSample : end;
  uint64_t next = frame + 1;
  while (next < limit && reader.SampleShowing(next) == shown) ++next;
  return next - frame;
}

}  // namespace kestrix
