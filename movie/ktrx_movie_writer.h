#pragma once
// The clip writer of a trim: lays the clip's structures (video description
// with its codec extension atoms, per-frame metadata blocks, PCM audio, the
// timecode track, motion-data tracks, typed metadata items) on the general
// container writer. Sample buffers handed over with a token belong to the
// writer until it gives them back through the scratch allocator: also when a
// write throws, the buffer has been given back by then (a write to a track
// that was never added throws std::logic_error), except when its token is
// refused for being still queued from an earlier write (it comes back once,
// when that write reaches the file).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "movie/metadata_keys.h"
#include "movie/per_frame_record.h"
#include "movie/qtmovie/movie_layout.h"
#include "movie/qtmovie/qt_movie_writer.h"
#include "movie/qtmovie/writer_interfaces.h"
#include "movie/scratch_allocator.h"

namespace kestrix {

class KtrxMovieWriter final : public HVNQTMovie::HeaderAllocator, public HVNQTMovie::TrackDelegate {
 public:
  // A frame duration of all ones picks 1 for time scales up to 1000, else 1001.
  static constexpr uint32_t kDefaultFrameDuration = 0xFFFFFFFF;

  // A chunk alignment of 0 means the sector size.
  KtrxMovieWriter(ScratchAllocator& allocator, uint64_t sector_size, uint64_t chunk_alignment);
  // Finishes the file when Finish was not called, ignoring errors.
  ~KtrxMovieWriter() override;
  KtrxMovieWriter(const KtrxMovieWriter&) = delete;
  KtrxMovieWriter& operator=(const KtrxMovieWriter&) = delete;

  // The file is made for `name` in `folder` and named when it is closed
  // finished (HVNQTMovie::QTMovieWriter); the path form takes the folder of
  // `path` as it resolves now.
  void Open(platform::Folder folder, const std::string& name, uint32_t time_scale, uint32_t frame_duration);
  void Open(const std::string& path, uint32_t time_scale, uint32_t frame_duration);
  // The video track's "ctrn" value; must precede AddVideoTrack.
  void SetCtrnValue(uint32_t value) { ctrn_value_ = value; }
  void AddVideoTrack(uint32_t codec_type, uint32_t width, uint32_t height, uint64_t max_chunk_bytes);
  void AddAudioTrack(uint32_t bit_depth, uint32_t channels, uint32_t sample_rate);
  // The timecode advances one frame number per video frame and counts
  // `frames_per_second` to a second (0: the video's frames a second).
  void AddTimecodeTrack(uint32_t first_frame_number, uint8_t drop_frame, uint32_t frames_per_second = 0);
  void AddMotionTrack(uint32_t kind, uint32_t sample_rate, uint64_t max_chunk_bytes);

  // Typed clip metadata; the key's table row must carry the setter's data type.
  void SetMetadataData(KtrxMetadataKey key, const void* bytes, size_t length);
  void SetMetadataFloat(KtrxMetadataKey key, float value);
  void SetMetadataFloatPair(KtrxMetadataKey key, float first, float second);
  void SetMetadataString(KtrxMetadataKey key, const char* text);
  void SetMetadataU16(KtrxMetadataKey key, uint16_t value);
  void SetMetadataU32(KtrxMetadataKey key, uint32_t value);
  // The bytes as they are under the key's own data type, whatever their
  // number: an item copied from another clip stays as it was written.
  void SetMetadataBytes(KtrxMetadataKey key, const void* bytes, size_t length);

  // Fills the 256-byte per-frame metadata block from a record.
  static void BuildPerFrameMetadataBlock(void* block, const PerFrameMetadataRecord& record);

  // One video sample: the 256-byte block, then the bitstream. The frame lasts
  // `frame_count` frame durations from frame `frame_index`.
  void WriteFrame(int64_t frame_index, int64_t frame_count, const void* block, const void* bitstream,
                  uint64_t bitstream_size, uint64_t token);
  // The video lasts at least `frame_count` frame durations: its last frame is
  // lengthened over the frames after it that have no sample of their own, and
  // the timecode ends with it. Throws std::logic_error before the first frame.
  void LengthenVideoTo(uint64_t frame_count);
  void WriteAudioSamples(uint32_t sample_frames, const void* data, uint64_t size, uint64_t token);
  // `sample_count` samples of host-order floats, stored big-endian.
  void WriteMotionSamples(uint32_t kind, const void* data, uint64_t size, uint32_t sample_count, uint64_t token);

  // Writes the movie header, names the file and closes it; throws when that
  // fails (with RemoveFile the failed file goes without a name, as by Discard).
  void Finish(HVNQTMovie::QTMovieWriter::FailedFinish failed = HVNQTMovie::QTMovieWriter::FailedFinish::KeepFile);
  // Finish up to the name: the file stays open and unnamed for Close to name
  // or Discard to drop.
  void FinishKeepingOpen(HVNQTMovie::QTMovieWriter::FailedFinish failed) { writer_->FinishKeepingOpen(failed); }
  void Close() { writer_->Close(); }
  // Abandons the clip: a file not yet named goes, no name is touched, and
  // every buffer goes back. Finish does nothing after it.
  void Discard() noexcept { writer_->Discard(); }

  uint32_t TimeScale() const { return time_scale_; }
  uint32_t FrameDuration() const { return frame_duration_; }

  // HVNQTMovie::HeaderAllocator: forwarded to the scratch allocator.
  void* Allocate(uint64_t minimum, uint64_t preferred, uint64_t* given) override;
  void Reallocate(uint64_t minimum, void** buffer, uint64_t* capacity) override;
  void Free(void* buffer) override;
  // HVNQTMovie::TrackDelegate.
  void SampleReleased(uint64_t token, int32_t track_id) override;

 private:
  void SetTypedItem(KtrxMetadataKey key, uint32_t data_type, const void* bytes, size_t length);
  void ClaimToken(uint64_t token);
  void ReleaseUnqueued(int32_t track_id, uint64_t token);
  uint32_t MotionKindOfTrack(int32_t track_id) const;

  ScratchAllocator& allocator_;
  uint32_t time_scale_ = 0;
  uint32_t frame_duration_ = 1;
  uint32_t bver_value_ = HVNQTMovie::kBitstreamFormatVersion;
  uint32_t ctrn_value_ = HVNQTMovie::kDefaultSensorVariant;
  int32_t audio_track_ = -1;
  uint64_t audio_frame_bytes_ = 0;
  uint32_t video_track_ = HVNQTMovie::kNoTrackId;
  uint32_t timecode_track_ = HVNQTMovie::kNoTrackId;
  uint32_t motion_tracks_[HVNQTMovie::MotionDataTrack::kKindCount] = {HVNQTMovie::kNoTrackId,
                                                                       HVNQTMovie::kNoTrackId};

  // Buffers the container writer reads until its last flush: declared before
  // it, so they outlive it.
  std::map<uint64_t, std::vector<uint8_t>> motion_copies_[HVNQTMovie::MotionDataTrack::kKindCount];
  std::unique_ptr<uint8_t[]> timecode_sample_;
  std::unordered_set<uint64_t> queued_tokens_;
  std::unique_ptr<HVNQTMovie::QTMovieWriter> writer_;
};

}  // namespace kestrix
