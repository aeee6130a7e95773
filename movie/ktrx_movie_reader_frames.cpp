// Frame reads: the sample of a frame index and the run of frames it shows,
// its per-frame metadata block and bitstream in one gathered read, the block
// parse, the sidecar overlay and the frame header check.
#include <sys/uio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "movie/frame_header.h"
#include "movie/ktrx_movie_reader.h"
#include "movie/ktrx_reader_messages.h"
#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"

namespace kestrix {
namespace {

using HVNQTMovie::LoadU16BE;
using HVNQTMovie::LoadU32BE;
namespace Message = ClipReaderMessage;

// The block and its children share one header form: a big-endian size at byte 0, which counts the
// header too, and a tag at byte 4.
constexpr std::uint64_t kBlockHeaderSize = HVNQTMovie::kPerFrameMetadataBlockHeaderSize;
constexpr std::uint64_t kBlockGranule = HVNQTMovie::kPerFrameMetadataBlockGranule;
constexpr std::uint32_t kIsoTag = HVNQTMovie::FourCC("isoe");

// A product too large for 64 bits becomes the maximum. A wrapped one would turn a far frame
// position into an early media time and find the wrong sample.
std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return product > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                              : static_cast<std::uint64_t>(product);
}

// Big-endian elements of 4 or 2 bytes become host order; bytes are copied.
void CopySwapped(std::uint8_t* field, const std::uint8_t* payload, std::uint64_t size, std::uint64_t elementSize) {
  if (elementSize == 4) {
    for (std::uint64_t at = 0; at + 4 <= size; at += 4) {
      const std::uint32_t value = LoadU32BE(payload + at);
      std::memcpy(field + at, &value, 4);
    }
  } else if (elementSize == 2) {
    for (std::uint64_t at = 0; at + 2 <= size; at += 2) {
      const std::uint16_t value = LoadU16BE(payload + at);
      std::memcpy(field + at, &value, 2);
    }
  } else {
    // Any other element size is copied as stored, with no change of byte order.
    std::memcpy(field, payload, size);
  }
}

}  // namespace

// Throws unless the header describes a usable block: the right tag, a non-zero size in whole
// granules, and no more than `limit` or the reader's own maximum. `limit` is signed so that a
// caller can pass -1 for a sample with no room for any block.
void CheckPerFrameMetadataBlockHeader(std::uint64_t size, std::uint32_t tag, std::int64_t limit) {
  if (tag != HVNQTMovie::atom::kHvnf || size == 0) throw std::invalid_argument(Message::kPerFrameMetadata);
  if (size % kBlockGranule != 0) throw std::invalid_argument(Message::kBlockGranule);
  // The sign is tested before the cast, because -1 cast to unsigned would be the largest limit of
  // all and let any size through.
  if (limit < 0 || size > static_cast<std::uint64_t>(limit) || size > KtrxMovieReader::kMaxPerFrameBlockSize) {
    throw std::invalid_argument(Message::kBlockTooLarge);
  }
}

// Walks the child atoms and writes each known one into the record at the offset its key gives.
// Fields with no matching child keep what the caller put there, so the record has to come in
// filled with defaults.
void ParsePerFrameMetadataBlock(PerFrameMetadataRecord& record, const std::uint8_t* block, std::size_t size) {
  if (size < kBlockHeaderSize || LoadU32BE(block + 4) != HVNQTMovie::atom::kHvnf) return;
  // The smaller of the announced size and the bytes at hand bounds the walk, so a block that
  // claims too much is not read past its buffer.
  const std::uint64_t end = std::min<std::uint64_t>(LoadU32BE(block), size);
  auto* fields = reinterpret_cast<std::uint8_t*>(&record);
  // Zeroed so that the caller can tell that the block brought no gain; ReadFrame then derives one
  // from the ISO.
  record.analogGain = 0.0f;
  const PerFrameMetadataKeyTable& keys = GetPerFrameMetadataKeyTable();
  std::uint64_t at = kBlockHeaderSize;
  while (at + kBlockHeaderSize <= end) {
    const std::uint64_t childSize = LoadU32BE(block + at);
    if (childSize == 0) return;  // padding after the last child
    // A child smaller than its own header would make the payload length below wrap round.
    if (childSize < kBlockHeaderSize) throw std::invalid_argument(Message::kPerFrameMetadata);
    // A child that runs past the end stops the walk quietly, and the fields already written stay.
    // `at` never exceeds `end` here, so the subtraction cannot wrap.
    if (childSize > end - at) return;
    const std::uint32_t tag = LoadU32BE(block + at + 4);
    const std::uint8_t* payload = block + at + kBlockHeaderSize;
    const std::uint64_t length = childSize - kBlockHeaderSize;
    for (const PerFrameMetadataKeyInfo& key : keys) {
      if (key.tag != tag) continue;
      if (key.size == length) {
        CopySwapped(fields + key.offset, payload, length, key.elementSize);
      } else if (tag == kIsoTag && length == 2 && key.size == 4) {
        // An ISO stored in two bytes is widened into the four-byte field; any other size mismatch
        // leaves the field as it was.
        record.iso = LoadU16BE(payload);
      }
      break;
    }
    at += childSize;
  }
}

