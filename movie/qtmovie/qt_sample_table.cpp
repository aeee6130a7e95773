/*
 * Answers questions about a track's sample tables by reading entries through the buffer on demand,
 * without holding whole tables in memory. Tables made of runs share RunCursor: attaching scans the
 * table once, checks its entries and records checkpoints, and Seek later moves to the run that
 * holds a value. The traits supply decoding and run lengths, and the cursors turn the current run
 * into samples, times, chunks or edits. Chunk offsets, sample sizes and sync samples are addressed
 * by index instead. Tables must be attached before lookup, and a cursor's current run lasts only
 * until its next seek.
 */
#include "movie/qtmovie/qt_sample_table.h"

#include <algorithm>
#include <stdexcept>

#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"
#include "movie/qtmovie/qt_reader_messages.h"

namespace HVNQTMovie {
namespace {

// Marks a run without an end. Because the value is reserved, AddSpan also rejects an ordinary sum
// that would land exactly on it.
constexpr uint64_t kUnbounded = ~uint64_t{0};

// Adds a span to a running start; a run that never ends saturates, any other
// sum must stay representable.
uint64_t AddSpan(uint64_t start, uint64_t span) {
  if (span == kUnbounded || start == kUnbounded) return kUnbounded;
  if (span >= kUnbounded - start) throw std::invalid_argument(ReaderMessage::kTableEntry);
  return start + span;
}

}  // namespace

// Resizes the caller's buffer to the entries read, so a buffer passed again can reuse its storage.
// Anything less than the full byte count throws.
void ReadTableEntries(QTMovieReaderBuffer& cache, uint64_t position, size_t entrySize, size_t entryCount,
                      std::vector<uint8_t>& out) {
  const size_t bytes = entrySize * entryCount;
  out.resize(bytes);
  if (bytes != 0 && cache.ReadAt(position, out.data(), bytes) != bytes) {
    throw std::invalid_argument(ReaderMessage::kAtomData);
  }
}

// Scans the whole table once. The cursor counts as detached during the scan, so when an entry is
// rejected, Seek answers false instead of using a half-built checkpoint list.
template <typename Traits>
void RunCursor<Traits>::Attach(QTMovieReaderBuffer* cache, TableLocation location,
                               std::array<uint64_t, kKeys> origin) {
  cache_ = nullptr;
  checkpoints_.clear();
  if (location.entryCount == 0) throw std::invalid_argument(Traits::kEmptyTable);
  constexpr size_t kEntrySize = Traits::kEntrySize;
  constexpr uint32_t kBatch = 512;
  std::vector<uint8_t> batch;
  Position running;
  running.start = origin;
  for (uint32_t first = 0; first < location.entryCount; first += kBatch) {
    const uint32_t count = std::min(kBatch, location.entryCount - first);
    // Decoding may need the entry that follows, so a batch that is not the last reads one extra.
    // For 600 entries the first read takes 513 and the second 88.
    const bool followed = uint64_t{first} + count < location.entryCount;
    ReadTableEntries(*cache, location.firstEntry + uint64_t{first} * kEntrySize, kEntrySize, count + (followed ? 1 : 0),
                     batch);
    for (uint32_t j = 0; j < count; ++j) {
      const uint32_t index = first + j;
      // Saved before the entry's own spans are added, so a checkpoint holds the values at which
      // its entry starts. Index 0 qualifies, which guarantees at least one checkpoint.
      if (index % kCheckpointInterval == 0) checkpoints_.push_back(running);
      const bool last = index + 1 == location.entryCount;
      const uint8_t* bytes = batch.data() + size_t{j} * kEntrySize;
      const Entry entry = Traits::Decode(bytes, last ? nullptr : bytes + kEntrySize);
      const auto spans = Traits::Spans(entry, last);
      for (size_t k = 0; k < kKeys; ++k) running.start[k] = AddSpan(running.start[k], spans[k]);
      ++running.index;
    }
  }
  // After the last entry the running values are the exclusive ends that Seek tests against.
  end_ = running.start;
  // Must be set before Load, which reads through it.
  cache_ = cache;
  location_ = location;
  Load(checkpoints_.front());
}

// Makes one entry current, reading its successor along with it where there is one. The position is
// passed in because an entry does not store its own start. A failed read or decode throws before
// the current run is changed.
template <typename Traits>
void RunCursor<Traits>::Load(const Position& position) {
  const bool last = position.index + 1 == location_.entryCount;
  uint8_t bytes[2 * Traits::kEntrySize];
  const size_t size = last ? Traits::kEntrySize : 2 * Traits::kEntrySize;
  if (cache_->ReadAt(location_.firstEntry + uint64_t{position.index} * Traits::kEntrySize, bytes, size) != size) {
    throw std::invalid_argument(Traits::kEmptyTable);
  }
  entry_ = Traits::Decode(bytes, last ? nullptr : bytes + Traits::kEntrySize);
  span_ = Traits::Spans(entry_, last);
  position_ = position;
}

// The next run starts where the current one ends. Callers first check that the current entry is
// not the last.
template <typename Traits>
void RunCursor<Traits>::LoadNext() {
  Position next = position_;
  for (size_t k = 0; k < kKeys; ++k) next.start[k] = AddSpan(next.start[k], span_[k]);
  ++next.index;
  Load(next);
}

// Moves to the run that contains v for key k, trying the current run, then the next one, then the
// nearest checkpoint. Lookups in rising order thus seldom leave the first two steps. The cursor
// may have moved even when the answer is false.
template <typename Traits>
bool RunCursor<Traits>::Seek(size_t k, uint64_t v) {
  if (cache_ == nullptr || v >= end_[k] || v < checkpoints_.front().start[k]) return false;
  if (Holds(k, v)) return true;
  if (v >= position_.start[k] && position_.index + 1 < location_.entryCount) {
    LoadNext();
    if (Holds(k, v)) return true;
  }
  // Finds the first checkpoint that starts above v; the one before it is the place to walk from.
  // With checkpoints at 1, 900 and 2000, the value 950 starts from 900. The range check at the top
  // ensures that such a predecessor exists.
  auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), v,
                                [k](uint64_t value, const Position& p) { return value < p.start[k]; });
  Load(*(after - 1));
  while (!Holds(k, v)) {
    if (position_.index + 1 >= location_.entryCount) return false;
    LoadNext();
  }
  return true;
}

