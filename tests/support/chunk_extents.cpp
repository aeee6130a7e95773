#include "support/chunk_extents.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "movie/qtmovie/movie_layout.h"

namespace kestrix::test {
namespace {

using HVNQTMovie::FourCC;
using u128 = unsigned __int128;

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

uint64_t Saturate(u128 value) { return value > kU64Max ? kU64Max : static_cast<uint64_t>(value); }

uint16_t PayloadU16(const MovieFile& file, const AtomNode& atom, uint64_t offset) {
  if (offset + 2 > atom.PayloadSize()) throw std::out_of_range("read past the end of an atom");
  return file.U16(atom.PayloadOffset() + offset);
}

// Bytes of one sample frame as the first sound entry of "stsd" gives them.
uint64_t SoundFrameBytes(const MovieFile& file, const AtomNode& stsd) {
  constexpr uint64_t kEntry = 8;  // version, flags and entry count come first
  const uint16_t version = PayloadU16(file, stsd, kEntry + 16);
  if (version == 1) return file.PayloadU32(stsd, kEntry + 44);
  if (version == 2) return Saturate(u128{file.PayloadU32(stsd, kEntry + 48)} * file.PayloadU32(stsd, kEntry + 56) / 8);
  return uint64_t{PayloadU16(file, stsd, kEntry + 24)} * PayloadU16(file, stsd, kEntry + 26) / 8;
}

std::vector<uint64_t> ChunkOffsets(const MovieFile& file, const std::string& stbl) {
  std::vector<uint64_t> offsets;
  if (const AtomNode* co64 = file.Find(stbl + "/co64")) {
    for (uint32_t c = 0, n = file.PayloadU32(*co64, 4); c < n; ++c) {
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

void AddTrackChunks(const MovieFile& file, size_t track, std::vector<ChunkExtent>& out) {
  const std::string mdia = "moov/trak[" + std::to_string(track) + "]/mdia";
  const std::string stbl = mdia + "/minf/stbl";
  const bool sound = file.PayloadU32(file.Get(mdia + "/hdlr"), 8) == FourCC("soun");
  const AtomNode& stsz = file.Get(stbl + "/stsz");
  const AtomNode& stsc = file.Get(stbl + "/stsc");
  const std::vector<uint64_t> offsets = ChunkOffsets(file, stbl);

  const uint32_t constant = file.PayloadU32(stsz, 4);
  const uint64_t constantBytes = constant == 0 ? 0 : sound ? SoundFrameBytes(file, file.Get(stbl + "/stsd")) : constant;
  uint64_t samplesLeft = file.PayloadU32(stsz, 8);
  uint64_t sample = 0;
  const uint32_t entries = file.PayloadU32(stsc, 4);
  for (uint32_t e = 0; e < entries; ++e) {
    const uint64_t first = file.PayloadU32(stsc, 8 + 12 * uint64_t{e});
    const uint64_t perChunk = file.PayloadU32(stsc, 12 + 12 * uint64_t{e});
    const uint32_t descriptionId = file.PayloadU32(stsc, 16 + 12 * uint64_t{e});
    const uint64_t nextFirst = e + 1 < entries ? file.PayloadU32(stsc, 8 + 12 * uint64_t{e + 1}) : offsets.size() + 1;
    for (uint64_t chunk = std::max<uint64_t>(first, 1); chunk < nextFirst && chunk <= offsets.size(); ++chunk) {
      const uint64_t count = std::min(perChunk, samplesLeft);
      u128 bytes = u128{constantBytes} * count;
      for (uint64_t k = 0; constant == 0 && k < count; ++k) bytes += file.PayloadU32(stsz, 12 + 4 * (sample + k));
      out.push_back({track, offsets[chunk - 1], Saturate(bytes), count, descriptionId});
      sample += count;
      samplesLeft -= count;
    }
  }
}

std::string Describe(const ChunkExtent& chunk) {
  return "track " + std::to_string(chunk.track) + " chunk [" + std::to_string(chunk.offset) + ", +" +
         std::to_string(chunk.size) + ")";
}

}  // namespace

std::vector<ChunkExtent> ChunkExtents(const MovieFile& file) {
  std::vector<ChunkExtent> out;
  const AtomNode* moov = file.Find("moov");
  if (moov == nullptr) throw std::runtime_error("no moov atom");
  for (size_t track = 0, tracks = moov->CountChildren(FourCC("trak")); track < tracks; ++track) {
    AddTrackChunks(file, track, out);
  }
  return out;
}

std::optional<std::string> ChunkLayoutFault(const MovieFile& file) {
  std::vector<ChunkExtent> chunks = ChunkExtents(file);
  const uint64_t fileSize = file.Bytes().size();
  for (const ChunkExtent& chunk : chunks) {
    if (chunk.offset > fileSize || chunk.size > fileSize - chunk.offset) {
      return Describe(chunk) + " ends past the file of " + std::to_string(fileSize) + " bytes";
    }
  }
  std::erase_if(chunks, [](const ChunkExtent& chunk) { return chunk.size == 0; });
  std::sort(chunks.begin(), chunks.end(), [](const ChunkExtent& a, const ChunkExtent& b) { return a.offset < b.offset; });
  // Sorted by start, any overlap shows between neighbours.
  for (size_t i = 1; i < chunks.size(); ++i) {
    if (chunks[i - 1].offset + chunks[i - 1].size > chunks[i].offset) {
      return Describe(chunks[i - 1]) + " overlaps " + Describe(chunks[i]);
    }
  }
  return std::nullopt;
}

}  // namespace kestrix::test
