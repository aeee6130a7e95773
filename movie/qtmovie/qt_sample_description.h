#pragma once
// What the reader keeps of a track's single sample entry, by track kind, and
// the parsers that read each kind from its "stsd" entry.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "movie/qtmovie/qt_atom_reader.h"

namespace HVNQTMovie {

// The byte range after the sample entry that holds the codec's extension atoms.
struct ExtensionArea {
  uint64_t position = 0;
  uint64_t length = 0;
};

struct VideoSampleDescription {
  static constexpr uint32_t kKind = 0;
  static constexpr size_t kEntrySize = 86;
  uint32_t mediaTimeScale = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t format = 0;
  uint16_t dataReferenceIndex = 0;
  std::array<uint8_t, kEntrySize> entry{};  // the visual sample entry as read
};

struct AudioSampleDescription {
  static constexpr uint32_t kKind = 1;
  uint32_t mediaTimeScale = 0;
  uint32_t channelCount = 0;
  uint32_t sampleRate = 0;  // integer Hz
  uint32_t bitsPerSample = 0;
  uint8_t version = 0;      // sound description version 0, 1 or 2
  bool littleEndian = false;
  uint32_t format = 0;      // normalised format code
  uint16_t dataReferenceIndex = 0;
  uint32_t bytesPerFrame = 0;   // version 1
  uint32_t bytesPerPacket = 0;  // version 2
  // channels × bits per sample / 8: the size of every sample frame read. 0
  // when the entry's own frame or packet size says otherwise, or the bits are
  // not whole bytes; such an entry gives no size that can be trusted.
  uint64_t frameBytes = 0;
  std::vector<uint8_t> entry;   // the sound description as read (36, 52 or 72 bytes)
};

struct TimecodeSampleDescription {
  static constexpr uint32_t kKind = 2;
  static constexpr size_t kEntrySize = 34;
  uint32_t mediaTimeScale = 0;
  uint32_t trackWidth = 0;  // integer part of the "tkhd" width
  std::array<uint8_t, 32> entry{};
  uint16_t dataReferenceIndex = 0;
  uint32_t flags = 0;          // bit 0 drop frame, bit 1 24-hour maximum
  uint32_t timeScale = 0;
  uint32_t frameDuration = 0;
  uint8_t numberOfFrames = 0;
};

struct TimedMetadataKey {
  uint32_t localKeyId = 0;      // the key atom's type
  uint32_t keyNamespace = 0;
  std::string keyValue;         // at most 256 bytes
  uint32_t datatypeNamespace = 0;  // 0 well-known type, 1 reverse-DNS text
  uint32_t wellKnownType = 0;
  std::string datatypeText;     // at most 256 bytes
};

struct TimedMetadataKeyList {
  static constexpr size_t kMaxValueBytes = 256;
  uint32_t entrySize = 0;
  uint32_t format = 0;
  std::array<uint8_t, 8> reserved{};  // six reserved bytes and the data reference index
  uint16_t dataReferenceIndex = 0;
  std::vector<TimedMetadataKey> keys;
};

// Each parser reads the entry that starts at region.payload. Its reads are
// bounded by region.end, the end of the "stsd" payload: the extension area is
// whatever follows the fixed layout up to there. Failures throw
// std::invalid_argument.
VideoSampleDescription ReadVideoSampleEntry(QTMovieReaderBuffer& cache, const AtomHeader& region,
                                            ExtensionArea& extension);
AudioSampleDescription ReadAudioSampleEntry(QTMovieReaderBuffer& cache, const AtomHeader& region,
                                            ExtensionArea& extension);
TimecodeSampleDescription ReadTimecodeSampleEntry(QTMovieReaderBuffer& cache, const AtomHeader& region);
// Returns false (nothing kept) when the entry is not an "mebx".
bool ReadTimedMetadataEntry(QTMovieReaderBuffer& cache, const AtomHeader& region, TimedMetadataKeyList& keys,
                            ExtensionArea& extension);

}  // namespace HVNQTMovie
