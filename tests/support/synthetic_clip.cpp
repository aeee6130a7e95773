/*
 * Collects clip settings through chained setters and, in Write, turns them into one file per card.
 * WriteCard feeds each writer the tracks, metadata, frames, sound and motion in that order, taking
 * contents from static functions that depend only on an index, so a reader's output can be
 * recomputed and compared. Sample memory belongs to ClipBuffers, which lends each buffer under a
 * token and records how it comes back. Settings are only stored until Write runs, which changes
 * none of them, so the order of setters matters only where two of them touch the same setting.
 */
#include "support/synthetic_clip.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "movie/ktrx_movie_writer.h"
#include "movie/qtmovie/movie_layout.h"
#include "movie/scratch_allocator.h"
#include "support/frame_header_builder.h"
#include "support/heap_allocators.h"

namespace kestrix::test {
namespace {

// Owns the sample buffers handed to the writer; a buffer's token is its
// number, and it is freed when the writer gives the token back.
class ClipBuffers final : public ScratchAllocator {
 public:
  ~ClipBuffers() override = default;
  // The three heap_ calls are not tracked: Outstanding covers only buffers handed out by Take.
  void* Allocate(uint64_t minimum, uint64_t preferred, uint64_t* given) override {
    return heap_.Allocate(minimum, preferred, given);
  }
  void Reallocate(uint64_t minimum, void** buffer, uint64_t* capacity) override {
    heap_.Reallocate(minimum, buffer, capacity);
  }
  void Free(void* buffer) override { heap_.Free(buffer); }
  void ReleaseVideoSample(uint64_t token) override { Drop(token); }
  void ReleaseAudioSamples(uint64_t token) override { Drop(token); }
  // The first argument can be ignored because video, audio and motion buffers draw their tokens
  // from one counter, so a token alone identifies its buffer.
  void ReleaseMotionSamples(uint32_t, uint64_t token) override { Drop(token); }

  // Tokens start at 1 and are not reused. The returned pointer stays valid while other buffers are
  // added or dropped, because std::map does not move its elements; it dies when its own token is
  // released.
  std::pair<uint64_t, std::vector<uint8_t>*> Take(size_t size) {
    const uint64_t token = ++last_token_;
    auto& buffer = buffers_[token];
    buffer.resize(size);
    return {token, &buffer};
  }
  size_t Outstanding() const { return buffers_.size(); }
  bool BadRelease() const { return bad_release_; }

