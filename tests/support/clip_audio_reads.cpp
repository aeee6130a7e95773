/*
 * Reads sample frames from a clip's audio interface into a byte vector, in one call or in batches
 * that advance by the frames actually delivered.
 */
#include "support/clip_audio_reads.h"

#include <algorithm>

namespace kestrix::test {

ClipAudioRead ReadClipAudio(IKestrixClipAudio& audio, uint64_t first, uint64_t count, uint64_t frameBytes) {
  ClipAudioRead read;
  // Bytes that the call reports but does not write show up as 0xEE, not as silence.
  read.bytes.assign(count * frameBytes, 0xEE);
  uint64_t bytes = 0;
  uint8_t unused = 0;  // the buffer must not be null even for no frames
  read.result = audio.GetAudioSamples(first, read.bytes.empty() ? &unused : read.bytes.data(), read.bytes.size(),
                                      count, &read.frames, &bytes);
  // The cap keeps a reported count beyond the buffer from growing it.
  read.bytes.resize(std::min<uint64_t>(bytes, read.bytes.size()));
  return read;
}

ClipAudioRead ReadClipAudioInCalls(IKestrixClipAudio& audio, uint64_t first, uint64_t count, uint64_t batch,
                                   uint64_t frameBytes) {
  ClipAudioRead all;
  while (all.frames < count) {
    // The last batch shrinks to fit: 10 frames in batches of 4 are read as 4, 4 and 2.
    const ClipAudioRead one = ReadClipAudio(audio, first + all.frames, std::min(batch, count - all.frames), frameBytes);
    if (FAILED(one.result)) {
      // Frames and bytes of the earlier calls are kept beside the error.
      all.result = one.result;
      break;
    }
    // Without this a call that succeeds with no frames would repeat for ever.
    if (one.frames == 0) break;
    all.frames += one.frames;
    all.bytes.insert(all.bytes.end(), one.bytes.begin(), one.bytes.end());
  }
  return all;
}

}  // namespace kestrix::test
