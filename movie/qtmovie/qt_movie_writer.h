#pragma once
// Writes a movie file in one pass: sample data is appended as it arrives
// (gathered straight from the caller's buffers, never copied), the movie
// header is kept in memory and written behind the data when the file is
// finished, and the media-data header goes in front of it last. The file has
// no name while it is written: it gets its name once it is finished and on
// the device, so that a movie given up on never touches the name.
#include <sys/uio.h>

#include <array>
#include <exception>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "movie/qtmovie/qt_atom_tree.h"
#include "movie/qtmovie/qt_track_description.h"
#include "movie/qtmovie/qt_writer_track.h"
#include "movie/qtmovie/writer_interfaces.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/memory.h"
#include "platform/new_file.h"

namespace HVNQTMovie {

struct QTSamplePart {
  const void* data = nullptr;
  size_t length = 0;
};

// The bytes at offset 0: the optional "ftyp" and the media-data header for a
// movie header written at `header_position`.
std::vector<uint8_t> BuildMoviePrologue(uint32_t open_flags, uint64_t header_position);

// Seconds since 1904 as the movie header stores them: 0 before 2000-01-01,
// at most the largest u32.
uint32_t MovieTimestamp(uint64_t seconds_since_1904);

class QTMovieWriter final : public MovieWriterTrackInterface {
 public:
  static constexpr size_t kMaxPendingWrites = 8;

  // Alignments of 0 mean 1 (the chunk alignment: the DMA alignment); each
  // must be a power of two.
  QTMovieWriter(HeaderAllocator& allocator, uint64_t dma_alignment, uint64_t sector_size, uint64_t chunk_alignment);
  // Finishes the file when Finish was not called, ignoring errors.
  ~QTMovieWriter() override;
  QTMovieWriter(const QTMovieWriter&) = delete;
  QTMovieWriter& operator=(const QTMovieWriter&) = delete;

  // Makes the file for `name` in `folder` and starts the movie; fails when
  // the name is taken.
  void Open(kestrix::platform::Folder folder, const std::string& name, uint32_t time_scale, uint32_t open_flags);
  // The same in the folder of `path` as it resolves now.
  void Open(const std::string& path, uint32_t time_scale, uint32_t open_flags);
  uint32_t AddTrack(const QTTrackDescription& description, uint64_t max_chunk_bytes = 0,
                    TrackDelegate* delegate = nullptr);
  // QTWriterTrack::LengthenTo on an open movie's track.
  void LengthenTrack(uint32_t track_id, uint64_t media_end);
  void SetMetadataItem(const std::string& key, uint32_t data_type, const void* value, size_t length);

  // The general write. `sample_sizes` (or one sample of all parts) and
  // `decode_times` (or `sample_count` equal samples of `last_duration`) may be null.
  void WriteSamples(uint32_t track_id, const QTSamplePart* parts, size_t part_count, uint64_t sample_count,
                    const uint64_t* sample_sizes, const int64_t* decode_times, const int64_t* composition_times,
                    uint32_t last_duration, uint32_t flags, uint64_t token);
  void WriteSampleBuffer(uint32_t track_id, const void* data, size_t length, uint64_t sample_count,
                         uint32_t sample_duration, uint64_t token);
  void WriteSampleParts(uint32_t track_id, const QTSamplePart* parts, size_t part_count, int64_t decode_time,
                        int64_t composition_time, uint32_t duration, uint32_t flags, uint64_t token);
  void WriteTimedSample(uint32_t track_id, const void* data, size_t length, int64_t decode_time,
                        uint32_t duration, uint32_t flags, uint64_t token);

