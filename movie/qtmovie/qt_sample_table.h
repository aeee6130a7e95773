#pragma once
// Cursors over the sample tables of a track. The tables stay in the file and
// are read entry by entry through the block cache; each cursor keeps the
// entry it used last, so sequential access reads every entry about once.
//
// Tables whose entries are runs ("stts", "stsc", "ctts", "elst") share one
// cursor: attaching it reads the table once, refuses entries that would make
// later arithmetic divide by zero or wrap, and keeps the running starts of
// every 64th entry so that a jump costs a binary search and a short walk.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "movie/qtmovie/qt_block_cache.h"
#include "movie/qtmovie/qt_reader_messages.h"

namespace HVNQTMovie {

// Fixed-size entries of a table that follow its count inside an atom.
struct TableLocation {
  uint64_t firstEntry = 0;  // file position of entry 0
  uint32_t entryCount = 0;
};

// Reads entryCount entries of entrySize bytes at location into out (resized).
// The caller has checked that they lie inside their atom.
void ReadTableEntries(QTMovieReaderBuffer& cache, uint64_t position, size_t entrySize, size_t entryCount,
                      std::vector<uint8_t>& out);

// A table of runs; Traits gives the entry layout, the number of running keys
// (sample number, time), each entry's span in every key, and its checks.
template <typename Traits>
class RunCursor {
 public:
  using Entry = typename Traits::Entry;
  static constexpr size_t kKeys = Traits::kKeys;
  static constexpr uint64_t kUnbounded = ~uint64_t{0};

  // Reads and checks the whole table; throws std::invalid_argument. origin
  // gives each key's start at entry 0 (samples count from 1).
  void Attach(QTMovieReaderBuffer* cache, TableLocation location, std::array<uint64_t, kKeys> origin);

  bool Attached() const { return cache_ != nullptr; }
  uint32_t EntryCount() const { return location_.entryCount; }
  // Where the last entry ends in key k (kUnbounded when its run never ends).
  uint64_t End(size_t k) const { return end_[k]; }

  // Positions on the entry whose span in key k holds v; false when v lies at
  // or past End(k).
  bool Seek(size_t k, uint64_t v);

  const Entry& Current() const { return entry_; }
  uint64_t Start(size_t k) const { return position_.start[k]; }
  uint32_t Index() const { return position_.index; }
  uint64_t Span(size_t k) const { return span_[k]; }

 private:
  struct Position {
    uint32_t index = 0;
    std::array<uint64_t, kKeys> start{};
  };
  static constexpr uint32_t kCheckpointInterval = 64;

  void Load(const Position& position);
  void LoadNext();
  bool Holds(size_t k, uint64_t v) const { return v >= position_.start[k] && v - position_.start[k] < span_[k]; }

  QTMovieReaderBuffer* cache_ = nullptr;
  TableLocation location_;
  std::vector<Position> checkpoints_;
  std::array<uint64_t, kKeys> end_{};
  Position position_;
  Entry entry_{};
  std::array<uint64_t, kKeys> span_{};
};

// "stts": {sample count, sample delta}. Keys: sample number, decode time.
struct TimeToSampleTraits {
  static constexpr const char* kEmptyTable = ReaderMessage::kSampleNotInRange;
  struct Entry {
    uint32_t sampleCount;
    uint32_t sampleDelta;
  };
  static constexpr size_t kKeys = 2;
  static constexpr size_t kEntrySize = 8;
  static Entry Decode(const uint8_t* bytes, const uint8_t* next);
  static std::array<uint64_t, kKeys> Spans(const Entry& entry, bool last);
};

// "stsc": {first chunk, samples per chunk, description id}. Key: sample number.
struct SampleToChunkTraits {
  static constexpr const char* kEmptyTable = ReaderMessage::kSampleNotInRange;
  struct Entry {
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
    uint32_t descriptionId;
    uint32_t chunksInRun;  // next entry's first chunk minus this one; all ones for the last
  };
  static constexpr size_t kKeys = 1;
  static constexpr size_t kEntrySize = 12;
  static Entry Decode(const uint8_t* bytes, const uint8_t* next);
  static std::array<uint64_t, kKeys> Spans(const Entry& entry, bool last);
};

// "ctts": {sample count, offset}. Key: sample number.
struct CompositionOffsetTraits {
  static constexpr const char* kEmptyTable = ReaderMessage::kSampleNotInRange;
  struct Entry {
    uint32_t sampleCount;
    int32_t offset;
  };
  static constexpr size_t kKeys = 1;
  static constexpr size_t kEntrySize = 8;
  static Entry Decode(const uint8_t* bytes, const uint8_t* next);
  static std::array<uint64_t, kKeys> Spans(const Entry& entry, bool last);
};

// "elst": {segment duration (movie units), media time (-1 = empty), rate 16.16}.
// Key: movie time.
struct EditListTraits {
  static constexpr const char* kEmptyTable = ReaderMessage::kEditNotInRange;
  struct Entry {
    uint32_t segmentDuration;
    int32_t mediaTime;
    uint32_t mediaRate;
  };
  static constexpr size_t kKeys = 1;
  static constexpr size_t kEntrySize = 12;
  static Entry Decode(const uint8_t* bytes, const uint8_t* next);
  static std::array<uint64_t, kKeys> Spans(const Entry& entry, bool last);
};

// Decode-order time of every sample.
class TimeToSampleCursor {
 public:
  static constexpr size_t kSample = 0;
  static constexpr size_t kTime = 1;

