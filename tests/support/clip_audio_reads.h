#pragma once
// Reads of a clip's audio through IKestrixClipAudio as a host makes them,
// for tests that compare what they deliver with what the clip holds.
#include <cstdint>
#include <vector>

#include "KestrixAPI.h"

namespace kestrix::test {

struct ClipAudioRead {
  HRESULT result = S_OK;  // of the first call that failed, else S_OK
  uint64_t frames = 0;
  std::vector<uint8_t> bytes;
};

// One GetAudioSamples call for `count` sample frames from `first`, into a
// buffer with room for all of them.
ClipAudioRead ReadClipAudio(IKestrixClipAudio& audio, uint64_t first, uint64_t count, uint64_t frameBytes);

// Sample frames from `first` in calls of up to `batch`, until `count` are
// read, a call fails or a call gives none.
ClipAudioRead ReadClipAudioInCalls(IKestrixClipAudio& audio, uint64_t first, uint64_t count, uint64_t batch,
                                   uint64_t frameBytes);

}  // namespace kestrix::test