// SampleAt divides by the delta, so refusing a zero delta here also keeps it from dividing by
// zero.
TimeToSampleTraits::Entry TimeToSampleTraits::Decode(const uint8_t* bytes, const uint8_t*) {
  const Entry entry{LoadU32BE(bytes), LoadU32BE(bytes + 4)};
  // A zero delta would leave samples without a time of their own.
  if (entry.sampleCount != 0 && entry.sampleDelta == 0) throw std::invalid_argument(ReaderMessage::kTableEntry);
  return entry;
}

// Key 0 counts samples and key 1 counts time. The product of two 32-bit values fits in 64 bits and
// stays below the unbounded mark.
std::array<uint64_t, 2> TimeToSampleTraits::Spans(const Entry& entry, bool) {
  return {entry.sampleCount, uint64_t{entry.sampleCount} * entry.sampleDelta};
}

// An entry gives only its first chunk, so the length of its run comes from the next entry, and
// first chunks must strictly increase. First chunks 1 and 4 make a run of 3 chunks, which is 30
// samples at 10 per chunk.
SampleToChunkTraits::Entry SampleToChunkTraits::Decode(const uint8_t* bytes, const uint8_t* next) {
  Entry entry{LoadU32BE(bytes), LoadU32BE(bytes + 4), LoadU32BE(bytes + 8), ~uint32_t{0}};
  if (entry.firstChunk == 0 || entry.samplesPerChunk == 0) throw std::invalid_argument(ReaderMessage::kTableEntry);
  if (next != nullptr) {
    const uint32_t nextFirstChunk = LoadU32BE(next);
    if (nextFirstChunk <= entry.firstChunk) throw std::invalid_argument(ReaderMessage::kTableEntry);
    entry.chunksInRun = nextFirstChunk - entry.firstChunk;
  }
  return entry;
}