  void Attach(QTMovieReaderBuffer* cache, TableLocation location);
  bool Attached() const { return runs_.Attached(); }
  uint32_t EntryCount() const { return runs_.EntryCount(); }
  uint64_t TotalSamples() const { return totalSamples_; }
  uint64_t TotalDuration() const { return totalDuration_; }

  // The sample at decode time t (samples count from 1); times at or past the
  // end give the last sample. 0 when the track has no samples.
  uint64_t SampleAt(uint64_t t);
  // Decode time and delta of sample s (1 ≤ s ≤ TotalSamples()).
  uint64_t DecodeTime(uint64_t s);
  uint32_t Delta(uint64_t s);
  // The summed deltas of count samples from s, stopping at the last sample.
  uint64_t DurationOf(uint64_t s, uint64_t count);

 private:
  RunCursor<TimeToSampleTraits> runs_;
  uint64_t totalSamples_ = 0;
  uint64_t totalDuration_ = 0;
};

// Where a sample lies among the chunks.
struct ChunkPosition {
  uint64_t chunk = 0;          // counted from 1
  uint32_t indexInChunk = 0;   // samples before it in the chunk
  uint32_t samplesPerChunk = 0;
  uint32_t descriptionId = 0;
};

class SampleToChunkCursor {
 public:
  void Attach(QTMovieReaderBuffer* cache, TableLocation location);
  bool Attached() const { return runs_.Attached(); }
  uint32_t EntryCount() const { return runs_.EntryCount(); }
  // Throws "Invalid entry, sample not in range" when s is 0 or the table is absent.
  ChunkPosition Locate(uint64_t s);

 private:
  RunCursor<SampleToChunkTraits> runs_;
};

class CompositionOffsetCursor {
 public:
  void Attach(QTMovieReaderBuffer* cache, TableLocation location, bool signedOffsets);
  bool Present() const { return runs_.Attached() && runs_.EntryCount() > 0; }
  // The composition offset of sample s; 0 past the table.
  int64_t OffsetOf(uint64_t s);

 private:
  RunCursor<CompositionOffsetTraits> runs_;
  bool signedOffsets_ = true;
};

// One edit located by movie time.
struct EditSegment {
  uint64_t movieStart = 0;     // movie units
  uint32_t segmentDuration = 0;  // movie units
  int32_t mediaTime = 0;       // -1 = empty edit
  uint32_t mediaRate = 0;      // 16.16
};

class EditListCursor {
 public:
  void Attach(QTMovieReaderBuffer* cache, TableLocation location);
  bool Present() const { return runs_.Attached() && runs_.EntryCount() > 0; }
  // End of the last segment in movie units.
  uint64_t End() const { return runs_.End(0); }
  // The segment holding movie time t; false past the last one.
  bool Locate(uint64_t t, EditSegment& segment);

 private:
  RunCursor<EditListTraits> runs_;
};

// "stco" / "co64".
class ChunkOffsetTable {
 public:
  void Attach(QTMovieReaderBuffer* cache, TableLocation location, bool sixtyFourBit);
  bool Attached() const { return cache_ != nullptr; }
  uint32_t EntryCount() const { return location_.entryCount; }
  bool SixtyFourBit() const { return sixtyFourBit_; }
  uint64_t OffsetOf(uint64_t chunk);

 private:
  QTMovieReaderBuffer* cache_ = nullptr;
  TableLocation location_;
  bool sixtyFourBit_ = false;
};

// "stsz": a constant size, or one 32-bit size per sample.
class SampleSizeTable {
 public:
  static constexpr uint32_t kUnread = ~uint32_t{0};

  void Attach(QTMovieReaderBuffer* cache, uint32_t constantSize, uint32_t sampleCount, uint64_t firstEntry);
  bool Attached() const { return cache_ != nullptr; }
  uint32_t ConstantSize() const { return constantSize_; }
  uint32_t SampleCount() const { return sampleCount_; }
  bool HasTable() const { return constantSize_ == 0; }
  // Sum of the table's sizes of count samples from s (counted from 1).
  uint64_t SumOfSizes(uint64_t s, uint64_t count);
  // The largest size in the table (the constant size without one).
  uint32_t Largest();

 private:
  QTMovieReaderBuffer* cache_ = nullptr;
  uint32_t constantSize_ = kUnread;
  uint32_t sampleCount_ = 0;
  uint64_t firstEntry_ = 0;
  std::vector<uint8_t> scratch_;
};

// "stss": sorted sample numbers, searched in place.
class SyncSampleTable {
 public:
  static constexpr uint64_t kNone = 0x7fffffff;

  void Attach(QTMovieReaderBuffer* cache, TableLocation location);
  bool Present() const { return cache_ != nullptr && location_.entryCount > 0; }
  // The greatest sync sample ≤ s (1 when none precedes it).
  uint64_t AtOrBefore(uint64_t s);
  // The smallest sync sample > s (kNone when none follows).
  uint64_t After(uint64_t s);

 private:
  uint64_t EntryAt(uint32_t index);
  // Index of the first entry greater than s.
  uint32_t UpperBound(uint64_t s);

  QTMovieReaderBuffer* cache_ = nullptr;
  TableLocation location_;
};

}  // namespace HVNQTMovie