// The gain is two to the power of steps / 6, so six steps double it: a base and gain step that add
// up to 12 give 4.0, and a sum of -6 gives 0.5. An ISO the camera has no entry for gets the clip's
// gain.
float KtrxMovieReader::AnalogGainForIso(std::uint32_t iso) const {
  const IsoEntry* entry = camera_.FindIsoEntry(iso);
  if (entry == nullptr) return clipAnalogGain_;
  const auto steps = static_cast<std::int64_t>(camera_.Record()->isoStepBase) + entry->gainStep;
  return std::exp2f(static_cast<float>(steps) / 6.0f);
}

// Reads the block and, if its buffer is large enough, the bitstream in one gathered read that
// takes blockSize_ as the split between them. Returns false when the block gives another size;
// blockSize_ then holds that size and the same call has to be made again, since the bitstream was
// split at the wrong byte.
bool KtrxMovieReader::ReadBlockAndBitstream(HVNQTMovie::QTMovieReader& part, std::uint64_t offset,
                                            std::uint64_t sampleSize, void* bitstream,
                                            std::uint64_t bitstreamCapacity, bool aligned) {
  const std::uint64_t block = blockSize_;
  if (block > sampleSize || sampleSize - block < kFrameHeaderSize) throw std::invalid_argument(Message::kNotEnoughData);
  const std::uint64_t bitstreamSize = sampleSize - block;
  // The buffer is kept at exactly the block's size because ReadFrame passes its size() to the
  // parser as the block's length. Emptying it first avoids carrying old bytes over into the new
  // storage.
  if (metadataBuffer_.size() != block) {
    metadataBuffer_.clear();
    metadataBuffer_.shrink_to_fit();
    metadataBuffer_.resize(block);
  }

  // Four at most: the lead up to the block, the block, the bitstream and the tail that fills the
  // last sector.
  iovec segments[4];
  std::size_t count = 0;
  std::uint64_t start = offset;
  std::uint64_t total = 0;
  auto add = [&](void* base, std::uint64_t length) {
    segments[count++] = {base, static_cast<std::size_t>(length)};
    total += length;
  };
  if (aligned) {
    // With 4096-byte sectors, an offset of 10000 gives a lead of 1808, and the read starts at
    // 8192.
    const std::uint64_t lead = offset % scratchSectorSize_;
    start = offset - lead;
    if (lead != 0) add(scratchSector_.get(), lead);
  }
  add(metadataBuffer_.data(), block);
  // A buffer that is too small is left out of the read for now. Its size is judged only once the
  // block size is confirmed, since a wrong guess also makes bitstreamSize wrong.
  if (bitstream != nullptr && bitstreamCapacity >= bitstreamSize) add(bitstream, bitstreamSize);
  // Taken before the tail is added, so that only the lead, the block and the bitstream have to
  // arrive in full.
  const std::uint64_t needed = total;
  // A total of 10000 leaves 1808 bytes in the last 4096-byte sector, so 2288 are added. Lead and
  // tail may share the scratch sector because neither is looked at afterwards.
  if (aligned && total % scratchSectorSize_ != 0) add(scratchSector_.get(), scratchSectorSize_ - total % scratchSectorSize_);
  // The padding to whole sectors may run past the end of the file.
  if (part.ReadSegments({segments, count}, start) < needed) throw std::invalid_argument(Message::kSampleData);

  const std::uint64_t size = LoadU32BE(metadataBuffer_.data());
  CheckPerFrameMetadataBlockHeader(size, LoadU32BE(metadataBuffer_.data() + 4),
                                   static_cast<std::int64_t>(sampleSize - kFrameHeaderSize));
  if (size != block) {
    metadataBuffer_.clear();
    metadataBuffer_.shrink_to_fit();
    // Stored only after the header check, so the buffer of the next attempt stays within the
    // limits. The size also serves as the guess for later frames.
    blockSize_ = size;
    return false;
  }
  if (bitstream != nullptr && bitstreamCapacity < bitstreamSize) throw std::invalid_argument(Message::kBitstreamBuffer);
  return true;
}