std::array<uint64_t, 1> SampleToChunkTraits::Spans(const Entry& entry, bool last) {
  // The table does not say where its last run stops. Callers limit it by the track's sample total
  // and by the number of chunk offsets.
  if (last) return {kUnbounded};
  return {uint64_t{entry.chunksInRun} * entry.samplesPerChunk};
}

CompositionOffsetTraits::Entry CompositionOffsetTraits::Decode(const uint8_t* bytes, const uint8_t*) {
  // Stored as signed whatever the table's kind; OffsetOf reads the same bits as unsigned when
  // needed.
  return {LoadU32BE(bytes), static_cast<int32_t>(LoadU32BE(bytes + 4))};
}

std::array<uint64_t, 1> CompositionOffsetTraits::Spans(const Entry& entry, bool) { return {entry.sampleCount}; }

EditListTraits::Entry EditListTraits::Decode(const uint8_t* bytes, const uint8_t*) {
  const Entry entry{LoadU32BE(bytes), static_cast<int32_t>(LoadU32BE(bytes + 4)), LoadU32BE(bytes + 8)};
  // -1 is the one negative media time accepted, and TargetOf treats it as an empty edit.
  if (entry.mediaTime < -1) throw std::invalid_argument(ReaderMessage::kEditNotInRange);
  return entry;
}

std::array<uint64_t, 1> EditListTraits::Spans(const Entry& entry, bool) { return {entry.segmentDuration}; }

// The RunCursor members are defined in this source file, so a further traits type needs its own
// instantiation here for other sources to link.
template class RunCursor<TimeToSampleTraits>;
template class RunCursor<SampleToChunkTraits>;
template class RunCursor<CompositionOffsetTraits>;
template class RunCursor<EditListTraits>;

// ---- time to sample ----

void TimeToSampleCursor::Attach(QTMovieReaderBuffer* cache, TableLocation location) {
  // Samples count from 1 and time from 0. Entries of 3 samples at 100 and 2 samples at 50 start at
  // (1, 0) and (4, 300) and end at (6, 400), which makes 5 samples and a duration of 400.
  runs_.Attach(cache, location, {1, 0});
  totalSamples_ = runs_.End(kSample) - 1;
  totalDuration_ = runs_.End(kTime);
  // Sample numbers are 32-bit wherever they leave the reader.
  if (totalSamples_ >= 0xffffffffu) throw std::invalid_argument(ReaderMessage::kTableEntry);
}

// Finds the sample being decoded at time t. For runs of 3 samples at 100 and 2 at 50, t = 360
// gives 4 + 60 / 50 = 5. A time at or past the end gives the last sample, and 0 means the table
// has no samples.
uint64_t TimeToSampleCursor::SampleAt(uint64_t t) {
  if (totalSamples_ == 0) return 0;
  if (t >= totalDuration_ || !runs_.Seek(kTime, t)) return totalSamples_;
  const auto& entry = runs_.Current();
  const uint64_t s = runs_.Start(kSample) + (t - runs_.Start(kTime)) / entry.sampleDelta;
  return std::min(s, totalSamples_);
}

// A sample outside the table is given the total duration as its time; no error is raised.
uint64_t TimeToSampleCursor::DecodeTime(uint64_t s) {
  if (!runs_.Seek(kSample, s)) return totalDuration_;
  return runs_.Start(kTime) + (s - runs_.Start(kSample)) * runs_.Current().sampleDelta;
}

uint32_t TimeToSampleCursor::Delta(uint64_t s) {
  if (!runs_.Seek(kSample, s)) return 0;
  return runs_.Current().sampleDelta;
}

