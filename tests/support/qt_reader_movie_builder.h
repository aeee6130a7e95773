#pragma once
// Builds movie file images byte by byte for the reader's tests, fuzz seeds
// and benchmark: every atom the reader looks at, with the knobs the writers
// never turn (sound entries of every version, edit lists, composition
// offsets, sync samples, 32-bit offsets, gaps, header versions). Sample bytes follow a fixed
// pattern (SampleByte) so reads can be checked.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/atom_builder.h"

namespace kestrix::test {

using ByteVector = std::vector<uint8_t>;

// An atom: 32-bit size, type, payload (the parts back to back).
ByteVector Atom(const char (&type)[5], std::initializer_list<ByteVector> parts = {});
ByteVector Atom(const char (&type)[5], const ByteVector& payload);
// The same with the 64-bit size form.
ByteVector LargeAtom(const char (&type)[5], const ByteVector& payload);
ByteVector Concat(std::initializer_list<ByteVector> parts);

// Sample entries ("stsd" entries) with their size fields filled in.
ByteVector VideoEntry(const char (&format)[5], uint16_t width, uint16_t height, const ByteVector& extensions = {});
ByteVector SoundEntryV0(const char (&format)[5], uint16_t channels, uint16_t bits, uint32_t rate);
ByteVector SoundEntryV1(const char (&format)[5], uint16_t channels, uint16_t bits, uint32_t rate,
                        uint32_t bytesPerFrame, const ByteVector& extensions = {});
ByteVector SoundEntryV2(const char (&format)[5], uint32_t channels, uint32_t bits, double rate, uint32_t flags,
                        uint32_t bytesPerPacket);
ByteVector TimecodeEntry(uint32_t flags, uint32_t timeScale, uint32_t frameDuration, uint8_t frames);
struct MebxKey {
  std::string localId;  // four characters
  std::string name;
  std::string keyNamespace = "fiel";
  uint32_t datatypeNamespace = 1;
  uint32_t wellKnownType = 0;
};
ByteVector MebxEntry(const std::vector<MebxKey>& keys);
// An "enda" atom inside a "wave" atom, as a sound entry's extension.
ByteVector WaveWithEnda(bool littleEndian);
// A codec extension atom holding one u32.
ByteVector U32Atom(const char (&type)[5], uint32_t value);

struct EditEntry {
  uint32_t segmentDuration;  // movie units
  int32_t mediaTime;
  uint32_t mediaRate = 0x10000;
};

struct TestTrack {
  std::string handler = "vide";  // "vide", "soun", "tmcd", "meta" or anything else
  uint32_t timeScale = 24000;
  ByteVector sampleEntry;        // the single "stsd" entry (with its extensions)
  std::vector<uint32_t> sampleSizes;
  std::vector<uint32_t> sampleDeltas;  // one per sample (run-length coded on output)
  // Samples per chunk in order; chunks repeat the last value until the samples
  // run out. Empty: one sample per chunk.
  std::vector<uint32_t> samplesPerChunk;
  uint32_t gapAfterChunk = 0;  // zero bytes between chunks
  bool constantSizeField = true;  // write a constant "stsz" size when all sizes agree
  uint32_t forcedConstantSize = 0;  // when non-zero: "stsz" constant size regardless of sizes
  bool sixtyFourBitOffsets = true;
  std::vector<EditEntry> edits;
  std::vector<int32_t> compositionOffsets;  // one per sample when non-empty
  std::vector<uint32_t> syncSamples;
  uint8_t headerVersion = 0;  // "tkhd" and "mdhd" version
  uint32_t trackDuration = 0;
  uint32_t tkhdWidth = 0;
  uint32_t descriptionId = 1;
};

struct TestMetadataItem {
  std::string key;
  uint32_t type;
  ByteVector value;
};

struct TestMovie {
  uint32_t timeScale = 24000;
  uint8_t headerVersion = 0;  // "mvhd" version
  std::vector<TestTrack> tracks;
  std::vector<TestMetadataItem> metadata;
};

// Where the builder put each sample: file offset, per track, per sample.
struct BuiltMovie {
  ByteVector bytes;
  std::vector<std::vector<uint64_t>> sampleOffsets;
  uint64_t moovOffset = 0;
};

BuiltMovie BuildMovie(const TestMovie& movie);

// The pattern byte at position k of sample s (counted from 1) of track t.
inline uint8_t SampleByte(size_t track, size_t sample, size_t k) {
  return static_cast<uint8_t>(track * 61 + sample * 7 + k * 13 + 1);
}

// Ready-made tracks.
TestTrack VideoTrack(uint32_t frames, uint32_t frameSize, uint32_t frameDuration = 1001);
TestTrack AudioTrack(const ByteVector& entry, uint32_t rate, uint32_t samples, uint32_t samplesPerChunk,
                     uint32_t bytesPerSample);
TestTrack TimecodeTrack(uint32_t timeScale, uint32_t frameDuration);
TestTrack MotionTrack(const std::string& localId, const std::string& name, uint32_t samples);

}  // namespace kestrix::test
