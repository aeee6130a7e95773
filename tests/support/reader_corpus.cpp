/*
 * Fills a vector of four named clips in place through chained builder calls, starting from a plain
 * clip of four frames.
 */
#include "reader_corpus.h"

namespace kestrix::test {

std::vector<CorpusClip> ReaderCorpusClips() {
  // The entries are set by index below, so a further clip needs this size raised first.
  std::vector<CorpusClip> corpus(4);
  corpus[0].name = "clip-plain.ktrx";
  corpus[0].clip.FrameCount(4);

  corpus[1].name = "clip-audio-motion-timecode.ktrx";
  corpus[1].clip.FrameCount(6).Audio({24, 2, 48000}).Timecode({.first_frame = 86400}).Gyroscope(50)
      .Accelerometer(25).Metadata(KtrxMetadataKey::ReelName, std::string("A001"));

  corpus[2].name = "clip-two-cards.ktrx";
  corpus[2].clip.Cards(2).FrameCount(5).Timecode({.first_frame = 1000});

  corpus[3].name = "clip-dropped.ktrx";
  corpus[3].clip.FrameCount(6).FrameRate(30000, 1001).DropFrames({2, 3}).Audio({16, 1, 48000});
  return corpus;
}

}  // namespace kestrix::test
