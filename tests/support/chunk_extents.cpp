/*
 * Works out which bytes of a movie file the chunks of its tracks occupy, and checks that layout.
 * ChunksOfTrack combines one track's chunk offsets, sample-to-chunk runs and sample sizes into
 * extents; ChunkExtents gathers them for all tracks, and ChunkLayoutFault tests them. The tests
 * run in a fixed order, tables first, then the file's end, then overlaps, because the later ones
 * rely on what the earlier ones have ruled out. Missing or shortened tables surface as exceptions,
 * inconsistent ones as a description.
 */
#include "support/chunk_extents.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "movie/qtmovie/movie_layout.h"

namespace kestrix::test {
namespace {

using HVNQTMovie::FourCC;
using u128 = unsigned __int128;
namespace sound_entry = HVNQTMovie::sound_entry;

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kStsdEntry = 8;  // version, flags and entry count come first

// Clamps instead of wrapping: a wrapped total could come out small and pass the check against the
// file's end.
uint64_t Saturate(u128 value) { return value > kU64Max ? kU64Max : static_cast<uint64_t>(value); }

uint16_t PayloadU16(const MovieFile& file, const AtomNode& atom, uint64_t offset) {
  if (offset + 2 > atom.PayloadSize()) throw std::out_of_range("read past the end of an atom");
  return file.U16(atom.PayloadOffset() + offset);
}

// `field` counts from the start of the first sample entry, so field 16 is read at payload offset
// 24.
uint32_t EntryU32(const MovieFile& file, const AtomNode& stsd, uint64_t field) {
  return file.PayloadU32(stsd, kStsdEntry + field);
}

// "co64" wins when both tables exist; with neither, Get throws for "stco".
std::vector<uint64_t> ChunkOffsets(const MovieFile& file, const std::string& stbl) {
  std::vector<uint64_t> offsets;
  if (const AtomNode* co64 = file.Find(stbl + "/co64")) {
    for (uint32_t c = 0, n = file.PayloadU32(*co64, 4); c < n; ++c) {
      // U64 checks against the end of the file only, so the entry is held to the atom's own
      // payload here. Widening `c` first keeps the product from wrapping at 32 bits.
      if (8 + 8 * uint64_t{c} + 8 > co64->PayloadSize()) throw std::out_of_range("co64 cut short");
      offsets.push_back(file.U64(co64->PayloadOffset() + 8 + 8 * uint64_t{c}));
    }
  } else {
    const AtomNode& stco = file.Get(stbl + "/stco");
    for (uint32_t c = 0, n = file.PayloadU32(stco, 4); c < n; ++c) {
      offsets.push_back(file.PayloadU32(stco, 8 + 4 * uint64_t{c}));
    }
  }
  return offsets;
}

std::string TrackName(size_t track) { return "track " + std::to_string(track); }

std::string Describe(const ChunkExtent& chunk) {
  return TrackName(chunk.track) + " chunk [" + std::to_string(chunk.offset) + ", +" + std::to_string(chunk.size) + ")";
}

// Faults that the tables show by themselves, before any position is looked at. Empty tables come
// first, since the messages after them would say little about such a track.
std::optional<std::string> TableFault(const TrackChunks& track) {
  if (track.sizeCount == 0 || track.chunkEntries == 0 || track.chunks.empty()) {
    return TrackName(track.track) + " has no samples or empty tables (" + std::to_string(track.sizeCount) +
           " samples, " + std::to_string(track.chunkEntries) + " sample-to-chunk entries, " +
           std::to_string(track.chunks.size()) + " chunks)";
  }
  if (track.sound && track.frameBytes == 0) return TrackName(track.track) + "'s sound entry gives no one frame size";
  const uint64_t held = track.SamplesInChunks();
  // ChunksOfTrack never hands out more samples than the size table counts, so a difference means
  // that the chunks hold too few: 2 chunks of 4 samples against a count of 10 gives "8 of the 10".
  if (held != track.sizeCount) {
    return TrackName(track.track) + "'s chunks hold " + std::to_string(held) + " of the " +
           std::to_string(track.sizeCount) + " samples its size table counts";
  }
  return std::nullopt;
}

}  // namespace

// Takes channels and bits from the fields that the entry's version prescribes, and returns 0 for
// versions other than 0, 1 and 2.
uint64_t SoundFrameBytes(const MovieFile& file, const AtomNode& stsd) {
  const uint16_t version = PayloadU16(file, stsd, kStsdEntry + sound_entry::kVersion);
  uint64_t channels = PayloadU16(file, stsd, kStsdEntry + sound_entry::kChannels);
  uint64_t bits = PayloadU16(file, stsd, kStsdEntry + sound_entry::kSampleSize);
  if (version == 1) {
    // The bits come from the frame size when it and the channels are given.
    const uint64_t frameField = EntryU32(file, stsd, sound_entry::kBytesPerFrame);
    // 6 bytes a frame over 2 channels gives 24 bits, whatever the sample size field says.
    if (frameField != 0 && channels != 0) bits = frameField * 8 / channels;
    // Multiplying back catches what the division lost and a frame size of 0. 5 bytes over 2
    // channels gives 20 bits, which is no whole number of bytes, so the result is 0.
    if (bits == 0 || bits % 8 != 0 || channels * (bits / 8) != frameField) return 0;
  } else if (version == 2) {
    channels = EntryU32(file, stsd, sound_entry::kV2Channels);
    bits = EntryU32(file, stsd, sound_entry::kV2BitsPerChannel);
    const uint64_t packetBytes = EntryU32(file, stsd, sound_entry::kV2BytesPerPacket);
    const uint64_t framesPerPacket = EntryU32(file, stsd, sound_entry::kV2FramesPerPacket);
    // A packet must be exactly one frame, or its byte count would not be the size of a frame.
    if (bits == 0 || bits % 8 != 0 || channels * (bits / 8) != packetBytes || framesPerPacket != 1) return 0;
  } else if (version != 0) {
    return 0;
  }
  // Version 0 has no second field to compare with: 2 channels of 16 bits give 4 bytes, while 12
  // bits give 0.
  return bits % 8 == 0 ? channels * (bits / 8) : 0;
}

uint64_t TrackChunks::SamplesInChunks() const {
  uint64_t total = 0;
  for (const ChunkExtent& chunk : chunks) total += chunk.samples;
  return total;
}

TrackChunks ChunksOfTrack(const MovieFile& file, size_t track) {
  const std::string mdia = "moov/trak[" + std::to_string(track) + "]/mdia";
  const std::string stbl = mdia + "/minf/stbl";
  TrackChunks out;
  out.track = track;
  // The handler's subtype follows 4 bytes of version and flags and 4 bytes of component type.
  out.sound = file.PayloadU32(file.Get(mdia + "/hdlr"), 8) == FourCC("soun");
  const AtomNode& stsz = file.Get(stbl + "/stsz");
  const AtomNode& stsc = file.Get(stbl + "/stsc");
  const std::vector<uint64_t> offsets = ChunkOffsets(file, stbl);

  const uint32_t constant = file.PayloadU32(stsz, 4);
  const AtomNode& stsd = file.Get(stbl + "/stsd");
  if (out.sound) out.frameBytes = SoundFrameBytes(file, stsd);
  // At the same offset in every kind of sample entry.
  out.dataReference = PayloadU16(file, stsd, kStsdEntry + sound_entry::kDataReferenceIndex);
  // With one size for all samples a chunk's bytes are a product and the per-sample table is not
  // read. A sound track without a usable frame size gets chunks of 0 bytes, which TableFault
  // reports through `frameBytes`.
  const bool sized = out.sound || constant != 0;
  const uint64_t sampleBytes = out.sound ? out.frameBytes : constant;
  out.sizeCount = file.PayloadU32(stsz, 8);
  out.chunkEntries = file.PayloadU32(stsc, 4);
  uint64_t samplesLeft = out.sizeCount;
  uint64_t sample = 0;
  for (uint32_t e = 0; e < out.chunkEntries; ++e) {
    const uint64_t first = file.PayloadU32(stsc, 8 + 12 * uint64_t{e});
    const uint64_t perChunk = file.PayloadU32(stsc, 12 + 12 * uint64_t{e});
    const uint32_t descriptionId = file.PayloadU32(stsc, 16 + 12 * uint64_t{e});
    const uint64_t nextFirst =
        e + 1 < out.chunkEntries ? file.PayloadU32(stsc, 8 + 12 * uint64_t{e + 1}) : offsets.size() + 1;
    // Chunk numbers start at 1; raising a first chunk of 0 to 1 keeps `chunk - 1` from wrapping
    // below zero.
    for (uint64_t chunk = std::max<uint64_t>(first, 1); chunk < nextFirst && chunk <= offsets.size(); ++chunk) {
      // Capped by what "stsz" still counts: 10 samples in 3 chunks of 4 become 4, 4 and 2. Chunks
      // after the last sample are still listed, with no samples and no bytes.
      const uint64_t count = std::min(perChunk, samplesLeft);
      u128 bytes = u128{sampleBytes} * count;
      for (uint64_t k = 0; !sized && k < count; ++k) bytes += file.PayloadU32(stsz, 12 + 4 * (sample + k));
      out.chunks.push_back({track, offsets[chunk - 1], Saturate(bytes), count, descriptionId});
      sample += count;
      samplesLeft -= count;
    }
  }
  return out;
}

std::vector<ChunkExtent> ChunkExtents(const MovieFile& file) {
  std::vector<ChunkExtent> out;
  const AtomNode* moov = file.Find("moov");
  if (moov == nullptr) throw std::runtime_error("no moov atom");
  for (size_t track = 0, tracks = moov->CountChildren(FourCC("trak")); track < tracks; ++track) {
    const std::vector<ChunkExtent> chunks = ChunksOfTrack(file, track).chunks;
    out.insert(out.end(), chunks.begin(), chunks.end());
  }
  return out;
}

// Returns at the first fault, so a later track's tables are not read once an earlier track has
// failed.
std::optional<std::string> ChunkLayoutFault(const MovieFile& file) {
  const AtomNode* moov = file.Find("moov");
  if (moov == nullptr) throw std::runtime_error("no moov atom");
  std::vector<ChunkExtent> chunks;
  for (size_t track = 0, tracks = moov->CountChildren(FourCC("trak")); track < tracks; ++track) {
    const TrackChunks tables = ChunksOfTrack(file, track);
    if (std::optional<std::string> fault = TableFault(tables)) return fault;
    chunks.insert(chunks.end(), tables.chunks.begin(), tables.chunks.end());
  }
  const uint64_t fileSize = file.Bytes().size();
  for (const ChunkExtent& chunk : chunks) {
    // Subtracting from the file size, after the offset is known to lie within it, avoids a sum
    // that could wrap for huge offsets or saturated sizes.
    if (chunk.offset > fileSize || chunk.size > fileSize - chunk.offset) {
      return Describe(chunk) + " ends past the file of " + std::to_string(fileSize) + " bytes";
    }
  }
  // Empty chunks cover no bytes, yet one that starts inside another chunk would count as an
  // overlap below.
  std::erase_if(chunks, [](const ChunkExtent& chunk) { return chunk.size == 0; });
  std::sort(chunks.begin(), chunks.end(), [](const ChunkExtent& a, const ChunkExtent& b) { return a.offset < b.offset; });
  // Sorted by start, any overlap shows between neighbours.
  for (size_t i = 1; i < chunks.size(); ++i) {
    // The sum cannot overflow, as both chunks are known to end within the file. A chunk [100, +50)
    // overlaps one that starts at 140, but not one that starts at 150.
    if (chunks[i - 1].offset + chunks[i - 1].size > chunks[i].offset) {
      return Describe(chunks[i - 1]) + " overlaps " + Describe(chunks[i]);
    }
  }
  return std::nullopt;
}

}  // namespace kestrix::test