// Adds up whole stretches of a run instead of single samples. With runs of 3 at 100 and 2 at 50,
// two samples from sample 3 take 100 from the first run and 50 from the second. Samples beyond the
// table add nothing.
uint64_t TimeToSampleCursor::DurationOf(uint64_t s, uint64_t count) {
  uint64_t duration = 0;
  while (count > 0 && s >= 1 && runs_.Seek(kSample, s)) {
    const uint64_t inRun = runs_.Start(kSample) + runs_.Span(kSample) - s;
    const uint64_t take = std::min(count, inRun);
    duration += take * runs_.Current().sampleDelta;
    s += take;
    count -= take;
  }
  return duration;
}

// ---- sample to chunk ----

void SampleToChunkCursor::Attach(QTMovieReaderBuffer* cache, TableLocation location) {
  runs_.Attach(cache, location, {1});
}

// Divides the distance into the run by the samples per chunk. In a run starting at sample 31 and
// chunk 4 with 5 samples per chunk, sample 43 lies 12 in: chunk 4 + 12 / 5 = 6, index 2. The chunk
// may exceed the chunk offset table, which ChunkOffsetTable::OffsetOf checks.
ChunkPosition SampleToChunkCursor::Locate(uint64_t s) {
  if (s == 0 || !runs_.Seek(0, s)) throw std::invalid_argument(ReaderMessage::kSampleNotInRange);
  const auto& entry = runs_.Current();
  const uint64_t relative = s - runs_.Start(0);
  ChunkPosition position;
  position.chunk = relative / entry.samplesPerChunk + entry.firstChunk;
  position.indexInChunk = static_cast<uint32_t>(relative % entry.samplesPerChunk);
  position.samplesPerChunk = entry.samplesPerChunk;
  position.descriptionId = entry.descriptionId;
  return position;
}

// ---- composition offsets ----

void CompositionOffsetCursor::Attach(QTMovieReaderBuffer* cache, TableLocation location, bool signedOffsets) {
  signedOffsets_ = signedOffsets;
  runs_.Attach(cache, location, {1});
}

// Without a table, or for a sample the table does not reach, the offset is 0 and presentation time
// equals decode time.
int64_t CompositionOffsetCursor::OffsetOf(uint64_t s) {
  if (!Present() || !runs_.Seek(0, s)) return 0;
  const int32_t offset = runs_.Current().offset;
  // The same bits 0xFFFFFFFE mean -2 in a signed table and 4294967294 in an unsigned one.
  return signedOffsets_ ? int64_t{offset} : int64_t{static_cast<uint32_t>(offset)};
}

// ---- edit list ----

void EditListCursor::Attach(QTMovieReaderBuffer* cache, TableLocation location) { runs_.Attach(cache, location, {0}); }

// Takes a time in movie units. The values are copied out, so the segment stays valid when the
// cursor moves; past the last edit the segment is left untouched.
bool EditListCursor::Locate(uint64_t t, EditSegment& segment) {
  if (!runs_.Seek(0, t)) return false;
  const auto& entry = runs_.Current();
  segment.movieStart = runs_.Start(0);
  segment.segmentDuration = entry.segmentDuration;
  segment.mediaTime = entry.mediaTime;
  segment.mediaRate = entry.mediaRate;
  return true;
}

// ---- chunk offsets ----

void ChunkOffsetTable::Attach(QTMovieReaderBuffer* cache, TableLocation location, bool sixtyFourBit) {
  cache_ = cache;
  location_ = location;
  sixtyFourBit_ = sixtyFourBit;
}

uint64_t ChunkOffsetTable::OffsetOf(uint64_t chunk) {
  // Chunks are numbered from 1, so the entry read below is at chunk - 1. The upper check matters
  // because the open last run can produce chunk numbers beyond this table.
  if (cache_ == nullptr || chunk == 0 || chunk > location_.entryCount) {
    throw std::invalid_argument(ReaderMessage::kChunkIndex);
  }
  const size_t entrySize = sixtyFourBit_ ? 8 : 4;
  uint8_t bytes[8];
  if (cache_->ReadAt(location_.firstEntry + (chunk - 1) * entrySize, bytes, entrySize) != entrySize) {
    throw std::invalid_argument(ReaderMessage::kChunkTable);
  }
  return sixtyFourBit_ ? LoadU64BE(bytes) : LoadU32BE(bytes);
}

// ---- sample sizes ----