 private:
  // The writer swallows what a release callback throws, so remember instead.
  void Drop(uint64_t token) {
    // An unknown token and one already released both erase nothing, so either sets the flag, which
    // WriteCard checks at the end.
    if (buffers_.erase(token) != 1) bad_release_ = true;
  }
  bool bad_release_ = false;
  HeapHeaderAllocator heap_;
  std::map<uint64_t, std::vector<uint8_t>> buffers_;
  uint64_t last_token_ = 0;
};

// Works on the unsigned bit pattern so that negative values keep their two's complement bytes: -2
// in 3 bytes becomes FE FF FF. `bytes` must not exceed 4, the width of the value.
void StoreLittleEndian(uint8_t* out, int32_t value, uint32_t bytes) {
  const auto v = uint32_t(value);
  for (uint32_t b = 0; b < bytes; ++b) out[b] = uint8_t(v >> (8 * b));
}

}  // namespace

SyntheticClip::SyntheticClip() {
  // FrameRecord and WriteCard call per_frame_ without testing it, so it needs a callable from the
  // start; bitstream_ may stay empty because FrameBitstream falls back to the filler.
  per_frame_ = [](uint64_t index) { return DefaultRecord(index); };
  metadata_[KtrxMetadataKey::CameraType] = std::string(kDefaultCameraType);
  metadata_[KtrxMetadataKey::ViewingGeneration] = uint16_t(5);
  metadata_[KtrxMetadataKey::AnalogGain] = 1.0f;
  metadata_[KtrxMetadataKey::Manufacturer] = std::string("Corwyn");
}

SyntheticClip& SyntheticClip::FrameSize(uint32_t width, uint32_t height) {
  width_ = width;
  height_ = height;
  return *this;
}
SyntheticClip& SyntheticClip::FrameRate(uint32_t time_scale, uint32_t frame_duration) {
  time_scale_ = time_scale;
  frame_duration_ = frame_duration;
  return *this;
}
SyntheticClip& SyntheticClip::FrameCount(uint64_t count) {
  frame_count_ = count;
  return *this;
}
SyntheticClip& SyntheticClip::CameraType(std::string name) {
  return Metadata(KtrxMetadataKey::CameraType, std::move(name));
}
SyntheticClip& SyntheticClip::Generation(uint16_t generation) {
  return Metadata(KtrxMetadataKey::ViewingGeneration, generation);
}
SyntheticClip& SyntheticClip::SensorVariant(uint32_t ctrn) {
  ctrn_ = ctrn;
  return *this;
}
// Setting a key cancels an earlier OmitMetadata for it, so the later call wins. The flag keeps
// WriteCard from replacing an explicit frame rate with the computed one.
SyntheticClip& SyntheticClip::Metadata(KtrxMetadataKey key, MetadataValue value) {
  metadata_[key] = std::move(value);
  omitted_.erase(key);
  if (key == KtrxMetadataKey::FormatFrameRate) format_frame_rate_set_ = true;
  return *this;
}
SyntheticClip& SyntheticClip::OmitMetadata(KtrxMetadataKey key) {
  // The stored value stays in metadata_; WriteCard skips the key when writing, which also works
  // for keys it derives itself.
  omitted_.insert(key);
  return *this;
}
SyntheticClip& SyntheticClip::Bitstream(BitstreamSource source) {
  bitstream_ = std::move(source);
  return *this;
}
SyntheticClip& SyntheticClip::PerFrame(PerFrameSource source) {
  per_frame_ = std::move(source);
  return *this;
}
SyntheticClip& SyntheticClip::Audio(SyntheticAudio audio) {
  audio_ = audio;
  return *this;
}
SyntheticClip& SyntheticClip::Timecode(SyntheticTimecode timecode) {
  timecode_ = timecode;
  return *this;
}
SyntheticClip& SyntheticClip::Gyroscope(uint32_t sample_rate) {
  motion_rates_[0] = sample_rate;
  return *this;
}
SyntheticClip& SyntheticClip::Accelerometer(uint32_t sample_rate) {
  motion_rates_[1] = sample_rate;
  return *this;
}
SyntheticClip& SyntheticClip::DropFrames(std::set<uint64_t> frames) {
  // Replaces any earlier set. The numbers count frames of the whole clip, not positions within a
  // card.
  dropped_ = std::move(frames);
  return *this;
}
SyntheticClip& SyntheticClip::Cards(uint32_t count) {
  // Nine is the limit because Write forms the suffix from a single digit.
  if (count < 1 || count > 9) throw std::invalid_argument("a recording spans 1 to 9 files");
  cards_ = count;
  return *this;
}

// Rounds to nearest by adding half the divisor. The default 24000/1001 on one card gives 1571293,
// about 23.976 times 65536; the duration must not be zero.
uint32_t SyntheticClip::FormatFrameRate() const {
  return uint32_t((uint64_t(time_scale_) * cards_ * 65536 + frame_duration_ / 2) / frame_duration_);
}

// Rounds the video's length down to whole sample frames, then adds the extra ones: 24 default
// frames at 48000 Hz give 24 * 1001 * 48000 / 24000 = 48048.
uint64_t SyntheticClip::AudioSampleFrames() const {
  if (!audio_) return 0;
  return frame_count_ * frame_duration_ * audio_->sample_rate / (uint64_t(time_scale_) * cards_) +
         audio_->frames_past_video;
}

uint64_t SyntheticClip::MotionSampleCount(uint32_t kind) const {
  const uint64_t rate = motion_rates_[kind];
  const uint64_t scale = uint64_t(time_scale_) * cards_;
  return (frame_count_ * frame_duration_ * rate + scale - 1) / scale;
}

std::vector<uint8_t> SyntheticClip::FillerBitstream(uint32_t width, uint32_t height, uint64_t index) {
  // The builder is given 16-bit sizes, so a larger one would be cut silently by the casts below.
  if (width > 0xFFFF || height > 0xFFFF) throw std::invalid_argument("frame size does not fit a frame header");
  std::vector<uint8_t> filler(64);
  for (size_t i = 0; i < filler.size(); ++i) filler[i] = uint8_t(index * 7 + i);
  return FrameHeaderBuilder().Frame(uint16_t(width), uint16_t(height)).TilePayload(0, 0, 0, filler).Build();
}

// Kelvin, tint and exposure cycle with periods 10, 7 and 5, so records repeat only after 70 frames
// and a reader that returns a neighbour's record is noticed. Frame 8 has 5680 K, tint -2 and
// exposure 0.25.
PerFrameMetadataRecord SyntheticClip::DefaultRecord(uint64_t index) {
  PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
  record.sensorRateNumerator = 24000;
  record.sensorRateDenominator = 1001;
  std::strcpy(record.shutterValue, "1/48");
  record.analogGain = 1.0f;
  record.asShotKelvin = 5600 + uint32_t(index % 10) * 10;
  record.asShotTint = int16_t(index % 7) - 3;
  std::strcpy(record.aperture, "T2.8");
  record.exposure = float(index % 5) * 0.25f - 0.5f;
  std::strcpy(record.focalLength, "35mm");
  std::strcpy(record.distance, "3m");
  record.iso = 800;
  record.whiteBalanceKelvin = 5600;
  record.whiteBalanceTint = 0;
  return record;
}

// The product wraps at 32 bits, and the signed shift keeps its top `bits` bits with their sign.
// Frame 0 of channel 0 is 0x9E3779B1, which at 16 bits gives -25033. `bits` must be 1 to 32.
int32_t SyntheticClip::AudioSample(uint32_t bits, uint64_t frame, uint32_t channel) {
  const uint32_t raw = uint32_t(frame * 37 + uint64_t(channel) * 4099 + 1) * 2654435761u;
  return int32_t(raw) >> (32 - bits);
}

// Each sample depends on its absolute frame number, so runs cut at any point join up to the same
// bytes as one long run.
std::vector<uint8_t> SyntheticClip::AudioBytes(const SyntheticAudio& audio, uint64_t first, uint64_t count) {
  const uint32_t bytes = audio.bits / 8;
  std::vector<uint8_t> pcm(size_t(count * audio.channels * bytes));
  uint8_t* out = pcm.data();
  for (uint64_t n = first; n < first + count; ++n) {
    for (uint32_t c = 0; c < audio.channels; ++c, out += bytes) {
      StoreLittleEndian(out, AudioSample(audio.bits, n, c), bytes);
    }
  }
  return pcm;
}

// Values are multiples of 1/8 small enough for float to hold exactly, so tests may compare for
// equality. Index 8 on axis 2 gives 3 + 2 = 5 for kind 0 and -3 + 2 = -1 for kind 1.
float SyntheticClip::MotionSample(uint32_t kind, uint64_t index, uint32_t axis) {
  return float(index % 4096) * 0.125f * float(axis + 1) * (kind ? -1.0f : 1.0f) + float(axis);
}

std::vector<std::string> SyntheticClip::Write(const std::string& path) const {
  std::vector<std::string> paths;
  for (uint32_t card = 0; card < cards_; ++card) {
    // Three cards at "a.ktrx" give "a.ktrx", "a.ktrx2" and "a.ktrx3". If a later card throws, the
    // files before it stay on disk.
    paths.push_back(card == 0 ? path : path + char('1' + card));
    WriteCard(paths.back(), card);
  }
  return paths;
}

void SyntheticClip::WriteCard(const std::string& path, uint32_t card) const {
  // Declared before the writer so that it is destroyed after it and can still take buffers back
  // until then.
  ClipBuffers buffers;
  KtrxMovieWriter writer(buffers, 4096, 0);
  writer.SetCtrnValue(ctrn_);
  writer.Open(path, time_scale_, frame_duration_);
  writer.AddVideoTrack(kCodecType, width_, height_, 0);
  // Sound, timecode and motion go into the first file only; the other cards hold video alone.
  const bool first_card = card == 0;
  if (first_card && audio_) writer.AddAudioTrack(audio_->bits, audio_->channels, audio_->sample_rate);
  if (first_card && timecode_) writer.AddTimecodeTrack(timecode_->first_frame, timecode_->drop_frame, timecode_->frames_per_second);

  // Works on a copy, since the card number differs per file and the clip itself must not change.
  auto metadata = metadata_;
  if (!format_frame_rate_set_) metadata[KtrxMetadataKey::FormatFrameRate] = FormatFrameRate();
  if (cards_ > 1) {
    // A volume count set by the test is kept, while the volume number is overwritten for each
    // card.
    metadata.try_emplace(KtrxMetadataKey::MulticardVolumeCount, uint32_t(cards_));
    metadata[KtrxMetadataKey::MulticardVolumeNumber] = uint32_t(card + 1);
  }
  for (const auto& [key, value] : metadata) {
    if (omitted_.count(key)) continue;
    // The setter follows from the type the value holds, not from the key, so a caller must pass
    // uint16_t(5) rather than a plain 5 for a 16-bit key.
    std::visit(
        [&, key = key](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::string>) writer.SetMetadataString(key, v.c_str());
          else if constexpr (std::is_same_v<V, uint16_t>) writer.SetMetadataU16(key, v);
          else if constexpr (std::is_same_v<V, uint32_t>) writer.SetMetadataU32(key, v);
          else if constexpr (std::is_same_v<V, float>) writer.SetMetadataFloat(key, v);
          else if constexpr (std::is_same_v<V, std::pair<float, float>>) writer.SetMetadataFloatPair(key, v.first, v.second);
          else writer.SetMetadataBytes(key, v.data(), v.size());
        },
        value);
  }

