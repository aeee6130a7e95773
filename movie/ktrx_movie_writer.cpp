/*
 * Turns clip-level calls into tracks, samples and metadata items on a QTMovieWriter, which writes
 * the file and calls back here for header memory and for finished sample buffers. Open comes
 * first, because the track calls copy the time scale and frame duration it settles, and a track
 * must be added before samples are written to it. Each video, audio or motion write claims its
 * token, checks its input and queues the data. The token later returns through SampleReleased,
 * which picks the allocator's release call by track id. Numbers built here are stored big-endian.
 */
#include "movie/ktrx_movie_writer.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "movie/qtmovie/big_endian.h"

namespace kestrix {
namespace {

using HVNQTMovie::MotionDataTrack;
using HVNQTMovie::QTSamplePart;
using HVNQTMovie::QTTrackDescription;
namespace data_type = HVNQTMovie::data_type;

// Readers count a clip's frames by its video track's duration, so audio or
// motion that outlasts the video must not lengthen it.
constexpr uint32_t kOpenFlags = HVNQTMovie::kOpenNoFtyp | HVNQTMovie::kOpenVideoKeepsItsLength;
constexpr uint64_t kDmaAlignment = 4;

}  // namespace

// The container writer receives this object as its header allocator, so allocator_ must be set
// before writer_ is built. The declaration order in the class ensures that.
KtrxMovieWriter::KtrxMovieWriter(ScratchAllocator& allocator, uint64_t sector_size, uint64_t chunk_alignment)
    : allocator_(allocator),
      writer_(std::make_unique<HVNQTMovie::QTMovieWriter>(*this, kDmaAlignment, sector_size,
                                                          chunk_alignment ? chunk_alignment : sector_size)) {}

KtrxMovieWriter::~KtrxMovieWriter() {
  // Finishing in the destructor's body, before the members go, lets the writer still call Allocate
  // and SampleReleased on a whole object. No exception may leave a destructor, so errors stop
  // here.
  try {
    writer_->Finish();
  } catch (...) {
    // Finish is the place to learn about a failed final write.
  }
}

void KtrxMovieWriter::Finish(HVNQTMovie::QTMovieWriter::FailedFinish failed) { writer_->Finish(failed); }

void* KtrxMovieWriter::Allocate(uint64_t minimum, uint64_t preferred, uint64_t* given) {
  return allocator_.Allocate(minimum, preferred, given);
}
void KtrxMovieWriter::Reallocate(uint64_t minimum, void** buffer, uint64_t* capacity) {
  allocator_.Reallocate(minimum, buffer, capacity);
}
void KtrxMovieWriter::Free(void* buffer) { allocator_.Free(buffer); }

void KtrxMovieWriter::Open(const std::string& path, uint32_t time_scale, uint32_t frame_duration) {
  Open(platform::Folder::OpenContaining(path), platform::NameOf(path), time_scale, frame_duration);
}

void KtrxMovieWriter::Open(platform::Folder folder, const std::string& name, uint32_t time_scale,
                           uint32_t frame_duration) {
  // Readers divide by the frame duration stored in "bfdn".
  if (frame_duration == 0) throw std::invalid_argument("Frame duration cannot be 0");
  time_scale_ = time_scale;
  // With the default duration, a time scale of 24 gives 1 and a time scale of 24000 gives 1001,
  // which is 24000/1001 or about 23.976 frames a second. Both fields are set before the file is
  // opened, so they keep the new values even if that throws.
  if (frame_duration == kDefaultFrameDuration) {
    frame_duration_ = time_scale <= 1000 ? 1 : 1001;
  } else {
    frame_duration_ = frame_duration;
  }
  writer_->Open(std::move(folder), name, time_scale, kOpenFlags);
}

void KtrxMovieWriter::AddVideoTrack(uint32_t codec_type, uint32_t width, uint32_t height,
                                    uint64_t max_chunk_bytes) {
  QTTrackDescription description;
  description.InitVideo(codec_type, width, height, time_scale_);
  // Each value becomes a four-byte extension atom of the sample description. They are copied in
  // now, so later changes to the fields do not reach this track.
  for (const auto& [type, value] : {std::pair{HVNQTMovie::atom::kBver, bver_value_},
                                    std::pair{HVNQTMovie::atom::kCtrn, ctrn_value_},
                                    std::pair{HVNQTMovie::atom::kBfdn, frame_duration_}}) {
    uint8_t bytes[4];
    HVNQTMovie::StoreU32BE(bytes, value);
    description.AddExtensionAtom(type, bytes, sizeof(bytes));
  }
  video_track_ = writer_->AddTrack(description, max_chunk_bytes, this);
}

void KtrxMovieWriter::AddAudioTrack(uint32_t bit_depth, uint32_t channels, uint32_t sample_rate) {
  QTTrackDescription description;
  description.InitSound(HVNQTMovie::format::kLpcm, true, bit_depth, channels, sample_rate);
  audio_track_ = int32_t(writer_->AddTrack(description, 0, this));
  // Bytes of one sample frame over all channels, against which WriteAudioSamples checks its sizes:
  // 24 bits and 2 channels give 3 * 2 = 6. The division drops odd bits, so depths must be whole
  // bytes.
  audio_frame_bytes_ = uint64_t{bit_depth / 8} * channels;
}

void KtrxMovieWriter::AddTimecodeTrack(uint32_t first_frame_number, uint8_t drop_frame, uint32_t frames_per_second) {
  // The sample lives in a member because the container writer may read it long after this call
  // returns. It is allocated before the track is added, so running out of memory leaves no track
  // without its sample.
  if (!timecode_sample_) {
    timecode_sample_.reset(new (std::nothrow) uint8_t[4]);
    if (!timecode_sample_) throw std::bad_alloc();
  }
  QTTrackDescription description;
  description.InitTimecode(0, time_scale_, frame_duration_, drop_frame != 0, frames_per_second);
  // No delegate is given: this buffer belongs to the class and has no token to hand back.
  timecode_track_ = writer_->AddTrack(description, 0, nullptr);
  HVNQTMovie::StoreU32BE(timecode_sample_.get(), first_frame_number);
  writer_->WriteTimedSample(timecode_track_, timecode_sample_.get(), 4, 0, 1, 0, 0);
}

void KtrxMovieWriter::AddMotionTrack(uint32_t kind, uint32_t sample_rate, uint64_t max_chunk_bytes) {
  // The range check has to come first, since `kind` indexes the arrays below. Each kind can have
  // one track only.
  if (kind >= MotionDataTrack::kKindCount) throw std::invalid_argument("Unknown motion data kind");
  if (motion_tracks_[kind] != HVNQTMovie::kNoTrackId) {
    throw std::runtime_error("A motion data track already exists for track index " + std::to_string(kind) + ".");
  }
  const std::string name(MotionDataTrack::kKeyNames[kind]);
  QTTrackDescription description;
  // The key id declared here is the one WriteMotionSamples puts in front of each sample, so both
  // must come from the same table entry.
  description.InitTimedMetadata({{MotionDataTrack::kLocalKeyIds[kind], MotionDataTrack::kKeyNamespace, name,
                                  MotionDataTrack::kDataTypeNamespaceByName, name}},
                                sample_rate);
  motion_tracks_[kind] = writer_->AddTrack(description, max_chunk_bytes, this);
}

void KtrxMovieWriter::SetTypedItem(KtrxMetadataKey key, uint32_t type, const void* bytes, size_t length) {
  const ClipMetadataKeyInfo& row = GetClipMetadataKeyInfo(key);
  // The key table decides the type. Calling SetMetadataU16 for a key whose row says float throws
  // before anything reaches the container writer, so a stored item cannot contradict its row.
  if (row.dataType != type) throw std::invalid_argument("Invalid metadate type provided");
  writer_->SetMetadataItem(row.name, type, bytes, length);
}

void KtrxMovieWriter::SetMetadataData(KtrxMetadataKey key, const void* bytes, size_t length) {
  // The bytes are not swapped on the way, so the caller must supply them in big-endian order
  // already.
  SetTypedItem(key, data_type::kUnsignedIntBE, bytes, length);
}

void KtrxMovieWriter::SetMetadataFloat(KtrxMetadataKey key, float value) {
  uint8_t bytes[4];
  HVNQTMovie::StoreF32BE(bytes, value);
  SetTypedItem(key, data_type::kFloat32BE, bytes, sizeof(bytes));
}

void KtrxMovieWriter::SetMetadataFloatPair(KtrxMetadataKey key, float first, float second) {
  uint8_t bytes[8];
  HVNQTMovie::StoreF32BE(bytes, first);
  HVNQTMovie::StoreF32BE(bytes + 4, second);
  SetTypedItem(key, data_type::kDimensionsF32, bytes, sizeof(bytes));
}

void KtrxMovieWriter::SetMetadataString(KtrxMetadataKey key, const char* text) {
  if (!text) throw std::invalid_argument("Metadata text missing");
  // The text is stored without its terminating zero, so an empty string becomes an item of length
  // 0, while null is refused above.
  SetTypedItem(key, data_type::kUtf8, text, std::strlen(text));
}

void KtrxMovieWriter::SetMetadataU16(KtrxMetadataKey key, uint16_t value) {
  uint8_t bytes[2];
  HVNQTMovie::StoreU16BE(bytes, value);
  SetTypedItem(key, data_type::kU16BE, bytes, sizeof(bytes));
}

void KtrxMovieWriter::SetMetadataU32(KtrxMetadataKey key, uint32_t value) {
  uint8_t bytes[4];
  HVNQTMovie::StoreU32BE(bytes, value);
  SetTypedItem(key, data_type::kU32BE, bytes, sizeof(bytes));
}

void KtrxMovieWriter::SetMetadataBytes(KtrxMetadataKey key, const void* bytes, size_t length) {
  // Passing the row's own type makes the check in SetTypedItem succeed for every key.
  SetTypedItem(key, GetClipMetadataKeyInfo(key).dataType, bytes, length);
}

void KtrxMovieWriter::BuildPerFrameMetadataBlock(void* block, const PerFrameMetadataRecord& record) {
  auto* out = static_cast<uint8_t*>(block);
  const auto* fields = reinterpret_cast<const uint8_t*>(&record);
  // Clearing the whole block first means that bytes not written below, such as the filler at the
  // end, are zero and not leftovers of the buffer.
  std::memset(out, 0, HVNQTMovie::kPerFrameMetadataBlockSize);
  HVNQTMovie::StoreU32BE(out, uint32_t(HVNQTMovie::kPerFrameMetadataBlockSize));
  HVNQTMovie::StoreU32BE(out + 4, HVNQTMovie::atom::kHvnf);
  size_t pos = HVNQTMovie::kPerFrameMetadataBlockHeaderSize;
  for (const PerFrameMetadataKeyInfo& key : GetPerFrameMetadataKeyTable()) {
    // An entry is its size, its tag and its value, and the size counts the 8 bytes before the
    // value: a 4-byte value gives an entry of 12.
    HVNQTMovie::StoreU32BE(out + pos, uint32_t(key.size + 8));
    HVNQTMovie::StoreU32BE(out + pos + 4, key.tag);
    uint8_t* value = out + pos + 8;
    const uint8_t* field = fields + key.offset;
    // Swaps element by element, so a 6-byte field of 2-byte elements is stored as three separate
    // numbers. The size must be a multiple of a non-zero element size, and widths other than 4 and
    // 2 must be 1, as that branch copies one byte per step.
    for (size_t i = 0; i < key.size; i += key.elementSize) {
      if (key.elementSize == 4) {
        uint32_t v;
        std::memcpy(&v, field + i, 4);
        HVNQTMovie::StoreU32BE(value + i, v);
      } else if (key.elementSize == 2) {
        uint16_t v;
        std::memcpy(&v, field + i, 2);
        HVNQTMovie::StoreU16BE(value + i, v);
      } else {
        value[i] = field[i];
      }
    }
    pos += 8 + key.size;
  }
  // A skip atom covers the rest, so the entries add up to exactly the block size: with 200 bytes
  // used of 256, its size is 56. The key table must leave at least 8 bytes for this header.
  HVNQTMovie::StoreU32BE(out + pos, uint32_t(HVNQTMovie::kPerFrameMetadataBlockSize - pos));
  HVNQTMovie::StoreU32BE(out + pos + 4, HVNQTMovie::atom::kSkip);
}

void KtrxMovieWriter::ClaimToken(uint64_t token) {
  // A token still queued names a buffer the container writer has yet to
  // write; taking it twice would give the buffer back while it is in use.
  if (!queued_tokens_.insert(token).second) throw std::invalid_argument("Sample buffer token is already queued");
}

// Gives a buffer back for a write that was refused before queueing. It goes through SampleReleased
// to find the right release call, so the track must exist; without one, callers turn to the
// allocator directly.
void KtrxMovieWriter::ReleaseUnqueued(int32_t track_id, uint64_t token) {
  queued_tokens_.insert(token);
  SampleReleased(token, track_id);
}

void KtrxMovieWriter::WriteFrame(int64_t frame_index, int64_t frame_count, const void* block, const void* bitstream,
                                 uint64_t bitstream_size, uint64_t token) {
  // Claiming comes before any other check, because the failure paths below release the buffer. A
  // token still in use from an earlier write must not get that far.
  ClaimToken(token);
  if (video_track_ == HVNQTMovie::kNoTrackId) {
    queued_tokens_.erase(token);
    allocator_.ReleaseVideoSample(token);
    throw std::logic_error("No video track to write frames to");
  }
  const int64_t duration_scale = frame_duration_;
  int64_t decode_time = 0;
  int64_t duration = 0;
  // Times are in time scale units: at a duration of 1001, frame 48 starts at 48048. The sample's
  // length must also fit 32 bits, so at 1001 a frame may span at most 4290676 durations. The
  // products are checked for overflow before the cast below.
  if (frame_count < 0 || __builtin_mul_overflow(frame_index, duration_scale, &decode_time) ||
      __builtin_mul_overflow(frame_count, duration_scale, &duration) ||
      duration > int64_t(std::numeric_limits<uint32_t>::max())) {
    ReleaseUnqueued(int32_t(video_track_), token);
    throw std::invalid_argument("Frame time does not fit the sample table");
  }
  // Block and bitstream form one sample without being joined in memory. Both are covered by the
  // one token, so the caller must keep both intact until it comes back.
  const QTSamplePart parts[2] = {{block, HVNQTMovie::kPerFrameMetadataBlockSize},
                                 {bitstream, size_t(bitstream_size)}};
  writer_->WriteSampleParts(video_track_, parts, 2, decode_time, decode_time, uint32_t(duration), 0, token);
}

void KtrxMovieWriter::LengthenVideoTo(uint64_t frame_count) {
  if (video_track_ == HVNQTMovie::kNoTrackId) throw std::logic_error("No video track to lengthen");
  uint64_t media_end = 0;
  // The end is counted from media time 0, not added to the present length: 100 frames of 1001 ask
  // for an end at 100100.
  if (__builtin_mul_overflow(frame_count, uint64_t{frame_duration_}, &media_end)) {
    throw std::invalid_argument("Video length does not fit the sample table");
  }
  writer_->LengthenTrack(video_track_, media_end);
}

void KtrxMovieWriter::WriteAudioSamples(uint32_t sample_frames, const void* data, uint64_t size, uint64_t token) {
  ClaimToken(token);
  if (audio_track_ < 0) {
    queued_tokens_.erase(token);
    allocator_.ReleaseAudioSamples(token);
    throw std::logic_error("No audio track to write samples to");
  }
  // A zero count needs its own test, since zero bytes for zero frames would pass the size check
  // below.
  if (sample_frames == 0) {
    ReleaseUnqueued(audio_track_, token);
    throw std::invalid_argument("Audio write without samples");
  }
  // The track's tables size every sample frame by its entry: other bytes
  // would run its chunks into those of other tracks.
  if (size != sample_frames * audio_frame_bytes_) {
    ReleaseUnqueued(audio_track_, token);
    throw std::invalid_argument("Audio bytes are not whole sample frames of the track");
  }
  writer_->WriteSampleBuffer(uint32_t(audio_track_), data, size_t(size), sample_frames, 1, token);
}

void KtrxMovieWriter::WriteMotionSamples(uint32_t kind, const void* data, uint64_t size, uint32_t sample_count,
                                         uint64_t token) {
  ClaimToken(token);
  if (kind >= MotionDataTrack::kKindCount || motion_tracks_[kind] == HVNQTMovie::kNoTrackId) {
    queued_tokens_.erase(token);
    allocator_.ReleaseMotionSamples(kind, token);
    throw std::logic_error("No motion data track of that kind");
  }
  const int32_t track = int32_t(motion_tracks_[kind]);
  // The zero test comes first because the others divide by the count. For example, 48 bytes in 4
  // samples are 12 bytes each, or three floats. The last test keeps value plus header within the
  // 32-bit size field written for each sample.
  if (sample_count == 0 || size % sample_count != 0 || (size / sample_count) % 4 != 0 ||
      size / sample_count > std::numeric_limits<uint32_t>::max() - MotionDataTrack::kSampleHeaderSize) {
    ReleaseUnqueued(track, token);
    throw std::invalid_argument("Motion samples must be whole 32-bit floats, at least one sample");
  }
  const uint64_t value_size = size / sample_count;
  const uint64_t framed_size = (value_size + MotionDataTrack::kSampleHeaderSize) * sample_count;
  std::vector<uint8_t> framed;
  // Nothing is queued yet, so if memory runs out the caller's buffer has to be given back here
  // before the exception goes on.
  try {
    framed.resize(size_t(framed_size));
  } catch (...) {
    ReleaseUnqueued(track, token);
    throw;
  }
  const auto* in = static_cast<const uint8_t*>(data);
  uint8_t* out = framed.data();
  for (uint32_t s = 0; s < sample_count; ++s) {
    // The size field counts the header as well as the values. The input has no headers, so `in`
    // moves over values only while `out` moves over both.
    HVNQTMovie::StoreU32BE(out, uint32_t(value_size + MotionDataTrack::kSampleHeaderSize));
    HVNQTMovie::StoreU32BE(out + 4, MotionDataTrack::kLocalKeyIds[kind]);
    out += MotionDataTrack::kSampleHeaderSize;
    for (uint64_t i = 0; i < value_size; i += 4, in += 4, out += 4) {
      uint32_t v;
      std::memcpy(&v, in, 4);
      HVNQTMovie::StoreU32BE(out, v);
    }
  }
  // The copy is filed under its token before the write, because the container writer reads it
  // until it is flushed and SampleReleased drops it by that token. Map entries stay where they are
  // when others are added, so earlier queued copies are not disturbed.
  auto& stored = motion_copies_[kind][token];
  stored = std::move(framed);
  writer_->WriteSampleBuffer(uint32_t(track), stored.data(), stored.size(), sample_count, 1, token);
}

// Returns kKindCount when no motion track has this id. Unset entries are skipped so that the "no
// track" marker, once cast to signed, cannot match an id.
uint32_t KtrxMovieWriter::MotionKindOfTrack(int32_t track_id) const {
  for (uint32_t kind = 0; kind < MotionDataTrack::kKindCount; ++kind) {
    if (motion_tracks_[kind] != HVNQTMovie::kNoTrackId && int32_t(motion_tracks_[kind]) == track_id) return kind;
  }
  return MotionDataTrack::kKindCount;
}

void KtrxMovieWriter::SampleReleased(uint64_t token, int32_t track_id) {
  // The token is forgotten before the allocator hears of it, so the same token can be claimed
  // again as soon as its buffer is back.
  queued_tokens_.erase(token);
  if (video_track_ != HVNQTMovie::kNoTrackId && track_id == int32_t(video_track_)) {
    allocator_.ReleaseVideoSample(token);
  } else if (audio_track_ >= 0 && track_id == audio_track_) {
    allocator_.ReleaseAudioSamples(token);
  } else if (const uint32_t kind = MotionKindOfTrack(track_id); kind < MotionDataTrack::kKindCount) {
    // The framed copy goes first, then the caller's own buffer, which has been held all this time
    // although the file was written from the copy.
    motion_copies_[kind].erase(token);
    allocator_.ReleaseMotionSamples(kind, token);
  }
}

}  // namespace kestrix
