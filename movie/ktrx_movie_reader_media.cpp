// Audio, motion and timecode of a clip; all of them come from its first file.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "movie/ktrx_movie_reader.h"
#include "movie/ktrx_reader_messages.h"
#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"

namespace kestrix {
namespace {

namespace Message = ClipReaderMessage;
using HVNQTMovie::MotionDataTrack;
using HVNQTMovie::QTMovieReader;

}  // namespace

// ---- audio ----

// The movie's duration caps the count as a 32-bit count of audio time
// scale × duration / video time scale, the duration read as signed 32 bits
// and widened, with a 64-bit product: stored clips have always been counted
// so. The audio time scale is the sample rate (FindTracks takes no other).
void KtrxMovieReader::CountAudioSamples() {
  audioSampleCount_ = 0;
  if (audioTrack_ < 0 || videoTimeScale_ == 0) return;
  QTMovieReader& first = *parts_[0];
  const auto movieDuration = static_cast<std::uint64_t>(
      static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(first.GetMovieHeader().duration))));
  const auto cap = static_cast<std::uint32_t>(std::uint64_t{audioFormat_.sampleRate} * movieDuration / videoTimeScale_);
  audioSampleCount_ = static_cast<std::uint32_t>(first.LocatedSampleCount(static_cast<std::size_t>(audioTrack_), cap));
}

// Sample frames are numbered from the track's first, as the count numbers
// them: an edit list never hides samples the count announces.
void KtrxMovieReader::ReadAudioSamples(std::uint64_t firstSample, std::uint32_t maxCount, std::uint64_t* fileOffset,
                                       std::uint64_t* byteCount, std::uint32_t* sampleCount, void* destination,
                                       std::uint64_t destinationSize) {
  HVNQTMovie::SampleRange range;
  if (audioTrack_ >= 0 && maxCount != 0 && firstSample < audioSampleCount_) {
    const auto asked = static_cast<std::uint32_t>(std::min<std::uint64_t>(maxCount, audioSampleCount_ - firstSample));
    range = parts_[0]->ReadSampleData(static_cast<std::size_t>(audioTrack_), firstSample + 1, asked,
                                      destination, static_cast<std::size_t>(destinationSize));
    // A chunk that holds none of the samples it should is a corrupt table.
    if (range.sampleCount == 0) throw std::invalid_argument(Message::kSampleData);
  }
  if (fileOffset != nullptr) *fileOffset = range.fileOffset;
  if (byteCount != nullptr) *byteCount = range.byteSize;
  if (sampleCount != nullptr) *sampleCount = range.sampleCount;
}

// ---- motion ----

std::int32_t KtrxMovieReader::MotionTrack(std::uint32_t kind) const {
  return kind < MotionDataTrack::kKindCount ? motionTracks_[kind] : -1;
}

// Unlike audio, motion data has no cap by the movie's duration.
void KtrxMovieReader::CountMotionSamples() {
  for (std::uint32_t kind = 0; kind < MotionDataTrack::kKindCount; ++kind) {
    const std::int32_t track = motionTracks_[kind];
    motionSampleCounts_[kind] =
        track < 0 ? 0
                  : static_cast<std::uint32_t>(parts_[0]->LocatedSampleCount(static_cast<std::size_t>(track),
                                                                              std::numeric_limits<std::uint32_t>::max()));
  }
}

std::uint32_t KtrxMovieReader::GetMotionSampleCount(std::uint32_t kind) const {
  return MotionTrack(kind) < 0 ? 0 : motionSampleCounts_[kind];
}

std::uint32_t KtrxMovieReader::GetMotionSampleSize(std::uint32_t kind) const {
  return MotionTrack(kind) < 0 ? 0 : motionSampleSizes_[kind];
}

std::uint32_t KtrxMovieReader::GetMotionTimeScale(std::uint32_t kind) const {
  const std::int32_t track = MotionTrack(kind);
  return track < 0 ? 0 : parts_[0]->GetMediaTimeScale(static_cast<std::size_t>(track));
}

// Stored samples are {u32 size, local key id, big-endian floats}; the caller
// gets the floats in host order.
void KtrxMovieReader::ReadMotionSamples(std::uint32_t kind, std::uint64_t firstSample, std::uint64_t count,
                                        std::uint32_t* samplesRead, float* destination,
                                        std::uint64_t destinationSize) {
  if (samplesRead != nullptr) *samplesRead = 0;
  const std::int32_t trackIndex = MotionTrack(kind);
  if (trackIndex < 0) return;
  if (destination == nullptr) throw std::invalid_argument(Message::kNoMotionDestination);
  const auto track = static_cast<std::size_t>(trackIndex);
  HVNQTMovie::QTMovieReader& part = *parts_[0];

  const std::uint64_t total = motionSampleCounts_[kind];
  if (firstSample >= total) return;
  const std::uint64_t wanted = std::min(total - firstSample, count);
  const std::uint64_t floatsPerSample = motionSampleSizes_[kind];
  if (wanted == 0 || destinationSize / floatsPerSample < wanted) return;

  const std::uint64_t storedSize = MotionDataTrack::kSampleHeaderSize + 4 * floatsPerSample;
  const std::uint64_t batch = std::clamp<std::uint64_t>(part.GetMediaTimeScale(track), 1, kMaxMotionBatch);
  const std::uint64_t sector = part.GetSectorSize();
  const std::uint64_t bufferSize = batch * storedSize + 2 * sector;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[bufferSize]);

  std::uint64_t next = firstSample + 1;  // the container counts samples from 1
  std::uint64_t remaining = wanted;
  float* out = destination;
  while (remaining > 0) {
    const HVNQTMovie::AlignedSampleRange range =
        part.ReadSamplesAligned(track, next, std::min(remaining, batch), buffer.get(), bufferSize);
    if (range.sampleCount == 0) throw std::runtime_error(Message::kNoMotionSamples);
    if (range.byteSize != range.sampleCount * storedSize) throw std::invalid_argument(Message::kMotionSampleSize);
    const std::uint8_t* stored = buffer.get() + range.lead;
    for (std::uint32_t i = 0; i < range.sampleCount; ++i, stored += storedSize) {
      if (HVNQTMovie::LoadU32BE(stored) != storedSize) throw std::invalid_argument(Message::kMotionSampleSize);
      for (std::uint64_t axis = 0; axis < floatsPerSample; ++axis) {
        *out++ = HVNQTMovie::LoadF32BE(stored + MotionDataTrack::kSampleHeaderSize + 4 * axis);
      }
    }
    next += range.sampleCount;
    remaining -= range.sampleCount;
  }
  if (samplesRead != nullptr) *samplesRead = static_cast<std::uint32_t>(wanted);
}

// ---- timecode ----

bool KtrxMovieReader::QueryTimecodeInfo(std::uint32_t* baseFrame, std::uint32_t* framesPerSecond,
                                        std::uint8_t* dropFrame) const {
  if (!timecode_.hasTimecode) return false;
  if (baseFrame != nullptr) *baseFrame = timecode_.baseFrame;
  if (framesPerSecond != nullptr) *framesPerSecond = timecode_.framesPerSecond;
  if (dropFrame != nullptr) *dropFrame = timecode_.dropFrame ? 1 : 0;
  return true;
}

bool KtrxMovieReader::GetTimecodeForFrame(std::uint64_t frameIndex, std::string& text) const {
  return TimecodeOfFrame(timecode_, frameIndex, text);
}

}  // namespace kestrix
