#pragma once
// What a clip file's tables say of its motion data, read without the
// library's reader (tests/support/located_samples.h walks the tables): per
// kind, the samples they locate inside the first file, the values stored for
// each and whether each one's stored bytes are a motion sample, {u32 size 20,
// the kind's key, three big-endian floats}. The clip and trim targets hold the
// library's motion data to these.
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
#include "support/located_samples.h"
#include "support/synthetic_clip.h"

namespace kestrix::fuzz {

inline constexpr std::uint32_t kMotionKinds = 2;
inline constexpr const char* kMotionKindNames[kMotionKinds] = {"gyroscope", "accelerometer"};

struct StoredMotion {
  std::uint64_t samples = 0;
  std::uint32_t timeScale = 0;      // samples a second: the track's media time scale
  std::vector<std::uint32_t> bits;  // 3 float bit patterns a sample
  std::vector<bool> readable;       // a sample: its stored bytes are a motion sample

  // The first sample of [first, first + count) whose stored bytes are not a
  // motion sample; none when all are.
  std::optional<std::uint64_t> UnreadableIn(std::uint64_t first, std::uint64_t count) const {
    for (std::uint64_t sample = first; sample < first + count && sample < samples; ++sample) {
      if (!readable[sample]) return sample;
    }
    return std::nullopt;
  }
};

namespace motion_tables {

inline constexpr std::uint64_t kStoredSampleBytes = 20;
inline const char* const kKeyCodes[kMotionKinds] = {"mogy", "moac"};

inline std::uint32_t BigEndianU32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

inline std::string Stbl(std::size_t track) { return test::TrackPath(track) + "/mdia/minf/stbl"; }

inline std::vector<std::uint8_t> AtomBytes(const test::MovieFile& file, const test::AtomNode& atom) {
  const auto begin = file.Bytes().begin() + static_cast<std::ptrdiff_t>(atom.offset);
  return {begin, begin + static_cast<std::ptrdiff_t>(atom.size)};
}

// Each kind's track as the writer makes it: its "stsd" atom, header
// included, and the shape of its atoms.
struct WrittenTrack {
  std::vector<std::uint8_t> description;
  std::vector<plain_tables::Shape> shape;
};

inline const std::vector<WrittenTrack>& WrittenTracks() {
  static const std::vector<WrittenTrack> written = [] {
    test::SyntheticClip clip;
    clip.FrameCount(1).Gyroscope(50).Accelerometer(25);
    const std::string path = TempPath("motion-description.ktrx");
    std::remove(path.c_str());
    clip.Write(path);
    const test::MovieFile file = LoadMovie(path);
    std::remove(path.c_str());
    std::vector<WrittenTrack> out(kMotionKinds);
    for (std::size_t track = 0; file.Find(test::TrackPath(track)); ++track) {
      for (std::uint32_t kind = 0; kind < kMotionKinds; ++kind) {
        if (file.Find(Stbl(track) + "/stsd/mebx/keys/" + kKeyCodes[kind])) {
          out[kind] = {AtomBytes(file, file.Get(Stbl(track) + "/stsd")), TrackShape(file, track)};
        }
      }
    }
    return out;
  }();
  return written;
}

// Which written description a track has, if any.
inline std::optional<std::uint32_t> KindOfTrack(const test::MovieFile& file, std::size_t track) {
  const test::AtomNode* stsd = file.Find(Stbl(track) + "/stsd");
  if (stsd == nullptr) return std::nullopt;
  const std::vector<std::uint8_t> bytes = AtomBytes(file, *stsd);
  for (std::uint32_t kind = 0; kind < kMotionKinds; ++kind) {
    if (bytes == WrittenTracks()[kind].description) return kind;
  }
  return std::nullopt;
}

}  // namespace motion_tables

// The motion data of `kind` that the file's tables locate. Kept only when the
// tables say plainly which track the reader takes and what it holds: the
// walk finds every track's atoms as a reader does (TrackPathIsPlain), every
// timed-metadata track has the sample description the writer makes for one
// kind, at most one has this kind's, its atoms have the shape of the
// writer's, its tables are plain (fuzz/plain_tables.h) and its samples are of
// one stored size. A file without the kind's track locates none.
inline std::optional<StoredMotion> LoadStoredMotion(const test::MovieFile& file, std::uint32_t kind) {
  using namespace motion_tables;
  try {
    std::optional<std::size_t> found;
    for (std::size_t track = 0; file.Find(test::TrackPath(track)); ++track) {
      // Which track holds the kind is not plain when a track's atoms are not.
      if (!TrackPathIsPlain(file, track)) return std::nullopt;
      const test::AtomNode* hdlr = file.Find(test::TrackPath(track) + "/mdia/hdlr");
      const bool timedMetadata = hdlr != nullptr && file.PayloadU32(*hdlr, 8) == HVNQTMovie::FourCC("meta");
      const bool hasKey = file.Find(Stbl(track) + "/stsd/mebx/keys/" + kKeyCodes[kind]) != nullptr;
      if (!timedMetadata) {
        if (hasKey) return std::nullopt;
        continue;
      }
      const std::optional<std::uint32_t> written = KindOfTrack(file, track);
      if (!written) return std::nullopt;
      if (*written != kind) continue;
      if (found) return std::nullopt;
      found = track;
    }
    StoredMotion out;
    if (!found) return out;
    if (TrackShape(file, *found) != WrittenTracks()[kind].shape || !TrackIsPlain(file, *found)) return std::nullopt;
    if (file.PayloadU32(file.Get(Stbl(*found) + "/stsz"), 4) == 0) return std::nullopt;  // sizes per sample
    out.timeScale = test::MediaTimeScale(file, *found);
    const test::LocatedSamples located = test::LocateTrackSamples(file, *found);
    out.samples = located.count;
    for (std::uint64_t sample = 0; sample < located.count; ++sample) {
      const bool sized = located.sampleBytes == kStoredSampleBytes;
      const std::uint8_t* stored = located.bytes.data() + sample * located.sampleBytes;
      out.readable.push_back(sized && BigEndianU32(stored) == kStoredSampleBytes);
      for (std::uint64_t axis = 0; axis < 3; ++axis) {
        out.bits.push_back(sized ? BigEndianU32(stored + 8 + 4 * axis) : 0);
      }
    }
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The bit patterns of host-order floats, for comparing values NaNs included.
inline std::vector<std::uint32_t> FloatBits(const float* values, std::uint64_t count) {
  std::vector<std::uint32_t> bits(count);
  if (count != 0) std::memcpy(bits.data(), values, count * sizeof(float));
  return bits;
}

}  // namespace kestrix::fuzz