  // What a Finish that fails leaves behind: the file as far as it got under
  // its name (unless the name is taken by then), or nothing.
  enum class FailedFinish { KeepFile, RemoveFile };
  // Writes what is pending, the movie header and the media-data header, trims
  // and syncs the file, gives it its name and closes it. Reports failure by
  // throwing (also a sample-data write, a track or a metadata item that failed
  // earlier part way, after which no header is written, and a name taken
  // meanwhile); every pending token is released and the file closed either
  // way. Further calls do nothing.
  void Finish(FailedFinish failed = FailedFinish::KeepFile);
  // Finish up to the name: the finished file is on the device, open and
  // without its name; Close then names it, Discard drops it.
  void FinishKeepingOpen(FailedFinish failed = FailedFinish::KeepFile);
  // Gives the finished file its name and closes it. Throws when the name
  // cannot be given (EEXIST: taken meanwhile, and left alone); the file then
  // goes. Once named the file stays: the close and the flush of its folder
  // that follow report nothing, as undoing the name could remove a file
  // another has put there since.
  void Close();
  // Abandons the movie: nothing more is written, every pending token is
  // released, and a file that has no name yet goes (also after
  // FinishKeepingOpen). No name is touched. Further calls, and Finish, do
  // nothing.
  void Discard() noexcept;
  bool IsOpen() const { return output_.IsOpen(); }

  // MovieWriterTrackInterface.
  void UpdateAtomU32(QTAtomTree::Atom* atom, uint32_t value, size_t payload_offset) override;
  uint32_t GetTimeScale() const override { return time_scale_; }
  QTAtomTree& GetHeaderTree() override { return *tree_; }
  HeaderAllocator& GetHeaderAllocator() override { return allocator_; }
  std::vector<std::unique_ptr<QTWriterTrack>>& GetTracks() override { return tracks_; }
  void SetTimecodeTrackId(uint32_t id) override { timecode_track_id_ = id; }
  void SetCaptionTrackId(uint32_t id) override { caption_track_id_ = id; }
  uint32_t GetTimecodeTrackId() const override { return timecode_track_id_; }
  uint32_t GetCaptionTrackId() const override { return caption_track_id_; }

  uint64_t DataPosition() const { return data_position_; }
  uint64_t HeaderPosition() const { return header_position_; }
  uint64_t HeaderSize() const { return header_size_; }

 private:
  struct PendingRelease {
    uint64_t token = 0;
    int32_t track_id = -1;  // -1: nothing to release
  };

  void StartMovie();
  void Queue(const void* data, size_t length, uint64_t token, int32_t track_id);
  bool PadToAlignment(uint64_t alignment);
  void Flush();
  void WriteHeader(uint64_t position);
  void ReleasePendingTokens() noexcept;
  // Runs `change` on the movie header. When it throws after it has altered the
  // header, what it left behind cannot be finished: the writer stops as after
  // a failed data write.
  template <typename Change>
  void ChangeHeader(Change&& change);
  void AddOrReplaceMetadataItem(const std::string& key, uint32_t data_type, const void* value, size_t length);
  void Release(uint64_t token, int32_t track_id) noexcept;
  QTWriterTrack& Track(uint32_t track_id);

  HeaderAllocator& allocator_;
  uint64_t dma_alignment_;
  uint64_t sector_size_;
  uint64_t chunk_alignment_;
  kestrix::platform::PageAlignedPtr<uint8_t> zero_buffer_;
  size_t zero_buffer_size_ = 0;

  uint32_t timecode_track_id_ = kNoTrackId;
  uint32_t caption_track_id_ = kNoTrackId;
  std::unique_ptr<QTAtomTree> tree_;
  QTAtomTree::Atom* mvhd_ = nullptr;
  QTAtomTree::Atom* meta_ = nullptr;
  QTAtomTree::Atom* keys_ = nullptr;
  QTAtomTree::Atom* ilst_ = nullptr;
  uint32_t key_count_ = 0;
  std::vector<std::unique_ptr<QTWriterTrack>> tracks_;

  kestrix::platform::NewFile output_;
  bool finished_ = false;
  uint32_t open_flags_ = 0;
  uint32_t creation_time_ = 0;
  uint32_t time_scale_ = 0;

  uint64_t data_position_ = 0;
  std::array<iovec, kMaxPendingWrites> pending_{};
  std::array<PendingRelease, kMaxPendingWrites> pending_release_{};
  size_t pending_count_ = 0;
  uint64_t pending_bytes_ = 0;

  uint64_t header_position_ = 0;
  uint64_t header_size_ = 0;
  bool header_dirty_ = true;
  // The first failed sample-data write, or the failure of a track or a
  // metadata item that was only partly built. From then on the file cannot be
  // made consistent: further writes are refused and Finish writes no header.
  std::exception_ptr write_error_;
};

}  // namespace HVNQTMovie
