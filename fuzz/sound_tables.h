#pragma once
// What a clip file's tables say of its sound, read without the library's
// reader (tests/support/located_audio.h walks the tables): the sample frames
// they locate inside the file and the bytes the file stores for them. The
// clip and trim targets hold the library's audio to these.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/movie_file.h"
#include "fuzz/plain_tables.h"
#include "movie/qtmovie/movie_layout.h"
#include "support/atom_walker.h"
#include "support/located_audio.h"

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

}  // namespace sound_tables

// The sound a clip file's tables locate. Kept only for a file of one sound
// and one video track whose sound entry sizes sample frames as `frameBytes`,
// the size the clip object announces, and whose sound track's tables are
// plain (fuzz/plain_tables.h): with more tracks the reader takes the first it
// can read, which the tables alone do not tell.
inline StoredSound LoadStoredSound(const std::string& path, std::uint64_t frameBytes) {
  StoredSound out;
  try {
    const test::MovieFile file = LoadMovie(path);
    out.fileBytes = file.Bytes().size();
    if (sound_tables::TracksWithHandler(file, "soun") != 1 || sound_tables::TracksWithHandler(file, "vide") != 1) {
      return out;
    }
    if (!TrackIsPlain(file, test::TrackWithHandler(file, "soun"))) return out;
    out.located = test::LocateAudio(file);
  } catch (const std::exception&) {
    out.located.reset();
  }
  if (out.located && out.located->frameBytes != frameBytes) out.located.reset();
  return out;
}

}  // namespace kestrix::fuzz