KtrxMovieReader::FramePlace KtrxMovieReader::PlaceOf(std::uint64_t frameIndex) const {
  // The sample lookup clamps a time past the track's end to its last sample.
  if (frameIndex >= FrameCount()) throw std::out_of_range(Message::kFrameOutOfRange);
  // Frames are dealt to the files in turn. With three files and a frame duration of 1001, frame 7
  // is position 2 of part 1, at media time 2002.
  const std::uint64_t partCount = parts_.size();
  const std::size_t part = static_cast<std::size_t>(frameIndex % partCount);
  return {part, videoTracks_.at(part), SaturatingProduct(frameIndex / partCount, frameDuration_)};
}

// Gives nothing when the frame falls where the track has no sample. A sample index counts within
// its own file, so it identifies a sample only together with the part.
std::optional<KtrxMovieReader::ShownSample> KtrxMovieReader::SampleShowing(std::uint64_t frameIndex) {
  const FramePlace place = PlaceOf(frameIndex);
  const HVNQTMovie::SampleLookup found = parts_[place.part]->LookupSample(place.track, place.mediaTime, 0);
  if (found.sampleIndex < 0) return std::nullopt;
  return ShownSample{place.part, found.sampleIndex};
}

// Positions here count the frames of one file, not of the clip. Returns the first position after
// `position` that shows another sample, or `limit` if there is none; `position` must lie below
// `limit`.
std::uint64_t KtrxMovieReader::EndOfShownRunInPart(std::size_t part, std::uint64_t position, std::uint64_t limit) {
  HVNQTMovie::QTMovieReader& movie = *parts_[part];
  const std::size_t track = videoTracks_.at(part);
  const auto placeAt = [&](std::uint64_t at) {
    return movie.PlaceOfLookup(track, SaturatingProduct(at, frameDuration_));
  };
  HVNQTMovie::SamplePlace place = placeAt(position);
  for (;;) {
    // A lookup that has left a place never comes back to it as the position
    // grows: the first position that lands elsewhere is found by doubling
    // the step and then halving the interval.
    std::uint64_t before = position;  // lands at `place`
    std::uint64_t after = limit;      // lands elsewhere, or the limit
    // From position 10 with a limit of 100 and a run that ends at 17, the steps try 11, 13 and 17.
    // The halving then tries 15 and 16, finds both still in the run, and settles on 17.
    for (std::uint64_t step = 1; step < after - before;) {
      if (placeAt(before + step) != place) {
        after = before + step;
        break;
      }
      before += step;
      // Never onto the limit itself, and without overflow.
      step = step <= (after - before) / 2 ? step * 2 : after - before;
    }
    // `before` stays inside the run and `after` outside it or at the limit, so they end up as
    // neighbours with the boundary between them.
    while (after - before > 1) {
      const std::uint64_t middle = before + (after - before) / 2;
      (placeAt(middle) != place ? after : before) = middle;
    }
    // Nothing below the limit landed elsewhere. The limit itself was never looked up, as it may
    // lie past the last frame.
    if (after == limit) return limit;
    const HVNQTMovie::SamplePlace next = placeAt(after);
    if (next.sample != place.sample) return after;
    // The same sample (or none) from the next edit on: the run goes on.
    position = after;
    place = next;
  }
}

std::uint64_t KtrxMovieReader::EndOfShownRun(std::uint64_t frameIndex, std::uint64_t limit) {
  if (frameIndex >= limit || limit > FrameCount()) throw std::out_of_range(Message::kFrameOutOfRange);
  const std::uint64_t partCount = parts_.size();
  if (partCount == 1) return EndOfShownRunInPart(0, frameIndex, limit);
  // Frames go round the files, so the frame after one that shows a sample
  // shows another file's (or none). A run of frames without a sample ends at
  // the first frame after it that some file shows one for.
  if (SampleShowing(frameIndex)) return frameIndex + 1;
  std::uint64_t end = limit;
  // Each file is asked for its first position with a sample within the range, and the earliest of
  // these in clip order ends the run.
  for (std::size_t part = 0; part < partCount; ++part) {
    // The file's first position at or after frameIndex, and its first at or after the limit.
    const std::uint64_t from = frameIndex / partCount + (frameIndex % partCount > part ? 1 : 0);
    const std::uint64_t to = limit / partCount + (limit % partCount > part ? 1 : 0);
    if (from >= to) continue;
    const HVNQTMovie::SamplePlace first =
        parts_[part]->PlaceOfLookup(videoTracks_.at(part), SaturatingProduct(from, frameDuration_));
    // A place with sample 0 has no sample, so the search runs to the end of that gap. Otherwise
    // the file shows something at once.
    const std::uint64_t shown = first.sample != 0 ? from : EndOfShownRunInPart(part, from, to);
    if (shown < to) end = std::min(end, shown * partCount + part);
  }
  return end;
}