  // This card's frames are the clip frames card, card + cards, ...; position
  // q of the card holds clip frame q * cards + card.
  const uint64_t positions = frame_count_ > card ? (frame_count_ - card + cards_ - 1) / cards_ : 0;
  const uint64_t audio_total = AudioSampleFrames();
  // A position lasts frame_duration / time_scale on its card, whatever the number of cards. At
  // 30000/1001 and 48000 Hz the starts are 0, 1601, 3203 and 4804; each run ends where the next
  // begins, so rounding loses nothing.
  auto audio_start = [&](uint64_t q) {
    return std::min(audio_total, q * frame_duration_ * (audio_ ? audio_->sample_rate : 0) / time_scale_);
  };
  for (uint64_t q = 0; q < positions; ++q) {
    const uint64_t frame = q * cards_ + card;
    if (!dropped_.count(frame)) {
      // Counts the dropped positions that follow on this card. With two cards and clip frame 2
      // dropped, frame 0 lasts two positions in the first file and the second file is unaffected.
      uint64_t span = 1;
      while (q + span < positions && dropped_.count((q + span) * cards_ + card)) ++span;
      const std::vector<uint8_t> bitstream = FrameBitstream(frame);
      // Record block and bitstream share one buffer and one token, so a single release frees both.
      auto [token, buffer] = buffers.Take(HVNQTMovie::kPerFrameMetadataBlockSize + bitstream.size());
      KtrxMovieWriter::BuildPerFrameMetadataBlock(buffer->data(), per_frame_(frame));
      std::memcpy(buffer->data() + HVNQTMovie::kPerFrameMetadataBlockSize, bitstream.data(), bitstream.size());
      writer.WriteFrame(int64_t(q), int64_t(span), buffer->data(),
                        buffer->data() + HVNQTMovie::kPerFrameMetadataBlockSize, bitstream.size(), token);
    }
    // Outside the dropped-frame test, so sound continues under a frame that has no sample.
    if (first_card && audio_) {
      const uint64_t s0 = audio_start(q);
      // The last position takes everything that remains, including frames_past_video.
      const uint64_t s1 = q + 1 == positions ? audio_total : audio_start(q + 1);
      if (s1 > s0) {
        const std::vector<uint8_t> pcm = AudioBytes(*audio_, s0, s1 - s0);
        auto [token, buffer] = buffers.Take(pcm.size());
        std::memcpy(buffer->data(), pcm.data(), pcm.size());
        writer.WriteAudioSamples(uint32_t(s1 - s0), buffer->data(), buffer->size(), token);
      }
    }
  }

