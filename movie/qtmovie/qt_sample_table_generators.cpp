/*
 * Expands the compact records a track kept while samples were added into the big-endian tables of
 * the movie header. Each table has two halves that must agree: GetSize works out the byte length
 * from counters and runs the track kept, and Generate writes that many bytes by walking the
 * records. Tables about chunks replay the records through the track's own chunking rule, so chunk
 * starts are not stored. The track is only read, so its last duration must be settled before the
 * tables are written.
 */
#include "movie/qtmovie/qt_sample_table_generators.h"

#include <cstring>

#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/qt_writer_track.h"

namespace HVNQTMovie {
namespace {

// Fills the serialiser's staging room entry by entry, queueing each filled stretch.
class TableOutput {
 public:
  explicit TableOutput(QTMovieHeaderSerialiser& serialiser) : serialiser_(serialiser) {}
  ~TableOutput() = default;

  // When the staged room is too small, the filled part is queued before new room for `length`
  // bytes is requested. The unused tail is given up, so an entry never straddles two stretches.
  void Put(const uint8_t* bytes, size_t length) {
    if (available_ - used_ < length) {
      Commit();
      serialiser_.GetWriteBuffer(length, &start_, &available_);
    }
    std::memcpy(start_ + used_, bytes, length);
    used_ += length;
  }
  void PutU32(uint32_t v) {
    uint8_t b[4];
    StoreU32BE(b, v);
    Put(b, 4);
  }
  void PutU32Pair(uint32_t a, uint32_t b) {
    uint8_t bytes[8];
    StoreU32BE(bytes, a);
    StoreU32BE(bytes + 4, b);
    Put(bytes, 8);
  }
  void PutU64(uint64_t v) {
    uint8_t b[8];
    StoreU64BE(b, v);
    Put(b, 8);
  }
  // Advances past the queued bytes, so the rest of the same room stays usable. The destructor
  // queues nothing; without a Commit at the end of Generate the last stretch would be missing.
  void Commit() {
    if (used_) serialiser_.AddWrite(start_, used_);
    start_ += used_;
    available_ -= used_;
    used_ = 0;
  }

