// Sample lookup and sample reads of QTMovieReader.
#include <algorithm>
#include <limits>
#include <stdexcept>

#include "movie/qtmovie/qt_movie_reader.h"
#include "movie/qtmovie/qt_reader_messages.h"
#include "platform/file.h"

namespace HVNQTMovie {
namespace {

constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();
// Distinct end times a track remembers before the cache starts over.
constexpr size_t kEndSampleCacheLimit = 4096;

// value × numerator / denominator without intermediate overflow, saturating.
uint64_t Rescale(uint64_t value, uint64_t numerator, uint64_t denominator) {
  // A product of two 64-bit values fits in 128 bits, so only the quotient can be too large. The
  // division rounds down: 1001 units at 30000 per second become 1001 × 600 / 30000 = 20 units at
  // 600 per second. The denominator must not be zero.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(value) * numerator / denominator;
  return scaled > kMaxU64 ? kMaxU64 : static_cast<uint64_t>(scaled);
}

// Compares before adding, because the unsigned sum would wrap instead of exceeding the maximum.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > kMaxU64 - b ? kMaxU64 : a + b; }

uint64_t ClampToUnsigned(__int128 value) {
  if (value < 0) return 0;
  return value > static_cast<__int128>(kMaxU64) ? kMaxU64 : static_cast<uint64_t>(value);
}

// Yields 0 for a track whose description was not kept, and throws for a type outside the four
// cases. LocatedSampleCount calls it outside its try block, so there the throw reaches the caller
// rather than ending the count.
uint16_t DataReferenceIndexOf(const QTTrack& track) {
  switch (track.type) {
    case QTTrackType::Video: return track.video ? track.video->dataReferenceIndex : 0;
    case QTTrackType::Audio: return track.audio ? track.audio->dataReferenceIndex : 0;
    case QTTrackType::Timecode: return track.timecode ? track.timecode->dataReferenceIndex : 0;
    case QTTrackType::TimedMetadata: return track.timedMetadata ? track.timedMetadata->dataReferenceIndex : 0;
    default: throw std::invalid_argument(ReaderMessage::kUnknownTrackType);
  }
}

}  // namespace

// Adds up the bytes of a run of samples. A count of 0 has to return before the zero-size check
// below: ReadSampleData asks for the bytes ahead of its first sample, and a sample that opens its
// chunk has none.
uint64_t QTMovieReader::ByteSizeOf(QTTrack& track, uint64_t firstSample, uint64_t count) {
  if (count == 0) return 0;
  uint64_t size = 0;
  switch (track.type) {
    case QTTrackType::Timecode:
      // Timecode samples are counted as 4 bytes each; the sample size table is not consulted.
      size = 4 * count;
      break;
    case QTTrackType::Video:
    case QTTrackType::TimedMetadata:
      size = track.sampleSizes.HasTable() ? track.sampleSizes.SumOfSizes(firstSample, count)
                                          : uint64_t{track.sampleSizes.ConstantSize()} * count;
      break;
    case QTTrackType::Audio:
      // Every sample is one frame of the entry's one frame size, whatever a
      // sample size table says: the size the clip's format announces. The
      // product fits: count < 2^32, and frameBytes equals a 32-bit field of
      // the entry or comes from two 16-bit ones.
      size = track.audio->frameBytes * count;
      break;
    default:
      throw std::invalid_argument(ReaderMessage::kUnknownTrackType);
  }
  // A nonzero count that adds up to no bytes means the size is unknown, as with an audio entry
  // whose frameBytes is 0. Throwing here keeps callers from taking it for a successful empty read.
  if (size == 0) throw std::invalid_argument(ReaderMessage::kUnknownSampleSize);
  return size;
}

// Locates up to count samples, and reads them when a destination is given. The result stops at the
// end of the chunk that holds firstSample, so a caller wanting more has to ask again from the next
// sample. With 10 samples per chunk, sample 14 is index 3 of the second chunk: the sizes of
// samples 11 to 13 are added to the chunk offset, and at most 7 samples come back.
SampleRange QTMovieReader::ReadSampleData(size_t trackIndex, uint64_t firstSample, uint64_t count, void* destination,
                                          size_t destinationSize) {
  QTTrack& track = MutableTrack(trackIndex);
  const uint16_t dataReference = DataReferenceIndexOf(track);
  const uint64_t totalSamples = track.timeToSample.TotalSamples();
  // Sample numbers start at 1. The upper bound has to come from the time table, because the last
  // run of the sample to chunk table has no end and Locate would accept a larger number.
  if (firstSample == 0 || firstSample > totalSamples) throw std::invalid_argument(ReaderMessage::kSampleNotInRange);

  const ChunkPosition position = track.sampleToChunk.Locate(firstSample);
  if (position.descriptionId != dataReference) throw std::invalid_argument(ReaderMessage::kDescriptionId);
  const uint64_t chunkOffset = track.chunkOffsets.OffsetOf(position.chunk);
  const uint64_t before = ByteSizeOf(track, firstSample - position.indexInChunk, position.indexInChunk);
  if (before > kMaxU64 - chunkOffset) throw std::invalid_argument(ReaderMessage::kSampleData);

  SampleRange range;
  range.fileOffset = chunkOffset + before;
  const uint64_t inChunk = position.samplesPerChunk - position.indexInChunk;
  const uint64_t left = totalSamples - firstSample + 1;
  // The cast loses nothing: left cannot exceed the track's total, which TimeToSampleCursor::Attach
  // keeps below 2^32 - 1.
  range.sampleCount = static_cast<uint32_t>(std::min({inChunk, count, left}));
  range.byteSize = ByteSizeOf(track, firstSample, range.sampleCount);
  if (range.byteSize > kMaxU64 - range.fileOffset) throw std::invalid_argument(ReaderMessage::kSampleData);

  if (destination != nullptr && range.sampleCount != 0) {
    if (range.byteSize > destinationSize) throw std::invalid_argument(ReaderMessage::kDestinationTooSmall);
    const iovec segment{destination, static_cast<size_t>(range.byteSize)};
    // A short read counts as a failure, though the destination may by then hold part of the data.
    if (ReadSegments({&segment, 1}, range.fileOffset) != range.byteSize) {
      throw std::invalid_argument(ReaderMessage::kSampleData);
    }
  }
  return range;
}

// Counts the samples from sample 1 onward that can be located and lie inside the file, one chunk
// per step. A chunk that runs past the end of the file contributes nothing: with 10 samples per
// chunk and the file ending inside the second chunk, the answer is 10.
uint64_t QTMovieReader::LocatedSampleCount(size_t trackIndex, uint64_t limit) {
  QTTrack& track = MutableTrack(trackIndex);
  const uint16_t dataReference = DataReferenceIndexOf(track);
  limit = std::min({limit, track.timeToSample.TotalSamples(), uint64_t{track.sampleSizes.SampleCount()}});
  uint64_t located = 0;
  while (located < limit) {
    const uint64_t first = located + 1;
    try {
      const ChunkPosition position = track.sampleToChunk.Locate(first);
      if (position.descriptionId != dataReference) break;
      const uint64_t offset = track.chunkOffsets.OffsetOf(position.chunk);
      // Only the samples counted need to lie in the file.
      const uint64_t samples = std::min<uint64_t>(position.samplesPerChunk - position.indexInChunk, limit - located);
      // A throw from here, for example for an unknown sample size, also just ends the count.
      const uint64_t bytes = ByteSizeOf(track, first, samples);
      // The offset is compared first so that the subtraction after it cannot wrap.
      if (offset > fileSize_ || bytes > fileSize_ - offset) break;
      located += samples;
    } catch (const std::invalid_argument&) {
      break;  // a table that does not reach this chunk
    }
  }
  return located;
}

// Reads whole sectors around the samples, which then begin lead bytes into the destination. With
// 512-byte sectors, 1000 bytes at offset 1300 give a start of 1024, a lead of 276 and a length of
// (999 + 276 + 512) / 512 × 512 = 1536. The destination must hold that rounded length, not just
// the sample bytes.
AlignedSampleRange QTMovieReader::ReadSamplesAligned(size_t trackIndex, uint64_t firstSample, uint64_t count,
                                                     void* destination, size_t destinationSize) {
  // A null destination makes this call locate the samples without reading them.
  const SampleRange range = ReadSampleData(trackIndex, firstSample, count, nullptr, 0);
  const uint64_t sector = GetSectorSize();
  const uint64_t alignedStart = range.fileOffset - range.fileOffset % sector;
  const uint64_t lead = range.fileOffset - alignedStart;
  // Whole sectors covering [lead, lead + byteSize); byteSize > 0 here.
  if (range.byteSize > kMaxU64 - lead - sector) throw std::invalid_argument(ReaderMessage::kDestinationTooSmall);
  const uint64_t alignedLength = (range.byteSize - 1 + lead + sector) / sector * sector;
  if (alignedLength > destinationSize) throw std::invalid_argument(ReaderMessage::kDestinationTooSmall);
  if (destination == nullptr) throw std::invalid_argument(ReaderMessage::kCacheNoDestination);
  const iovec segment{destination, static_cast<size_t>(alignedLength)};
  // The last sector may reach past the end of the file, so a short read is accepted as long as it
  // covers the last sample byte.
  if (ReadSegments({&segment, 1}, alignedStart) < lead + range.byteSize) {
    throw std::invalid_argument(ReaderMessage::kSampleData);
  }
  return {range.sampleCount, range.byteSize, lead};
}

// Fills the segments in order from one contiguous file range and returns the bytes obtained. The
// end of the file shows up as a smaller count, which callers compare with what they need; other
// read errors pass through as exceptions.
size_t QTMovieReader::ReadSegments(std::span<const iovec> segments, uint64_t offset) const {
  size_t wanted = 0;
  for (const iovec& segment : segments) wanted += segment.iov_len;
  if (wanted == 0) return 0;
  // A range that would pass the largest signed 64-bit offset is answered as if nothing could be
  // read there.
  if (offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - wanted) return 0;
  if (segments.size() == 1) return file_.ReadAt(segments[0].iov_base, segments[0].iov_len, offset);
  try {
    file_.ReadExactAtGathered(segments, offset);
    return wanted;
  } catch (const std::system_error& failure) {
    // Only the end-of-file code is absorbed; it leads to the segment loop below.
    if (failure.code() != std::error_code(static_cast<int>(kestrix::platform::FileError::EndOfFile),
                                          kestrix::platform::FileErrorCategory())) {
      throw;
    }
  }
  // The file ended inside the list: read segment by segment to learn where.
  size_t done = 0;
  // Starts again at the first segment, since the gathered read does not tell how far it came. With
  // three segments of 100 bytes and 250 bytes left in the file, this yields 100 + 100 + 50.
  for (const iovec& segment : segments) {
    const size_t got = file_.ReadAt(segment.iov_base, segment.iov_len, offset + done);
    done += got;
    if (got < segment.iov_len) break;
  }
  return done;
}

// ---- lookup ----

uint64_t QTMovieReader::PresentationTimeOf(QTTrack& track, uint64_t sample) {
  // The composition offset can be negative, so the sum is formed in signed 128-bit arithmetic and
  // a time before zero becomes 0.
  const __int128 time = static_cast<__int128>(track.timeToSample.DecodeTime(sample)) +
                        track.compositionOffsets.OffsetOf(sample);
  return ClampToUnsigned(time);
}

// With composition offsets, decode order need not be presentation order, so a search of the decode
// times alone could name the wrong sample. Returns 0 when the time table has no samples.
uint64_t QTMovieReader::FindSample(QTTrack& track, uint64_t mediaTime) {
  if (track.compositionOffsets.Present()) return FindSampleInPresentationOrder(track, mediaTime);
  return track.timeToSample.SampleAt(mediaTime);
}

// Finds the last sample that starts before endTime, which is exclusive and must not be 0. With
// samples 100 units long, an end of 300 looks up 299 and gives sample 3; looking up 300 would give
// sample 4.
uint64_t QTMovieReader::EndSample(QTTrack& track, uint64_t endTime) {
  const uint64_t key = endTime - 1;
  if (const auto cached = track.endSampleCache.find(key); cached != track.endSampleCache.end()) return cached->second;
  const uint64_t sample = track.timeToSample.SampleAt(key);
  // The cache is emptied as a whole at the limit, which bounds its memory; a dropped answer is
  // simply looked up again.
  if (track.endSampleCache.size() >= kEndSampleCacheLimit) track.endSampleCache.clear();
  track.endSampleCache.emplace(key, sample);
  return sample;
}

// Translates a time on the track's edited timeline into a time in its media. Example with 30000
// media and 600 movie units per second: time 45000 is movie time 900. A segment starting at 600
// begins at 30000 in media units, so the time lies 15000 into it; at normal rate and a segment
// media time of 2000, the target is 17000.
QTMovieReader::LookupTarget QTMovieReader::TargetOf(QTTrack& track, uint64_t mediaTime) {
  LookupTarget target;
  const uint64_t mediaScale = track.mediaTimeScale;
  const uint64_t movieScale = movieHeader_.timeScale;
  target.time = mediaTime;
  if (track.editList.Present()) {
    target.edited = true;
    // The segment is found in movie units; everything else stays in media units.
    EditSegment segment;
    if (!track.editList.Locate(Rescale(mediaTime, movieScale, mediaScale), segment)) {
      target.kind = LookupTarget::Kind::PastTheEdits;
      // The edit field stays in movie units, here the end of the list; LookupSample converts it.
      target.edit = track.editList.End();
      return target;
    }
    target.edit = segment.movieStart;
    target.segmentStartInMedia = Rescale(segment.movieStart, mediaScale, movieScale);
    target.segmentLength = Rescale(segment.segmentDuration, mediaScale, movieScale);
    // A negative media time marks an empty edit: the segment takes up time but shows no media.
    if (segment.mediaTime < 0) {
      target.kind = LookupTarget::Kind::EmptyEdit;
      return target;
    }
    const uint64_t intoSegment = mediaTime > target.segmentStartInMedia ? mediaTime - target.segmentStartInMedia : 0;
    // The rate is 16.16 fixed point, so 0x10000 keeps the distance and 0x8000 halves it. The
    // product is taken in 128 bits before the shift.
    const unsigned __int128 scaled = (static_cast<unsigned __int128>(intoSegment) * segment.mediaRate) >> 16;
    target.segmentMediaStart = static_cast<uint64_t>(segment.mediaTime);
    target.time = SaturatingAdd(scaled > kMaxU64 ? kMaxU64 : static_cast<uint64_t>(scaled), target.segmentMediaStart);
    target.segmentMediaEnd = SaturatingAdd(target.segmentMediaStart, target.segmentLength);
  }
  // A time past the media is pulled back to its total duration, for which SampleAt answers the
  // last sample.
  target.time = std::min(target.time, track.timeToSample.TotalDuration());
  return target;
}

// Describes the samples from mediaTime on: where they start on the edited timeline, how many there
// are and how long they last. Outside the media, in an empty edit or past the edits, it returns
// early with times but no sample index set.
SampleLookup QTMovieReader::LookupSample(size_t trackIndex, uint64_t mediaTime, uint32_t maxCount,
                                         const SampleReadRequest& read) {
  QTTrack& track = MutableTrack(trackIndex);
  SampleLookup result;
  const LookupTarget target = TargetOf(track, mediaTime);
  switch (target.kind) {
    case LookupTarget::Kind::PastTheEdits:
      result.presentationTime = Rescale(target.edit, track.mediaTimeScale, movieHeader_.timeScale);
      return result;
    case LookupTarget::Kind::EmptyEdit:
      result.presentationTime = target.segmentStartInMedia;
      result.duration = target.segmentLength;
      return result;
    case LookupTarget::Kind::Media:
      break;
  }

  const uint64_t sample = FindSample(track, target.time);
  if (sample == 0) return result;

  __int128 presentation = PresentationTimeOf(track, sample);
  // Moves the sample's time from the media back to the edited timeline. With a segment media start
  // of 2000 shown at 30000, a sample at 1500 gives 29500; the signed type carries the intermediate
  // -500.
  if (target.edited) presentation = presentation - target.segmentMediaStart + target.segmentStartInMedia;
  result.presentationTime = ClampToUnsigned(presentation);
  result.sampleIndex = static_cast<int64_t>(sample);

  const uint64_t totalDuration = track.timeToSample.TotalDuration();
  const uint64_t endTime = std::min(totalDuration, target.segmentMediaEnd);
  // EndSample subtracts 1 from its argument, so an end of 0 is handled here.
  const uint64_t endSample = endTime == 0 ? 0 : EndSample(track, endTime);
  // The end sample can precede the found one, which leaves a count of 0 instead of a wrapped
  // difference.
  uint64_t count = endSample >= sample ? std::min<uint64_t>(endSample - sample + 1, maxCount) : 0;

  if (read.destination != nullptr || read.wantLocation) {
    const SampleRange range = ReadSampleData(trackIndex, sample, count, read.destination, read.destinationSize);
    // Asking for data or a location also limits the count to one chunk; without either, the count
    // may span several.
    count = std::min<uint64_t>(count, range.sampleCount);
    result.fileOffset = range.fileOffset;
    result.byteSize = range.byteSize;
  }
  result.sampleCount = static_cast<uint32_t>(count);
  // Taken after the count is final, so the duration matches the samples reported.
  result.duration = track.timeToSample.DurationOf(sample, count);
  return result;
}

// Resolves a time the way LookupSample does but reads no sample data. The edit is in movie units,
// and sample is set only when the time falls on media.
SamplePlace QTMovieReader::PlaceOfLookup(size_t trackIndex, uint64_t mediaTime) {
  QTTrack& track = MutableTrack(trackIndex);
  const LookupTarget target = TargetOf(track, mediaTime);
  SamplePlace place;
  place.edit = target.edit;
  if (target.kind == LookupTarget::Kind::Media) place.sample = FindSample(track, target.time);
  return place;
}

}  // namespace HVNQTMovie
