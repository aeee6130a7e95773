/*
 * Fills a track description with the big-endian bytes of its sample entry, ready to be copied into
 * the header. The video, sound and timecode builders check their arguments, then lay out a zeroed
 * entry, so fields they do not mention stay 0. The size at the front covers the fixed entry alone:
 * extension atoms are kept apart, and the writer track raises the size when it appends them. Timed
 * metadata has no byte entry and hands over its key list instead.
 */
#include "movie/qtmovie/qt_track_description.h"

#include <stdexcept>

#include "movie/qtmovie/big_endian.h"

namespace HVNQTMovie {
namespace {

// Selects the first data reference; the writer track writes exactly one.
constexpr uint16_t kDataReferenceIndex = 1;

void RequireU16(uint32_t value, const char* what) {
  if (value > 0xFFFF) throw std::invalid_argument(std::string(what) + " does not fit the sample entry");
}

}  // namespace

void QTTrackDescription::InitVideo(uint32_t codec_type, uint32_t frame_width, uint32_t frame_height,
                                   uint32_t media_time_scale) {
  // Both checks come before the first assignment, so a refused size leaves the description as it
  // was.
  RequireU16(frame_width, "Frame width");
  RequireU16(frame_height, "Frame height");
  kind = TrackKind::Video;
  time_scale = media_time_scale;
  width = frame_width;
  height = frame_height;
  entry.assign(kVideoSampleEntrySize, 0);
  uint8_t* e = entry.data();
  StoreU32BE(e, kVideoSampleEntrySize);
  StoreU32BE(e + video_entry::kFormat, codec_type);
  StoreU16BE(e + video_entry::kDataReferenceIndex, kDataReferenceIndex);
  StoreU16BE(e + video_entry::kWidth, uint16_t(frame_width));
  StoreU16BE(e + video_entry::kHeight, uint16_t(frame_height));
  StoreU32BE(e + video_entry::kHorizontalResolution, video_entry::kResolution72);
  StoreU32BE(e + video_entry::kVerticalResolution, video_entry::kResolution72);
  StoreU16BE(e + video_entry::kFrameCount, 1);
  StoreU16BE(e + video_entry::kColourTableId, 0xFFFF);
}

void QTTrackDescription::InitSound(uint32_t format_code, bool little_endian, uint32_t bits, uint32_t channel_count,
                                   uint32_t rate) {
  if (channel_count == 0 || rate == 0) throw std::invalid_argument("Sound track needs channels and a sample rate");
  const bool pcm = format_code == format::kLpcm;
  if (pcm && (bits == 0 || bits % 8 != 0 || bits > 32)) throw std::invalid_argument("Unsupported PCM bit depth");
  kind = TrackKind::Sound;
  time_scale = rate;
  channels = channel_count;
  sample_rate = rate;
  bits_per_sample = bits;

  // 8-bit PCM goes to version 2 even in mono, as only 16, 24 and 32 bits qualify. The rate bound
  // lets `rate << 16` fit its 32-bit field: 48000 becomes 0xBB800000.
  const bool version1 = pcm && channel_count <= 2 && (bits == 16 || bits == 24 || bits == 32) &&
                        rate <= sound_entry::kMaxV1SampleRate;
  if (version1) {
    sound_version = 1;
    entry.assign(kSoundEntryV1Size, 0);
    uint8_t* e = entry.data();
    // For 16 bits the code itself tells the byte order. kIn24 and kIn32 do not, which is why their
    // little-endian form needs the extension below.
    uint32_t code = bits == 16 ? (little_endian ? format::kSowt : format::kTwos)
                               : (bits == 24 ? format::kIn24 : format::kIn32);
    StoreU32BE(e, kSoundEntryV1Size);
    StoreU32BE(e + 4, code);
    StoreU16BE(e + sound_entry::kDataReferenceIndex, kDataReferenceIndex);
    StoreU16BE(e + sound_entry::kVersion, 1);
    StoreU16BE(e + sound_entry::kChannels, uint16_t(channel_count));
    // 16 is stored for 24 and 32 bits too. The real width is in the packet and frame fields:
    // 24-bit stereo stores 3 and 6.
    StoreU16BE(e + sound_entry::kSampleSize, 16);
    StoreU16BE(e + sound_entry::kCompressionId, 0xFFFF);
    StoreU32BE(e + sound_entry::kSampleRate, rate << 16);
    StoreU32BE(e + sound_entry::kSamplesPerPacket, 1);
    StoreU32BE(e + sound_entry::kBytesPerPacket, bits / 8);
    StoreU32BE(e + sound_entry::kBytesPerFrame, bits / 8 * channel_count);
    StoreU32BE(e + sound_entry::kBytesPerSample, 2);
    if (bits != 16 && little_endian) {
      // Three atoms back to back: the format in bytes 0 to 11, the byte-order flag (1 =
      // little-endian) in 12 to 21, and an 8-byte terminator of type 0 in 22 to 29.
      uint8_t wave[sound_entry::kWavePayloadSize] = {};
      StoreU32BE(wave, 12);
      StoreU32BE(wave + 4, atom::kFrma);
      StoreU32BE(wave + 8, code);
      StoreU32BE(wave + 12, 10);
      StoreU32BE(wave + 16, atom::kEnda);
      StoreU16BE(wave + 20, 1);
      StoreU32BE(wave + 22, 8);
      AddExtensionAtom(atom::kWave, wave, sizeof(wave));
    }
    return;
  }

  // The older channel, sample size, compression and rate fields take fixed values in version 2;
  // the true rate, as a 64-bit float, and the true channel count go into fields of their own. For
  // formats other than PCM the bit depth, flags and bytes per packet stay 0.
  sound_version = 2;
  entry.assign(kSoundEntryV2Size, 0);
  uint8_t* e = entry.data();
  StoreU32BE(e, kSoundEntryV2Size);
  StoreU32BE(e + 4, format_code);
  StoreU16BE(e + sound_entry::kDataReferenceIndex, kDataReferenceIndex);
  StoreU16BE(e + sound_entry::kVersion, 2);
  StoreU16BE(e + sound_entry::kChannels, 3);
  StoreU16BE(e + sound_entry::kSampleSize, 16);
  StoreU16BE(e + sound_entry::kCompressionId, 0xFFFE);
  StoreU32BE(e + sound_entry::kSampleRate, 65536);
  StoreU32BE(e + sound_entry::kV2StructSize, kSoundEntryV2Size);
  StoreF64BE(e + sound_entry::kV2SampleRate, double(rate));
  StoreU32BE(e + sound_entry::kV2Channels, channel_count);
  StoreU32BE(e + sound_entry::kV2Always7F000000, 0x7F000000);
  StoreU32BE(e + sound_entry::kV2FramesPerPacket, 1);
  if (pcm) {
    StoreU32BE(e + sound_entry::kV2BitsPerChannel, bits);
    StoreU32BE(e + sound_entry::kV2FormatFlags,
               sound_entry::kV2FlagSignedPacked | (little_endian ? 0 : sound_entry::kV2FlagBigEndian));
    StoreU32BE(e + sound_entry::kV2BytesPerPacket, bits / 8 * channel_count);
  }
}

void QTTrackDescription::InitTimecode(uint32_t track_width, uint32_t media_time_scale, uint32_t frame_duration,
                                      bool drop_frame, uint32_t frames_per_second) {
  if (frame_duration == 0) throw std::invalid_argument("Timecode frame duration cannot be 0");
  // Rounds up: 30000 / 1001 gives (30000 + 1000) / 1001 = 30, not 29. The sum is 64-bit so that it
  // cannot wrap.
  const uint64_t frames = frames_per_second != 0 ? frames_per_second
                                                 : (uint64_t(media_time_scale) + frame_duration - 1) / frame_duration;
  if (frames > kMaxTimecodeFramesPerSecond) throw std::invalid_argument("Timecode frame rate does not fit the sample entry");
  kind = TrackKind::Timecode;
  time_scale = media_time_scale;
  width = track_width;
  entry.assign(kTimecodeEntrySize, 0);
  uint8_t* e = entry.data();
  StoreU32BE(e, kTimecodeEntrySize);
  StoreU32BE(e + 4, atom::kTmcd);
  StoreU16BE(e + timecode_entry::kDataReferenceIndex, kDataReferenceIndex);
  StoreU32BE(e + timecode_entry::kFlags,
             timecode_entry::kFlag24HourMax | (drop_frame ? timecode_entry::kFlagDropFrame : 0));
  StoreU32BE(e + timecode_entry::kTimeScale, media_time_scale);
  StoreU32BE(e + timecode_entry::kFrameDuration, frame_duration);
  e[timecode_entry::kFrameCount] = uint8_t(frames);
}

void QTTrackDescription::InitTimedMetadata(std::vector<QTTimedMetadataKey> keys, uint32_t media_time_scale) {
  kind = TrackKind::TimedMetadata;
  time_scale = media_time_scale;
  metadata_keys = std::move(keys);
  // The writer track builds this kind's entry from the keys and does not read `entry`.
  entry.clear();
}

// Copies the payload, so the caller's buffer may go away afterwards, as the local `wave` array
// does. `bytes` excludes the atom header, which is added when the atom is written.
void QTTrackDescription::AddExtensionAtom(uint32_t type, const void* bytes, size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  extensions.push_back(QTExtensionAtom{type, std::vector<uint8_t>(p, p + length)});
}

}  // namespace HVNQTMovie
