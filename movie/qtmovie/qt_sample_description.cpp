/*
 * Decodes the sample entry of a video, audio, timecode or timed metadata track from the file into
 * a description struct. The video, audio and timecode readers expect a region whose payload starts
 * at the entry's own size field, so the format code is at offset 4. Video, audio and metadata
 * readers also report where the bytes after the decoded part lie, as an extension area for further
 * atoms. Audio needs the most work: three layouts and several format codes are reduced to a few
 * formats plus a byte order. Unsupported values end in std::invalid_argument with a ReaderMessage
 * text.
 */
#include "movie/qtmovie/qt_sample_description.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"
#include "movie/qtmovie/qt_reader_messages.h"

namespace HVNQTMovie {
namespace {

constexpr uint32_t kFormatLpcm = format::kLpcm;
constexpr uint32_t kFormatTwos = format::kTwos;
constexpr uint32_t kFormatSowt = format::kSowt;
constexpr uint32_t kFormatIn24 = format::kIn24;
constexpr uint32_t kFormatIn32 = format::kIn32;
// The trailing space is part of the code, which needs exactly four characters.
constexpr uint32_t kFormatRaw = FourCC("raw ");
constexpr uint32_t kFormatFl32 = FourCC("fl32");
constexpr uint32_t kFormatFl64 = FourCC("fl64");

// The region must hold at least layoutSize bytes, since the unsigned length would wrap otherwise.
// A payload at 1000 that ends at 1100 with a 36-byte layout gives position 1036 and length 64.
ExtensionArea AreaAfter(const AtomHeader& region, uint64_t layoutSize) {
  ExtensionArea area;
  area.position = region.payload + layoutSize;
  area.length = region.end - area.position;
  return area;
}

// The byte order an "enda" atom inside a "wave" atom of the extension area
// gives; big-endian when there is none.
bool EndaSaysLittleEndian(QTMovieReaderBuffer& cache, const ExtensionArea& area) {
  const uint64_t end = area.position + area.length;
  const AtomHeader wave = FindChildAtom(cache, area.position, end, atom::kWave);
  if (!wave.Present()) return false;
  const AtomHeader enda = FindChildAtom(cache, wave.payload, wave.end, atom::kEnda);
  // An "enda" too short for its 16-bit value counts as absent, which means big-endian.
  if (!enda.Present() || enda.PayloadSize() < 2) return false;
  uint8_t bytes[2];
  ReadAtomData(cache, enda, 0, bytes, 2);
  return LoadU16BE(bytes) != 0;
}

// channels × bits / 8, when the entry's own frame (version 1) or packet
// (version 2, one frame each) size agrees; 0 otherwise.
uint64_t AgreedFrameBytes(const AudioSampleDescription& audio, uint32_t framesPerPacket) {
  // Sizes that are not whole bytes, such as 20 bits, have no frame size here.
  if (audio.channelCount == 0 || audio.bitsPerSample == 0 || audio.bitsPerSample % 8 != 0) return 0;
  // Widened to 64 bits because a version 2 channel count is a full 32-bit field. Two channels of
  // 16 bits give 4.
  const uint64_t frameBytes = uint64_t{audio.channelCount} * (audio.bitsPerSample / 8);
  // Version 0 stores no size to check against. In version 1 the bit depth was itself derived by a
  // rounding division, so the check still matters: 10 bytes over 9 channels gives 8 bits, and 9 ×
  // 1 is not 10.
  const bool agrees = audio.version == 0 || (audio.version == 1 && frameBytes == audio.bytesPerFrame) ||
                      (audio.version == 2 && frameBytes == audio.bytesPerPacket && framesPerPacket == 1);
  return agrees ? frameBytes : 0;
}

// Matches exact values, so 5 and 13 pass while 6 to 12 do not; a miss makes ReadTimedMetadataKey
// throw.
bool IsSupportedWellKnownType(uint32_t type) {
  static constexpr uint32_t kTypes[] = {1,  2,  3,  4,  5,  13, 14, 21, 22, 23, 24, 27, 28,
                                        65, 66, 67, 70, 71, 72, 74, 75, 76, 77, 78, 79};
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

// Takes everything from offset to the end of the atom as text, with no terminator expected: a
// 24-byte payload read from offset 4 gives 20 characters. The offset must not exceed the payload
// size. The limit is tested before the string is allocated, so a corrupt size cannot demand a huge
// buffer.
std::string ReadText(QTMovieReaderBuffer& cache, const AtomHeader& atom, uint64_t offset, const char* tooLong) {
  const uint64_t length = atom.PayloadSize() - offset;
  if (length > TimedMetadataKeyList::kMaxValueBytes) throw std::invalid_argument(tooLong);
  std::string text(static_cast<size_t>(length), '\0');
  if (length != 0) ReadAtomData(cache, atom, offset, text.data(), text.size());
  return text;
}

uint32_t ReadU32(QTMovieReaderBuffer& cache, const AtomHeader& atom, uint64_t offset) {
  uint8_t bytes[4];
  ReadAtomData(cache, atom, offset, bytes, 4);
  return LoadU32BE(bytes);
}

// The type field of a key atom holds the key's local id, not a fixed code. Children may come in
// either order, other types are ignored, a repeated child overwrites the earlier one, and a
// missing child leaves the defaults.
TimedMetadataKey ReadTimedMetadataKey(QTMovieReaderBuffer& cache, const AtomHeader& keyAtom) {
  TimedMetadataKey key;
  key.localKeyId = keyAtom.type;
  ForEachChildAtom(cache, keyAtom.payload, keyAtom.end, [&](const AtomHeader& child) {
    if (child.type == atom::kKeyd) {
      key.keyNamespace = ReadU32(cache, child, 0);
      if (key.keyNamespace != FourCC("fiel") && key.keyNamespace != FourCC("mdat")) {
        throw std::invalid_argument(ReaderMessage::kKeyNamespace + std::to_string(key.keyNamespace) + ")");
      }
      key.keyValue = ReadText(cache, child, 4, ReaderMessage::kKeyValueTooLong);
    } else if (child.type == atom::kDtyp) {
      key.datatypeNamespace = ReadU32(cache, child, 0);
      // The namespace decides how the rest is stored: 0 is followed by a 32-bit type number, 1 by
      // text up to the end of the atom.
      if (key.datatypeNamespace == 0) {
        key.wellKnownType = ReadU32(cache, child, 4);
        if (!IsSupportedWellKnownType(key.wellKnownType)) {
          throw std::invalid_argument(ReaderMessage::kWellKnownType + std::to_string(key.wellKnownType) + ")");
        }
      } else if (key.datatypeNamespace == 1) {
        key.datatypeText = ReadText(cache, child, 4, ReaderMessage::kDatatypeTooLong);
      } else {
        throw std::invalid_argument(ReaderMessage::kDatatypeNamespace + std::to_string(key.datatypeNamespace) + ")");
      }
    }
    return true;
  });
  return key;
}

}  // namespace

VideoSampleDescription ReadVideoSampleEntry(QTMovieReaderBuffer& cache, const AtomHeader& region,
                                            ExtensionArea& extension) {
  VideoSampleDescription video;
  // The raw bytes are kept in the description, and the fields below are decoded from that copy.
  ReadAtomData(cache, region, 0, video.entry.data(), video.entry.size());
  video.format = LoadU32BE(&video.entry[4]);
  video.dataReferenceIndex = LoadU16BE(&video.entry[14]);
  video.width = LoadU16BE(&video.entry[32]);
  video.height = LoadU16BE(&video.entry[34]);
  extension = AreaAfter(region, VideoSampleDescription::kEntrySize);
  return video;
}

AudioSampleDescription ReadAudioSampleEntry(QTMovieReaderBuffer& cache, const AtomHeader& region,
                                            ExtensionArea& extension) {
  AudioSampleDescription audio;
  uint32_t framesPerPacket = 1;
  uint8_t b[72];
  // The version at offset 16 decides the layout, so the 36 bytes common to all versions come
  // first. Longer layouts are then read again from offset 0, which leaves the whole entry
  // contiguous in b.
  ReadAtomData(cache, region, 0, b, 36);
  audio.format = LoadU32BE(b + 4);
  audio.dataReferenceIndex = LoadU16BE(b + 14);
  const uint16_t version = LoadU16BE(b + 16);
  size_t layoutSize = 36;
  if (version == 0) {
    audio.channelCount = LoadU16BE(b + 24);
    audio.bitsPerSample = LoadU16BE(b + 26);
    // The rate is 16.16 fixed point: 0xBB800000 >> 16 is 48000.
    audio.sampleRate = LoadU32BE(b + 32) >> 16;
  } else if (version == 1) {
    layoutSize = 52;
    ReadAtomData(cache, region, 0, b, layoutSize);
    audio.channelCount = LoadU16BE(b + 24);
    audio.sampleRate = LoadU32BE(b + 32) >> 16;
    audio.bytesPerFrame = LoadU32BE(b + 44);
    const uint64_t bitsField = LoadU16BE(b + 26);
    // The frame size takes precedence over the stored bit depth: 6 bytes per frame in 2 channels
    // gives 24 bits, whatever the field says. The field is the fallback when either divisor or
    // frame size is 0.
    const uint64_t bits = (audio.bytesPerFrame != 0 && audio.channelCount != 0)
                              ? uint64_t{audio.bytesPerFrame} * 8 / audio.channelCount
                              : bitsField;
    audio.bitsPerSample = static_cast<uint32_t>(std::min<uint64_t>(bits, 0xffffffffu));
  } else if (version == 2) {
    layoutSize = 72;
    ReadAtomData(cache, region, 0, b, layoutSize);
    const double rate = LoadF64BE(b + 40);
    // Only a rate an integer can hold converts; anything else is no sound format.
    if (!std::isfinite(rate) || rate < 0.0 || rate >= 4294967296.0) {
      throw std::invalid_argument(ReaderMessage::kUnsupportedSoundDesc);
    }
    // Drops any fraction; the range check above is what keeps this conversion defined.
    audio.sampleRate = static_cast<uint32_t>(rate);
    audio.channelCount = LoadU32BE(b + 48);
    audio.bitsPerSample = LoadU32BE(b + 56);
    const uint32_t flags = LoadU32BE(b + 60);
    audio.bytesPerPacket = LoadU32BE(b + 64);
    framesPerPacket = LoadU32BE(b + 68);
    if (audio.format == kFormatLpcm) {
      // Flag 2 marks big-endian samples. Flag 1 (float) wins over flag 4 (signed integer), and
      // neither means "raw ". Flags of 12 therefore give little-endian LPCM, and 14 big-endian
      // LPCM.
      audio.littleEndian = (flags & 2) == 0;
      audio.format = (flags & 1) ? kFormatFl32 : (flags & 4) ? kFormatLpcm : kFormatRaw;
    }
  } else {
    throw std::invalid_argument(ReaderMessage::kUnsupportedSoundDesc);
  }
  audio.version = static_cast<uint8_t>(version);
  // Needs audio.version, channelCount and bitsPerSample, so it must follow their assignment.
  audio.frameBytes = AgreedFrameBytes(audio, framesPerPacket);
  // Keeps the entry as stored, so its format code can differ from audio.format, which is
  // normalized.
  audio.entry.assign(b, b + layoutSize);
  // Must be set before the "enda" lookups below, which search this area.
  extension = AreaAfter(region, layoutSize);

  // Version 2 is left out because its flags have already settled format and byte order for LPCM.
  if (version <= 1) {
    if (audio.format == kFormatTwos) {
      audio.format = kFormatLpcm;
      audio.littleEndian = false;
    } else if (audio.format == kFormatSowt) {
      audio.format = kFormatLpcm;
      audio.littleEndian = true;
    } else if (audio.format == kFormatRaw) {
      audio.littleEndian = true;
    } else if (version == 1) {
      // The integer codes become LPCM when the bit depth matches their name; on a mismatch the
      // stored code stays.
      if ((audio.format == kFormatIn24 && audio.bitsPerSample == 24) ||
          (audio.format == kFormatIn32 && audio.bitsPerSample == 32)) {
        audio.format = kFormatLpcm;
        audio.littleEndian = EndaSaysLittleEndian(cache, extension);
      } else if (audio.format == kFormatFl32 || audio.format == kFormatFl64) {
        // Both float widths share one code from here on; bitsPerSample still tells 32 from 64.
        audio.format = kFormatFl32;
        audio.littleEndian = EndaSaysLittleEndian(cache, extension);
      }
    }
  }
  return audio;
}

TimecodeSampleDescription ReadTimecodeSampleEntry(QTMovieReaderBuffer& cache, const AtomHeader& region) {
  TimecodeSampleDescription timecode;
  uint8_t b[TimecodeSampleDescription::kEntrySize];
  ReadAtomData(cache, region, 0, b, sizeof b);
  std::copy(b, b + timecode.entry.size(), timecode.entry.begin());
  timecode.dataReferenceIndex = LoadU16BE(b + 14);
  timecode.flags = LoadU32BE(b + 20);
  timecode.timeScale = LoadU32BE(b + 24);
  // Frame rate is timeScale / frameDuration: 30000 and 1001 give about 29.97 frames a second.
  timecode.frameDuration = LoadU32BE(b + 28);
  timecode.numberOfFrames = b[32];
  return timecode;
}

// Returns false, with keys and extension untouched, when the region does not start with a "mebx"
// atom. The list is built locally and moved out at the end, so an exception part way leaves the
// caller's list as it was.
bool ReadTimedMetadataEntry(QTMovieReaderBuffer& cache, const AtomHeader& region, TimedMetadataKeyList& keys,
                            ExtensionArea& extension) {
  const AtomHeader mebx = ReadAtomHeader(cache, region.payload, region.end);
  if (!mebx.Present() || mebx.type != atom::kMebx) return false;
  TimedMetadataKeyList list;
  // Counts from the atom's position, so the header is included.
  list.entrySize = static_cast<uint32_t>(std::min<uint64_t>(mebx.end - mebx.position, 0xffffffffu));
  list.format = mebx.type;
  ReadAtomData(cache, mebx, 0, list.reserved.data(), list.reserved.size());
  list.dataReferenceIndex = LoadU16BE(&list.reserved[6]);
  const uint64_t childrenStart = mebx.payload + list.reserved.size();
  const AtomHeader keysAtom = FindChildAtom(cache, childrenStart, mebx.end, atom::kKeys);
  // Without a "keys" atom the extension area starts at the first child; with one it starts right
  // behind it, and children in front of "keys" are left out.
  uint64_t afterKeys = childrenStart;
  if (keysAtom.Present()) {
    ForEachChildAtom(cache, keysAtom.payload, keysAtom.end, [&](const AtomHeader& keyAtom) {
      list.keys.push_back(ReadTimedMetadataKey(cache, keyAtom));
      return true;
    });
    afterKeys = keysAtom.end;
  }
  extension.position = afterKeys;
  extension.length = mebx.end - afterKeys;
  keys = std::move(list);
  return true;
}

}  // namespace HVNQTMovie