 private:
  QTMovieHeaderSerialiser& serialiser_;
  uint8_t* start_ = nullptr;
  size_t available_ = 0;
  size_t used_ = 0;
};

// Replays a track's sample records with the chunking rule the track applied
// when it recorded them. `on_chunk(offset)` runs for every chunk start,
// `on_size(size)` for every size record.
template <typename OnChunk, typename OnSize>
void ReplayRecords(const BlockList<uint32_t>& records, uint64_t max_chunk_bytes, OnChunk&& on_chunk,
                   OnSize&& on_size) {
  uint64_t offset = 0;
  // A negative room makes the next size record open a chunk, whatever its size. With a limit of
  // 100 and sizes 60, 50, 30, the 60 opens a chunk and leaves 40, the 50 opens a second and leaves
  // 50, and the 30 joins it.
  int64_t room = -1;
  records.ForEach([&](uint32_t record) {
    const uint64_t value = record >> 2;
    switch (record & 3) {
      case sample_record::kHighTag:
        offset += value << 30;
        break;
      case sample_record::kBreakTag:
        offset += value;
        room = -1;
        break;
      case sample_record::kSizeTag:
        if (int64_t(value) > room) {
          on_chunk(offset);
          room = int64_t(max_chunk_bytes);
        }
        on_size(value);
        offset += value;
        room -= int64_t(value);
        break;
      default:
        break;
    }
  });
}

// Bit 0 is the sync flag and is masked off; the rest is twice the offset plus 32768. A record of
// 32779 gives (32778 - 32768) / 2 = 5.
int64_t CompositionOffsetOf(uint16_t record) { return (int64_t(record & 0xFFFE) - 32768) / 2; }

}  // namespace

// "stts": the recorded runs plus, for single-sample tracks, the last sample's
// duration, which is only known at the end.
uint64_t TimeToSampleGenerator::GetSize() const {
  uint64_t entries = track_.time_to_sample_.Size();
  if (!track_.multi_sample_ && track_.sample_count_ > 0) {
    // Three samples 100 apart with a last duration of 100 are recorded as (2, 100) and become one
    // entry (3, 100); a last duration of 150 adds (1, 150) instead. A full 32-bit count also
    // prevents the merge.
    const bool merges = !track_.time_to_sample_.Empty() &&
                        uint32_t(track_.time_to_sample_.Back()) == track_.last_duration_ &&
                        (track_.time_to_sample_.Back() >> 32) < 0xFFFFFFFFu;
    if (!merges) ++entries;
  }
  return 8 + 8 * entries;
}

void TimeToSampleGenerator::Generate(QTMovieHeaderSerialiser& serialiser) const {
  TableOutput out(serialiser);
  const uint64_t entries = (GetSize() - 8) / 8;
  out.PutU32(0);
  out.PutU32(uint32_t(entries));
  const bool add_last = !track_.multi_sample_ && track_.sample_count_ > 0;
  uint64_t index = 0;
  const uint64_t listed = track_.time_to_sample_.Size();
  bool last_merged = false;
  track_.time_to_sample_.ForEach([&](uint64_t entry) {
    uint32_t count = uint32_t(entry >> 32);
    const uint32_t duration = uint32_t(entry);
    ++index;
    if (index == listed && add_last && entries == listed) {
      ++count;  // the last sample joins the final run
      last_merged = true;
    }
    out.PutU32Pair(count, duration);
  });
  if (add_last && !last_merged) out.PutU32Pair(1, track_.last_duration_);
  out.Commit();
}

// "stsc": one entry per run of chunks with the same number of samples.
uint64_t SampleToChunkGenerator::GetSize() const {
  uint64_t entries = track_.stsc_entries_;
  // StartChunk compares a chunk only when the next one begins, so the chunk still open is counted
  // here.
  if (track_.chunk_count_ > 0 && track_.chunk_samples_ != track_.stsc_last_samples_) ++entries;
  return 8 + 12 * entries;
}

void SampleToChunkGenerator::Generate(QTMovieHeaderSerialiser& serialiser) const {
  TableOutput out(serialiser);
  out.PutU32(0);
  out.PutU32(uint32_t((GetSize() - 8) / 12));
  uint64_t chunk = 0;
  uint64_t samples = 0;
  uint64_t last_emitted = 0;
  // Runs while `chunk` still numbers the finished chunk, and once more after the replay for the
  // last one. Chunks of 4, 4 and 2 samples give entries for chunk 1 with 4 and chunk 3 with 2.
  auto finish_chunk = [&] {
    if (chunk > 0 && samples != last_emitted) {
      uint8_t entry[12];
      StoreU32BE(entry, uint32_t(chunk));
      StoreU32BE(entry + 4, uint32_t(samples));
      StoreU32BE(entry + 8, 1);
      out.Put(entry, sizeof(entry));
      last_emitted = samples;
    }
  };
  const uint64_t constant = track_.constant_size_;
  // In a multi-sample track one size record covers a whole packet: 4096 bytes at 4 bytes a sample
  // count as 1024.
  const bool multi = track_.multi_sample_;
  ReplayRecords(
      track_.records_, track_.max_chunk_bytes_,
      [&](uint64_t) {
        finish_chunk();
        ++chunk;
        samples = 0;
      },
      [&](uint64_t size) { samples += multi ? size / constant : 1; });
  finish_chunk();
  out.Commit();
}

// "stsz": a constant size, or one entry per sample when sizes differ.
uint64_t SampleSizeGenerator::GetSize() const {
  // 0 marks differing sizes; it cannot be a real size because the track records no empty samples.
  return 12 + (track_.constant_size_ == 0 ? 4 * track_.sample_count_ : 0);
}

void SampleSizeGenerator::Generate(QTMovieHeaderSerialiser& serialiser) const {
  TableOutput out(serialiser);
  const bool sound_v1_packets =
      track_.multi_sample_ && track_.kind_ == TrackKind::Sound && track_.sound_version_ == 1;
  out.PutU32(0);
  out.PutU32(sound_v1_packets ? 1 : uint32_t(track_.constant_size_));
  out.PutU32(uint32_t(track_.sample_count_));
  if (track_.constant_size_ == 0) {
    track_.records_.ForEach([&](uint32_t record) {
      if ((record & 3) == sample_record::kSizeTag) out.PutU32(record >> 2);
    });
  }
  out.Commit();
}

// "co64": the file offset of every chunk.
uint64_t ChunkOffsetGenerator::GetSize() const { return 8 + 8 * track_.chunk_count_; }

void ChunkOffsetGenerator::Generate(QTMovieHeaderSerialiser& serialiser) const {
  TableOutput out(serialiser);
  out.PutU32(0);
  out.PutU32(uint32_t(track_.chunk_count_));
  ReplayRecords(
      track_.records_, track_.max_chunk_bytes_, [&](uint64_t offset) { out.PutU64(offset); },
      [](uint64_t) {});
  out.Commit();
}

// "stss": 1-based numbers of the sync samples.
uint64_t SyncSamplesGenerator::GetSize() const { return 8 + 4 * track_.sync_count_; }

void SyncSamplesGenerator::Generate(QTMovieHeaderSerialiser& serialiser) const {
  TableOutput out(serialiser);
  out.PutU32(0);
  out.PutU32(uint32_t(track_.sync_count_));
  uint32_t number = 0;
  track_.composition_.ForEach([&](uint16_t record) {
    ++number;
    if (record & 1) out.PutU32(number);
  });
  out.Commit();
}

// "ctts" version 1: runs of equal signed composition offsets.
uint64_t CompositionOffsetGenerator::GetSize() const { return 8 + 8 * track_.ctts_runs_; }

void CompositionOffsetGenerator::Generate(QTMovieHeaderSerialiser& serialiser) const {
  TableOutput out(serialiser);
  out.PutU32(0x01000000);
  out.PutU32(uint32_t(track_.ctts_runs_));
  uint32_t run = 0;
  int64_t offset = 0;
  // Offsets 0, 0, 5, 5, 0 give the runs (2, 0), (2, 5), (1, 0). AddSample counted ctts_runs_ with
  // the same comparison, so the count written above matches.
  track_.composition_.ForEach([&](uint16_t record) {
    const int64_t current = CompositionOffsetOf(record);
    if (run > 0 && current != offset) {
      out.PutU32Pair(run, uint32_t(int32_t(offset)));
      run = 0;
    }
    offset = current;
    ++run;
  });
  if (run > 0) out.PutU32Pair(run, uint32_t(int32_t(offset)));
  out.Commit();
}

}  // namespace HVNQTMovie