// The bitstream is delivered only along with a record. With a null record just the block header is
// read, which is enough to work out the bitstream size. A frame header that fails validation
// throws after the record and the bitstream have been written.
void KtrxMovieReader::ReadFrame(std::uint64_t frameIndex, PerFrameMetadataRecord* record, void* bitstream,
                                std::uint64_t bitstreamCapacity, std::uint64_t* bitstreamSize,
                                std::uint64_t* frameIndexRead, std::uint32_t* sampleDurationFrames,
                                std::uint32_t flags) {
  const FramePlace place = PlaceOf(frameIndex);
  const std::uint64_t partCount = parts_.size();
  const std::uint64_t partIndex = place.part;
  const std::uint64_t mediaTime = place.mediaTime;
  HVNQTMovie::QTMovieReader& part = *parts_[partIndex];
  const std::size_t track = place.track;
  const bool aligned = (flags & kReadFrameAlignedRead) != 0;

  // Made at the first aligned read and kept for later ones, with the first file's sector size used
  // for all parts.
  if (aligned && !scratchSector_) {
    const std::uint64_t sector = parts_[0]->GetSectorSize();
    scratchSector_.reset(new std::uint8_t[sector]);
    scratchSectorSize_ = sector;
  }

  // A frame is dropped when the sample found starts earlier, or when the
  // frame's time falls in an empty edit (no sample at all).
  const HVNQTMovie::SampleLookup found = part.LookupSample(track, mediaTime, 0);
  if ((flags & kReadFrameAcceptDropped) == 0 && (found.presentationTime != mediaTime || found.sampleIndex < 0)) {
    throw std::out_of_range(Message::kFrameDropped);
  }
  HVNQTMovie::SampleReadRequest locate;
  locate.wantLocation = true;
  const HVNQTMovie::SampleLookup sample = part.LookupSample(track, mediaTime, 1, locate);
  // Reached only when dropped frames are accepted. The record is zeroed and the size set to 0, but
  // frameIndexRead and sampleDurationFrames are not written.
  if (sample.sampleIndex < 0) {
    if (record != nullptr) std::memset(static_cast<void*>(record), 0, sizeof *record);
    if (bitstreamSize != nullptr) *bitstreamSize = 0;
    return;
  }
  const std::uint64_t sampleSize = sample.byteSize;
  const auto fileSize = static_cast<std::uint64_t>(part.GetFileSize());
  // The offset is checked first so that the subtraction cannot wrap; adding offset and size
  // instead could overflow.
  if (sample.fileOffset > fileSize || sampleSize > fileSize - sample.fileOffset) {
    throw std::invalid_argument(Message::kSampleData);
  }

  std::uint64_t block = 0;
  if (record == nullptr) {
    std::uint8_t header[kBlockHeaderSize];
    const iovec segment{header, sizeof header};
    if (part.ReadSegments({&segment, 1}, sample.fileOffset) != sizeof header) {
      throw std::invalid_argument(Message::kSampleData);
    }
    block = LoadU32BE(header);
    const std::int64_t limit = sampleSize < kFrameHeaderSize ? -1 : static_cast<std::int64_t>(sampleSize - kFrameHeaderSize);
    CheckPerFrameMetadataBlockHeader(block, LoadU32BE(header + 4), limit);
  } else {
    // The block size is guessed from the previous frame; a wrong guess costs
    // one more read with the size the block gives.
    if (!ReadBlockAndBitstream(part, sample.fileOffset, sampleSize, bitstream, bitstreamCapacity, aligned) &&
        !ReadBlockAndBitstream(part, sample.fileOffset, sampleSize, bitstream, bitstreamCapacity, aligned)) {
      throw std::invalid_argument(Message::kPerFrameMetadata);
    }
    block = blockSize_;

    // Parsed into a local copy, so a malformed block throws before the caller's record is touched.
    PerFrameMetadataRecord parsed = DefaultPerFrameMetadataRecord();
    ParsePerFrameMetadataBlock(parsed, metadataBuffer_.data(), metadataBuffer_.size());
    if (parsed.analogGain == 0.0f) parsed.analogGain = AnalogGainForIso(parsed.iso);
    *record = parsed;
    // Comes after the gain is filled in, because the overlay checks an edited ISO against the
    // record's analog gain.
    if (flags & kReadFrameApplySidecar) OverlaySidecar(frameIndex, *record, parsed.iso);

    if ((flags & kReadFrameValidateHeader) && bitstream != nullptr &&
        !FrameHeader::Validate(*static_cast<FrameHeader*>(bitstream), sampleSize - block)) {
      throw std::invalid_argument(Message::kFrameHeader);
    }
  }

  if (frameIndexRead != nullptr) {
    // Reverses PlaceOf from the start of the sample found: with three files, time 2002 at 1001 per
    // frame in part 1 gives 2002 * 3 / 1001 + 1 = 7. If that frame was dropped and the sample
    // starts at 1001, the result is 4.
    const unsigned __int128 index =
        static_cast<unsigned __int128>(found.presentationTime) * partCount / frameDuration_ + partIndex;
    *frameIndexRead = index > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                                         : static_cast<std::uint64_t>(index);
  }
  if (sampleDurationFrames != nullptr) {
    // Whole frames within the sample's own file, rounded down: a duration of 3003 at 1001 per
    // frame counts as 3, however many files the clip has.
    const std::uint64_t frames = sample.duration / frameDuration_;
    *sampleDurationFrames = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, 0xFFFFFFFFu));
  }
  if (bitstreamSize != nullptr) *bitstreamSize = sampleSize - block;
}

