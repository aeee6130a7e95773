#pragma once
// What a clip file's tables say of its sound, read without the library's
// reader (tests/support/located_audio.h walks the tables): the sample frames
// they locate inside the file and the bytes the file stores for them. The
// clip and trim targets hold the library's audio to these.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/movie_file.h"
#include "fuzz/plain_tables.h"
#include "fuzz/temp_folder.h"
#include "movie/qtmovie/movie_layout.h"
#include "support/atom_walker.h"
#include "support/chunk_extents.h"
#include "support/located_audio.h"
#include "support/synthetic_clip.h"

namespace kestrix::fuzz {

struct StoredSound {
  // None when the tables do not say which track and sample entry the reader
  // takes (see LoadStoredSound).
  std::optional<test::LocatedAudio> located;
  std::uint64_t fileBytes = 0;

  // The stored bytes of sample frames [first, first + count); none unless the
  // tables locate them all.
  std::optional<std::vector<std::uint8_t>> Bytes(std::uint64_t first, std::uint64_t count) const {
    if (!located || first > located->frames || count > located->frames - first) return std::nullopt;
    const auto begin = located->bytes.begin() + static_cast<std::ptrdiff_t>(first * located->frameBytes);
    return std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(count * located->frameBytes));
  }
};

namespace sound_tables {

inline std::size_t TracksWithHandler(const test::MovieFile& file, const char (&handler)[5]) {
  const test::AtomNode* moov = file.Find("moov");
  if (moov == nullptr) return 0;
  std::size_t found = 0;
  for (std::size_t track = 0, tracks = moov->CountChildren(HVNQTMovie::FourCC("trak")); track < tracks; ++track) {
    const test::AtomNode& hdlr = file.Get("moov/trak[" + std::to_string(track) + "]/mdia/hdlr");
    if (file.PayloadU32(hdlr, 8) == HVNQTMovie::FourCC(handler)) ++found;
  }
  return found;
}

// The shapes (fuzz/plain_tables.h) of the sound tracks the writer makes: in a
// clip without a timecode track, and beside one, which adds a reference to it.
// The sound entry, inside "stsd", is no part of a shape.
inline const std::vector<std::vector<plain_tables::Shape>>& WrittenShapes() {
  static const std::vector<std::vector<plain_tables::Shape>> written = [] {
    std::vector<std::vector<plain_tables::Shape>> out;
    for (const bool timecode : {false, true}) {
      test::SyntheticClip clip;
      clip.FrameCount(1).Audio({24, 2, 8000});
      if (timecode) clip.Timecode({});
      const std::string path = TempPath("sound-track-shape.ktrx");
      std::remove(path.c_str());
      clip.Write(path);
      const test::MovieFile file = LoadMovie(path);
      std::remove(path.c_str());
      out.push_back(TrackShape(file, test::TrackWithHandler(file, "soun")));
    }
    return out;
  }();
  return written;
}

// The sample rate of the track's one sound entry as a reader takes it: the
// integer part of the 16.16 field, or for version 2 the double when it is one
// an integer holds. None when "stsd" holds another number of entries, too few
// bytes for the entry's version, or a version a reader cannot read.
inline std::optional<std::uint64_t> EntrySampleRate(const test::MovieFile& file, const test::AtomNode& stsd) {
  namespace sound = HVNQTMovie::sound_entry;
  constexpr std::uint64_t kEntry = 8;  // version, flags and entry count come first
  if (stsd.PayloadSize() < kEntry || file.PayloadU32(stsd, 4) != 1) return std::nullopt;
  const std::uint64_t room = stsd.PayloadSize() - kEntry;
  if (room < sound::kSampleRate + 4) return std::nullopt;  // version 0's layout
  const std::uint32_t version = file.PayloadU32(stsd, kEntry + sound::kVersion) >> 16;
  if (version == 0 || version == 1) {
    if (version == 1 && room < HVNQTMovie::kSoundEntryV1Size) return std::nullopt;
    return file.PayloadU32(stsd, kEntry + sound::kSampleRate) >> 16;
  }
  if (version != 2 || room < HVNQTMovie::kSoundEntryV2Size) return std::nullopt;
  const std::uint64_t bits = std::uint64_t{file.PayloadU32(stsd, kEntry + sound::kV2SampleRate)} << 32 |
                             file.PayloadU32(stsd, kEntry + sound::kV2SampleRate + 4);
  double rate;
  std::memcpy(&rate, &bits, sizeof rate);
  if (!std::isfinite(rate) || rate < 0.0 || rate >= 4294967296.0) return std::nullopt;
  return static_cast<std::uint64_t>(rate);
}

// Whether the tables of a plain sound track say plainly that a reader takes
// it as the clip's audio: its atoms have the shape of a sound track the
// writer makes, so that none a reader refuses is among them, and its one
// sound entry gives a sample frame of one size and the track's media time
// scale as its rate.
inline bool TakenAsAudio(const test::MovieFile& file, std::size_t track) {
  const std::vector<std::vector<plain_tables::Shape>>& written = WrittenShapes();
  if (std::find(written.begin(), written.end(), TrackShape(file, track)) == written.end()) return false;
  const test::AtomNode& stsd = file.Get(test::TrackPath(track) + "/mdia/minf/stbl/stsd");
  const std::optional<std::uint64_t> rate = EntrySampleRate(file, stsd);
  return rate && *rate == test::MediaTimeScale(file, track) && test::SoundFrameBytes(file, stsd) != 0;
}

}  // namespace sound_tables

// The sound a clip file's tables locate. Kept only for a file of one sound
// and one video track whose sound track's tables are plain
// (fuzz/plain_tables.h), and whose sound entry sizes sample frames as
// `frameBytes`, the size the clip object announces: with more tracks the
// reader takes the first it can read, which the tables alone do not tell. A
// clip that announces no audio (`frameBytes` 0) is held to what the tables
// locate when they say plainly that a reader takes the track
// (sound_tables::TakenAsAudio); a reader leaves out a track it cannot read,
// and one whose rate is not its time scale.
inline StoredSound LoadStoredSound(const std::string& path, std::uint64_t frameBytes) {
  StoredSound out;
  try {
    const test::MovieFile file = LoadMovie(path);
    out.fileBytes = file.Bytes().size();
    if (sound_tables::TracksWithHandler(file, "soun") != 1 || sound_tables::TracksWithHandler(file, "vide") != 1) {
      return out;
    }
    const std::size_t track = test::TrackWithHandler(file, "soun");
    if (!TrackIsPlain(file, track)) return out;
    out.located = test::LocateAudio(file);
    const bool kept = frameBytes != 0 ? out.located->frameBytes == frameBytes : sound_tables::TakenAsAudio(file, track);
    if (!kept) out.located.reset();
  } catch (const std::exception&) {
    out.located.reset();
  }
  return out;
}

}  // namespace kestrix::fuzz
