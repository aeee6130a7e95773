#pragma once
// What a clip file's tables say of its sound, read without the library's
// reader (tests/support/chunk_extents.h walks the tables): how many sample
// frames they locate inside the file, and the bytes of any of them. The clip
// and trim targets hold the library's audio to these.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "movie/qtmovie/movie_layout.h"
#include "support/atom_walker.h"
#include "support/chunk_extents.h"

namespace kestrix::fuzz {

struct SoundTables {
  uint64_t frameBytes = 0;
  uint64_t sizeCount = 0;         // sample frames "stsz" counts
  uint64_t timeToSampleCount = 0;  // and "stts"
  // The movie's duration in sample frames: audio time scale × movie duration
  // / video time scale.
  uint64_t durationCap = 0;
  // Sample frames of the chunks before the first that does not lie wholly
  // inside the file, and those with the whole sample frames of that chunk
  // which do.
  uint64_t inWholeChunks = 0;
  uint64_t inChunksAndPart = 0;
  std::vector<test::ChunkExtent> chunks;

  // The count a clip announces lies between these (a reader may or may not
  // also stop where "stts" stops, or count the part of a cut chunk).
  uint64_t LocatedAtLeast() const {
    return std::min({sizeCount, timeToSampleCount, durationCap, inWholeChunks});
  }
  uint64_t LocatedAtMost() const { return std::min({sizeCount, durationCap, inChunksAndPart}); }

  // The stored bytes of sample frames [first, first + count); none when
  // the tables do not place them all inside the file.
  std::optional<std::vector<uint8_t>> Bytes(const test::MovieFile& file, uint64_t first, uint64_t count) const {
    std::vector<uint8_t> out;
    uint64_t chunkFirst = 0;
    const uint64_t end = first + count;
    for (const test::ChunkExtent& chunk : chunks) {
      const uint64_t chunkEnd = chunkFirst + chunk.samples;
      const uint64_t from = std::max(first, chunkFirst), to = std::min(end, chunkEnd);
      if (from < to) {
        const uint64_t at = chunk.offset + (from - chunkFirst) * frameBytes, size = (to - from) * frameBytes;
        if (at > file.Bytes().size() || size > file.Bytes().size() - at) return std::nullopt;
        out.insert(out.end(), file.Bytes().begin() + at, file.Bytes().begin() + at + size);
      }
      chunkFirst = chunkEnd;
      if (chunkFirst >= end) break;
    }
    if (out.size() != count * frameBytes) return std::nullopt;
    return out;
  }
};

namespace sound_tables {

inline std::string TrackPath(size_t track) { return "moov/trak[" + std::to_string(track) + "]"; }

inline uint32_t Handler(const test::MovieFile& file, size_t track) {
  return file.PayloadU32(file.Get(TrackPath(track) + "/mdia/hdlr"), 8);
}

inline uint32_t MediaTimeScale(const test::MovieFile& file, size_t track) {
  return file.PayloadU32(file.Get(TrackPath(track) + "/mdia/mdhd"), HVNQTMovie::mdhd::kTimeScale);
}

inline uint64_t TimeToSampleCount(const test::MovieFile& file, size_t track) {
  const test::AtomNode& stts = file.Get(TrackPath(track) + "/mdia/minf/stbl/stts");
  uint64_t total = 0;
  for (uint32_t e = 0, n = file.PayloadU32(stts, 4); e < n; ++e) total += file.PayloadU32(stts, 8 + 8 * uint64_t{e});
  return total;
}

}  // namespace sound_tables

// The first sound track's tables, as the first video track's time scale and
// a version-0 movie header time them; none without both tracks or when the
// tables cannot be walked.
inline std::optional<SoundTables> ReadSoundTables(const test::MovieFile& file) {
  using HVNQTMovie::FourCC;
  try {
    const test::AtomNode* moov = file.Find("moov");
    if (moov == nullptr) return std::nullopt;
    std::optional<size_t> sound, video;
    for (size_t track = 0, tracks = moov->CountChildren(FourCC("trak")); track < tracks; ++track) {
      const uint32_t handler = sound_tables::Handler(file, track);
      if (handler == FourCC("soun") && !sound) sound = track;
      if (handler == FourCC("vide") && !video) video = track;
    }
    const test::AtomNode& mvhd = file.Get("moov/mvhd");
    if (!sound || !video || mvhd.PayloadSize() == 0 || file.Payload(mvhd)[0] != 0) return std::nullopt;
    const uint64_t videoScale = sound_tables::MediaTimeScale(file, *video);
    if (videoScale == 0) return std::nullopt;

    const test::TrackChunks tables = test::ChunksOfTrack(file, *sound);
    SoundTables out;
    out.frameBytes = tables.frameBytes;
    if (out.frameBytes == 0) return std::nullopt;
    out.sizeCount = tables.sizeCount;
    out.timeToSampleCount = sound_tables::TimeToSampleCount(file, *sound);
    out.durationCap = uint64_t{sound_tables::MediaTimeScale(file, *sound)} *
                      file.PayloadU32(mvhd, HVNQTMovie::mvhd::kDuration) / videoScale;
    out.chunks = tables.chunks;
    const uint64_t fileSize = file.Bytes().size();
    for (const test::ChunkExtent& chunk : out.chunks) {
      if (chunk.offset <= fileSize && chunk.size <= fileSize - chunk.offset) {
        out.inWholeChunks += chunk.samples;
        continue;
      }
      const uint64_t inside = chunk.offset < fileSize ? (fileSize - chunk.offset) / out.frameBytes : 0;
      out.inChunksAndPart = out.inWholeChunks + std::min(inside, chunk.samples);
      return out;
    }
    out.inChunksAndPart = out.inWholeChunks;
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A clip file with its sound tables, kept only when they size sample frames
// as `frameBytes`, the size the clip object announces (otherwise they are not
// the track or entry the reader took).
struct StoredSound {
  std::optional<test::MovieFile> file;
  std::optional<SoundTables> tables;
};

inline StoredSound LoadStoredSound(const std::string& path, uint64_t frameBytes) {
  StoredSound out;
  try {
    out.file.emplace(test::MovieFile::Load(path));
    out.tables = ReadSoundTables(*out.file);
  } catch (const std::exception&) {
  }
  if (out.tables && out.tables->frameBytes != frameBytes) out.tables.reset();
  return out;
}

}  // namespace kestrix::fuzz