std::optional<std::uint64_t> KtrxMovieReader::FirstFrameWithSample() {
  const std::uint64_t partCount = parts_.size();
  const std::uint64_t frames = FrameCount();
  std::optional<std::uint64_t> first;
  for (std::uint64_t partIndex = 0; partIndex < partCount; ++partIndex) {
    HVNQTMovie::QTMovieReader& part = *parts_[partIndex];
    const std::size_t track = videoTracks_.at(partIndex);
    // Each empty segment is stepped over once: the time only moves forward.
    for (std::uint64_t time = 0;;) {
      const HVNQTMovie::SampleLookup found = part.LookupSample(track, time, 0);
      if (found.sampleIndex >= 0) {
        // Rounded up to the first frame time at or after the sample's start: a start of 2500 at
        // 1001 per frame gives position 3, which is frame 7 in part 1 of two.
        const std::uint64_t position = found.presentationTime / frameDuration_ +
                                       (found.presentationTime % frameDuration_ != 0 ? 1 : 0);
        const unsigned __int128 frame = static_cast<unsigned __int128>(position) * partCount + partIndex;
        if (frame < frames && (!first || frame < *first)) first = static_cast<std::uint64_t>(frame);
        break;
      }
      const std::uint64_t end = found.presentationTime + found.duration;
      // A gap of no length, or one whose end wraps or does not advance, would loop for ever, so
      // the search in this file ends there.
      if (found.duration == 0 || end < found.presentationTime || end <= time) break;
      time = end;
    }
  }
  return first;
}

// Writes the sidecar's values straight into the record's fields. `parsedIso` is the ISO from
// before any edit, to go back to when the edited one is refused.
void KtrxMovieReader::OverlaySidecar(std::uint64_t frameIndex, PerFrameMetadataRecord& record,
                                     std::uint32_t parsedIso) {
  ClipSidecarHolder* sidecar = Sidecar();
  if (sidecar == nullptr || !sidecar->HasValues()) return;
  auto* fields = reinterpret_cast<std::uint8_t*>(&record);
  for (const PerFrameMetadataKeyInfo& key : GetPerFrameMetadataKeyTable()) {
    std::size_t copied = 0;
    sidecar->ApplyPerFrameValue(frameIndex, static_cast<KtrxMetadataPerFrameKey>(key.key), key.valueType,
                                fields + key.offset, key.size, &copied);
  }
  // An ISO edit stands only where the camera reaches that ISO at the frame's
  // analog gain.
  if (record.iso != parsedIso && camera_.FindIsoEntryForGain(record.iso, record.analogGain) == nullptr) {
    record.iso = parsedIso;
  }
}

void KtrxMovieReader::ApplySidecarPerFrameOverrides(std::uint64_t frameIndex, const PerFrameMetadataRecord* source,
                                                    PerFrameMetadataRecord* destination) {
  if (source == nullptr || destination == nullptr) return;
  // Saved before the overlay, so it still holds the unedited ISO when source and destination are
  // the same record.
  const std::uint32_t parsedIso = source->iso;
  *destination = *source;
  OverlaySidecar(frameIndex, *destination, parsedIso);
}

}  // namespace kestrix