  for (uint32_t kind = 0; first_card && kind < 2; ++kind) {
    const uint32_t rate = motion_rates_[kind];
    if (rate == 0) continue;
    // Comes before the count test, so a clip without frames still gets its motion track, only
    // empty.
    writer.AddMotionTrack(kind, rate, uint64_t(rate) * HVNQTMovie::MotionDataTrack::kValueSize);
    const uint64_t count = MotionSampleCount(kind);
    if (count == 0) continue;
    auto [token, buffer] = buffers.Take(size_t(count * HVNQTMovie::MotionDataTrack::kValueSize));
    for (uint64_t i = 0; i < count; ++i) {
      for (uint32_t axis = 0; axis < 3; ++axis) {
        const float value = MotionSample(kind, i, axis);
        // Three 4-byte floats per sample: axis 1 of sample 5 starts at byte 64.
        std::memcpy(buffer->data() + (i * 3 + axis) * 4, &value, 4);
      }
    }
    writer.WriteMotionSamples(kind, buffer->data(), buffer->size(), uint32_t(count), token);
  }
  writer.Finish();
  // Checked only after Finish, by which time every token must have come back.
  if (buffers.Outstanding() != 0 || buffers.BadRelease()) {
    throw std::logic_error("the writer kept a sample buffer or gave one back twice");
  }
}

}  // namespace kestrix::test