void SampleSizeTable::Attach(QTMovieReaderBuffer* cache, uint32_t constantSize, uint32_t sampleCount,
                             uint64_t firstEntry) {
  cache_ = cache;
  constantSize_ = constantSize;
  sampleCount_ = sampleCount;
  firstEntry_ = firstEntry;
}

uint64_t SampleSizeTable::SumOfSizes(uint64_t s, uint64_t count) {
  if (count == 0) return 0;
  // The start is checked first so that the subtraction cannot wrap. With 10 samples and s = 8, at
  // most 3 may be summed.
  if (cache_ == nullptr || s == 0 || s - 1 >= sampleCount_ || count > sampleCount_ - (s - 1)) {
    throw std::invalid_argument(ReaderMessage::kSampleNotInRange);
  }
  constexpr uint64_t kBatch = 1024;
  // Cannot overflow: it adds fewer than 2^32 values of 32 bits each.
  uint64_t sum = 0;
  uint64_t index = s - 1;
  while (count > 0) {
    const uint64_t take = std::min(count, kBatch);
    // Batches keep the scratch buffer, which Largest also uses, at 4096 bytes or less.
    ReadTableEntries(*cache_, firstEntry_ + index * 4, 4, take, scratch_);
    for (uint64_t i = 0; i < take; ++i) sum += LoadU32BE(scratch_.data() + i * 4);
    index += take;
    count -= take;
  }
  return sum;
}

// Reads the whole table on each call, as the result is not kept. Without a table the constant size
// is the answer.
uint32_t SampleSizeTable::Largest() {
  if (!HasTable()) return constantSize_;
  constexpr uint32_t kBatch = 1024;
  uint32_t largest = 0;
  for (uint32_t first = 0; first < sampleCount_; first += kBatch) {
    const uint32_t take = std::min(kBatch, sampleCount_ - first);
    ReadTableEntries(*cache_, firstEntry_ + uint64_t{first} * 4, 4, take, scratch_);
    for (uint32_t i = 0; i < take; ++i) largest = std::max(largest, LoadU32BE(scratch_.data() + size_t{i} * 4));
  }
  return largest;
}

// ---- sync samples ----

void SyncSampleTable::Attach(QTMovieReaderBuffer* cache, TableLocation location) {
  if (location.entryCount == 0) throw std::invalid_argument(ReaderMessage::kSampleNotInRange);
  cache_ = cache;
  location_ = location;
}

// Takes an index from 0. The table must be attached, and callers keep the index below the entry
// count.
uint64_t SyncSampleTable::EntryAt(uint32_t index) {
  uint8_t bytes[4];
  if (cache_->ReadAt(location_.firstEntry + uint64_t{index} * 4, bytes, 4) != 4) {
    throw std::invalid_argument(ReaderMessage::kSampleNotInRange);
  }
  return LoadU32BE(bytes);
}

// Binary search for the first entry greater than s, with one 4-byte read per step; the entry count
// means there is none. For entries 1, 31 and 61, s = 31 gives index 2, so AtOrBefore answers 31
// and After answers 61.
uint32_t SyncSampleTable::UpperBound(uint64_t s) {
  uint32_t low = 0;
  uint32_t high = location_.entryCount;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (EntryAt(middle) <= s) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

uint64_t SyncSampleTable::AtOrBefore(uint64_t s) {
  const uint32_t after = UpperBound(s);
  // With no sync sample at or before s, decoding has to begin at the first sample.
  if (after == 0) return 1;
  // An unsorted table must still answer inside [1, s].
  return std::clamp<uint64_t>(EntryAt(after - 1), 1, std::max<uint64_t>(s, 1));
}

uint64_t SyncSampleTable::After(uint64_t s) {
  const uint32_t after = UpperBound(s);
  if (after >= location_.entryCount) return kNone;
  const uint64_t sample = EntryAt(after);
  // In an unsorted table the entry found may not lie after s; answering kNone then keeps a caller
  // that steps forward from going back.
  return sample > s ? sample : kNone;
}

}  // namespace HVNQTMovie
