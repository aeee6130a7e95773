#pragma once
// The clips the reader's corpora start from: the clip reader's fuzz target
// writes them as its seeds, and the host-path corpus test damages them byte
// by byte. A plain clip, one with audio, motion, timecode and metadata, a
// two-card recording and one with dropped frames.
#include <string>
#include <vector>

#include "synthetic_clip.h"

namespace kestrix::test {

struct CorpusClip {
  std::string name;  // a file name ending in ".ktrx"
  SyntheticClip clip;
};

std::vector<CorpusClip> ReaderCorpusClips();

}  // namespace kestrix::test
