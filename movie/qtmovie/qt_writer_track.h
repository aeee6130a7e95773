#pragma once
// One track of the container writer: builds the track's atoms in the header
// tree, records its samples compactly while the file is written, and expands
// the records into the sample tables only when the header is serialised.
#include <cstdint>
#include <memory>
#include <vector>

#include "movie/qtmovie/movie_layout.h"
#include "movie/qtmovie/qt_atom_tree.h"
#include "movie/qtmovie/qt_block_list.h"
#include "movie/qtmovie/qt_track_description.h"
#include "movie/qtmovie/writer_interfaces.h"

namespace HVNQTMovie {

class QTWriterTrack;

// What a track needs of its writer.
class MovieWriterTrackInterface {
 public:
  virtual ~MovieWriterTrackInterface() = default;
  virtual void UpdateAtomU32(QTAtomTree::Atom* atom, uint32_t value, size_t payload_offset) = 0;
  virtual uint32_t GetTimeScale() const = 0;
  virtual QTAtomTree& GetHeaderTree() = 0;
  virtual HeaderAllocator& GetHeaderAllocator() = 0;
  virtual std::vector<std::unique_ptr<QTWriterTrack>>& GetTracks() = 0;
  virtual void SetTimecodeTrackId(uint32_t id) = 0;
  virtual void SetCaptionTrackId(uint32_t id) = 0;
  virtual uint32_t GetTimecodeTrackId() const = 0;
  virtual uint32_t GetCaptionTrackId() const = 0;
};

// Sample record bits (u32 records): size records carry size << 2 | 1, chunk
// breaks the low 30 bits of the gap << 2 | 2, high records the gap's upper
// bits << 2.
namespace sample_record {
inline constexpr uint32_t kSizeTag = 1;
inline constexpr uint32_t kBreakTag = 2;
inline constexpr uint32_t kHighTag = 0;
inline constexpr uint64_t kMaxSampleSize = (uint64_t(1) << 30) - 1;
inline constexpr uint64_t kLowMask = (uint64_t(1) << 30) - 1;
}  // namespace sample_record

// Composition offsets that fit the 16-bit composition record.
inline constexpr int64_t kMinCompositionOffset = -16384;
inline constexpr int64_t kMaxCompositionOffset = 16383;

class QTWriterTrack {
 public:
  QTWriterTrack(MovieWriterTrackInterface& writer, const QTTrackDescription& description,
                uint64_t max_chunk_bytes, TrackDelegate* delegate, uint32_t track_id,
                QTAtomTree::Atom* insert_before, uint32_t creation_time, uint32_t open_flags);
  ~QTWriterTrack();
  QTWriterTrack(const QTWriterTrack&) = delete;
  QTWriterTrack& operator=(const QTWriterTrack&) = delete;

  // One sample at `file_offset`; throws std::invalid_argument without
  // recording anything when the sample cannot be represented.
  void AddSample(uint64_t file_offset, uint64_t size, int32_t decode_time, int64_t composition_time,
                 uint32_t duration, uint32_t flags);
  // `count` equal samples of `total_size / count` bytes in one write.
  void AddSamples(uint64_t file_offset, uint64_t total_size, uint64_t count, uint32_t duration, uint32_t flags);
  bool CanAppendToChunk(uint64_t file_offset, uint64_t size) const;
  // Sum of the edits in movie time units, rounded up, or the end the track is
  // lengthened to when that is later.
  uint64_t GetDuration() const;
  // A video track with samples lasts at least until `media_end` (media units
  // from the movie's start): Finalise lengthens its last sample to end there.
  // Throws std::logic_error for another track or one without samples,
  // std::invalid_argument beyond the media duration field.
  void LengthenTo(uint64_t media_end);
  // Fixes the durations of the track's atoms against the movie's duration;
  // a video or timecode track that ends before `lengthen_to` (movie units, at
  // most the movie's duration) has its last sample lengthened to end there.
  void Finalise(uint64_t movie_duration, uint64_t lengthen_to);
  // Adds a {12, type, id} entry to "tref", creating it when missing.
  void AddTrackReference(uint32_t type, uint32_t referenced_track_id);

  TrackKind Kind() const { return kind_; }
  uint32_t TrackId() const { return track_id_; }
  TrackDelegate* Delegate() const { return delegate_; }
  uint64_t SampleCount() const { return sample_count_; }
  uint64_t ChunkCount() const { return chunk_count_; }
  uint64_t MediaEnd() const { return media_end_; }

 private:
  friend class TimeToSampleGenerator;
  friend class SampleToChunkGenerator;
  friend class SampleSizeGenerator;
  friend class ChunkOffsetGenerator;
  friend class SyncSamplesGenerator;
  friend class CompositionOffsetGenerator;

  static constexpr uint32_t kEmptyEdit = 0xFFFFFFFF;

  void BuildMediaAtoms(const QTTrackDescription& description, uint32_t creation_time, uint32_t open_flags);
  void BuildSampleDescription(const QTTrackDescription& description);
  void AddEdit(uint64_t media_duration, uint32_t media_time);
  uint64_t ToMovieUnits(uint64_t media_units) const;  // rounded up
  void StartChunk(uint64_t file_offset, bool after_gap);
  void UpdateLastEditDuration();
  void PushTimeToSample(uint64_t count, uint32_t duration);

  MovieWriterTrackInterface& writer_;
  QTAtomTree& tree_;
  TrackDelegate* delegate_;
  uint32_t track_id_;
  TrackKind kind_;
  uint32_t media_time_scale_;
  bool composition_offsets_;
  bool multi_sample_ = false;
  uint8_t sound_version_;
  uint64_t max_chunk_bytes_;

  QTAtomTree::Atom* trak_ = nullptr;
  QTAtomTree::Atom* tkhd_ = nullptr;
  QTAtomTree::Atom* elst_ = nullptr;
  QTAtomTree::Atom* tref_ = nullptr;
  QTAtomTree::Atom* mdia_ = nullptr;
  QTAtomTree::Atom* mdhd_ = nullptr;
  QTAtomTree::Atom* stbl_ = nullptr;
  QTAtomTree::Atom* stss_ = nullptr;
  QTAtomTree::Atom* ctts_ = nullptr;
  QTAtomTree::Atom* cslg_ = nullptr;

  // Sample state.
  uint64_t sample_count_ = 0;
  uint64_t media_end_ = 0;
  uint64_t constant_size_ = 0;
  int64_t last_decode_time_ = 0;
  uint64_t chunk_end_ = 0;
  uint64_t chunk_count_ = 0;
  uint64_t chunk_samples_ = 0;
  uint64_t chunk_bytes_ = 0;
  uint64_t stsc_entries_ = 0;
  uint64_t stsc_last_samples_ = 0;
  uint32_t last_duration_ = 0;
  uint64_t sync_count_ = 0;
  uint64_t ctts_runs_ = 0;
  int64_t last_composition_offset_ = 0;
  int64_t first_composition_offset_ = 0;
  int64_t least_composition_offset_ = 0;
  int64_t greatest_composition_offset_ = 0;
  uint64_t edit_count_ = 0;
  uint64_t earlier_edits_ = 0;  // movie units
  uint32_t last_edit_media_time_ = kEmptyEdit;
  uint64_t last_edit_duration_ = 0;  // media units
  int64_t first_decode_time_ = 0;
  uint64_t lengthened_end_ = 0;  // media units from the movie's start

  BlockList<uint32_t> records_;
  BlockList<uint16_t> composition_;
  BlockList<uint64_t> time_to_sample_;  // count << 32 | duration

  std::vector<std::unique_ptr<QTAtomDataGenerator>> generators_;
};

}  // namespace HVNQTMovie
