/*
 * Checks how chunk positions and sizes are derived from a movie's sample tables, and how faults in
 * that layout are reported. A synthetic clip is written to a temporary directory and loaded, then
 * measured as it is or damaged first, either by rewriting a track's chunk offsets or by patching
 * single table fields. ChunkExtents gives the extents of all tracks in one list, which the helpers
 * filter by track. ChunkLayoutFault returns nullopt for a sound layout and otherwise a message, of
 * which only a telling fragment is compared.
 */
#include "support/chunk_extents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "movie/qtmovie/movie_layout.h"
#include "support/atom_builder.h"
#include "support/atom_walker.h"
#include "support/damaged_clips.h"
#include "support/synthetic_clip.h"
#include "support/temp_directory.h"

namespace kestrix::test {
namespace {

using HVNQTMovie::FourCC;

// Finds the track by its handler type, which follows 4 bytes of version and flags and 4 more bytes
// in the "hdlr" payload. The loop has no exit of its own for a movie without sound, so the clip
// must have been given audio.
size_t SoundTrack(const MovieFile& file) {
  for (size_t t = 0;; ++t) {
    const std::string hdlr = "moov/trak[" + std::to_string(t) + "]/mdia/hdlr";
    if (file.PayloadU32(file.Get(hdlr), 8) == FourCC("soun")) return t;
  }
}

// Keeps the order of the input. WithChunkOffsets depends on it, since it writes the offsets back
// by position.
std::vector<ChunkExtent> ChunksOf(const std::vector<ChunkExtent>& all, size_t track) {
  std::vector<ChunkExtent> out;
  for (const ChunkExtent& chunk : all) {
    if (chunk.track == track) out.push_back(chunk);
  }
  return out;
}

// Replaces the whole offset table, so pass all of the track's chunks and not just the moved one.
// Sizes and media bytes stay as they were: a moved chunk merely claims other bytes of the file.
std::vector<uint8_t> WithChunkOffsets(const MovieFile& file, size_t track, const std::vector<ChunkExtent>& chunks) {
  std::vector<uint64_t> offsets;
  for (const ChunkExtent& chunk : chunks) offsets.push_back(chunk.offset);
  return ReplaceAtom(file, "moov/trak[" + std::to_string(track) + "]/mdia/minf/stbl/co64", ChunkOffsetAtom(offsets));
}

// The sound track's "stsz" of a version-1 entry counts sample frames (size 1),
// so the entry alone says how many bytes each chunk holds.
TEST(ChunkExtentsTest, SoundChunksHoldTheirSampleFramesInTheEntrysFrameSize) {
  struct Case {
    const char* name;
    SyntheticAudio audio;
    bool version0;
    // Bits / 8 × channels: 24-bit stereo is 3 × 2 = 6.
    uint64_t frame_bytes;
  } cases[] = {
      {"version 1, stereo 24-bit", {24, 2, 8000}, false, 6},
      {"version 1, mono 16-bit", {16, 1, 48000}, false, 2},
      {"version 2, four channels of 24 bits", {24, 4, 48000}, false, 12},
      {"version 0, stereo 16-bit", {16, 2, 48000}, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    SyntheticClip clip;
    clip.FrameCount(6).DropFrames({2}).Audio(c.audio).Timecode({}).Gyroscope(50);
    MovieFile file = MovieFile::Load(clip.Write(dir.File("clip.ktrx"))[0]);
    // The written clip's sound entry is turned into version 0 here, before the extents are taken,
    // because the frame size is read from that entry.
    if (c.version0) file = MovieFile(SoundDescriptionVersion0(file, SoundTrack(file)));

    const std::vector<ChunkExtent> chunks = ChunkExtents(file);
    const std::vector<ChunkExtent> sound = ChunksOf(chunks, SoundTrack(file));
    ASSERT_FALSE(sound.empty());
    uint64_t bytes = 0;
    for (const ChunkExtent& chunk : sound) bytes += chunk.size;
    // Taking the size of 1 in "stsz" for bytes would give a sixth of the expected total in the
    // stereo 24-bit case.
    EXPECT_EQ(bytes, clip.AudioSampleFrames() * c.frame_bytes);
    EXPECT_EQ(ChunkLayoutFault(file), std::nullopt);
  }
}

TEST(ChunkExtentsTest, ChunksOverlappingOrEndingPastTheFileAreNamed) {
  TempDirectory dir;
  SyntheticClip clip;
  clip.FrameCount(6).Audio({24, 4, 48000}).Gyroscope(50);
  const MovieFile file = MovieFile::Load(clip.Write(dir.File("clip.ktrx"))[0]);
  const size_t sound = SoundTrack(file);
  const size_t video = 0;
  const std::vector<ChunkExtent> chunks = ChunkExtents(file);
  ASSERT_NE(sound, video);

  struct Case {
    const char* name;
    // A function, so each damaged file is built only when its case runs. The lambdas refer to the
    // test's locals, which outlive the loop.
    std::function<std::vector<uint8_t>()> damage;
    const char* fault;
  } cases[] = {
      {"a sound chunk on a video chunk",
       [&] {
         std::vector<ChunkExtent> moved = ChunksOf(chunks, sound);
         // Two chunks with the same start count as overlapping too.
         moved[1].offset = ChunksOf(chunks, video)[1].offset;
         return WithChunkOffsets(file, sound, moved);
       },
       " overlaps "},
      {"a sound chunk reaching into the next video chunk",
       [&] {
         std::vector<ChunkExtent> moved = ChunksOf(chunks, sound);
         uint64_t next = UINT64_MAX;
         for (const ChunkExtent& chunk : chunks) {
           // Looks at the chunks of all tracks, so next is the nearest start after this sound
           // chunk, whichever track owns it.
           if (chunk.offset > moved[0].offset) next = std::min(next, chunk.offset);
         }
         // Makes the chunk end one byte into its neighbour, the smallest overlap. With next = 1000
         // and a size of 100 it starts at 901 and ends at 1001.
         moved[0].offset = next - moved[0].size + 1;
         return WithChunkOffsets(file, sound, moved);
       },
       " overlaps "},
      {"the last video chunk past the end",
       [&] {
         std::vector<ChunkExtent> moved = ChunksOf(chunks, video);
         // Here even the start lies beyond the file.
         moved.back().offset = file.Bytes().size() + 4096;
         return WithChunkOffsets(file, video, moved);
       },
       " ends past the file"},
      {"the last sound chunk cut off by the end",
       [&] {
         std::vector<ChunkExtent> moved = ChunksOf(chunks, sound);
         // The end comes to the file size + 1, so a single missing byte must be enough for a
         // fault.
         moved.back().offset = file.Bytes().size() - moved.back().size + 1;
         return WithChunkOffsets(file, sound, moved);
       },
       " ends past the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> fault = ChunkLayoutFault(MovieFile(c.damage()));
    ASSERT_TRUE(fault.has_value());
    EXPECT_NE(fault->find(c.fault), std::string::npos) << *fault;
  }
}

// The tables themselves: a track without samples, chunks that hold fewer
// samples than the size table counts, and a sound entry whose frame or packet
// fields disagree with its channels and bits, which the reader refuses.
TEST(ChunkExtentsTest, TablesThatDoNotPlaceEverySampleOrSizeNoneAreNamed) {
  // Returns a damage to be applied later, hence the capture by value. It finds the track by its
  // "smhd" atom. Payload offsets count from the version field: 8 in "stsz" is the sample count, 4
  // in "stsc" the entry count and 12 the first entry's samples per chunk.
  const auto audioTable = [](const char* table, uint64_t payload_offset, uint32_t value) -> MovieDamage {
    return [=](const MovieFile& movie) {
      return SetPayloadU32(movie, TrackHolding(movie, "mdia/minf/smhd") + "/mdia/minf/stbl/" + table, payload_offset,
                           value);
    };
  };
  // Rows without damage show that the clips themselves have no fault, so the other faults come
  // from the patched field. In the 1002 of 1334 row 332 samples are lost, as the first chunk went
  // from 333 to 1. A four-channel 24-bit packet has 12 bytes, so 24 bytes, or 2 frames in a
  // packet, contradicts the channels and bits.
  struct Case {
    const char* name;
    SyntheticClip clip;
    MovieDamage damage;
    const char* fault;  // null: none
  } cases[] = {
      {"sound samples counted 0", SmallAudioClip(), audioTable("stsz", 8, 0), "has no samples or empty tables"},
      {"no sample-to-chunk entry", SmallAudioClip(), audioTable("stsc", 4, 0), "has no samples or empty tables"},
      {"the first chunk holds 1 sample frame", SmallAudioClip(), audioTable("stsc", 12, 1),
       "'s chunks hold 1002 of the 1334 samples"},
      {"version 2, 24 bytes a packet", FourChannelAudioClip(),
       SoundEntryField(HVNQTMovie::sound_entry::kV2BytesPerPacket, 24), "gives no one frame size"},
      {"version 2, 2 frames a packet", FourChannelAudioClip(),
       SoundEntryField(HVNQTMovie::sound_entry::kV2FramesPerPacket, 2), "gives no one frame size"},
      {"version 1, 5 bytes a frame", SmallAudioClip(), SoundEntryField(HVNQTMovie::sound_entry::kBytesPerFrame, 5),
       "gives no one frame size"},
      {"version 2 as written", FourChannelAudioClip(), nullptr, nullptr},
      {"version 1 as written", SmallAudioClip(), nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    const std::string path = dir.File("clip.ktrx");
    WriteDamagedClip(c.clip, c.damage, path);
    const std::optional<std::string> fault = ChunkLayoutFault(MovieFile::Load(path));
    if (c.fault == nullptr) {
      EXPECT_EQ(fault, std::nullopt);
    } else {
      ASSERT_TRUE(fault.has_value());
      EXPECT_NE(fault->find(c.fault), std::string::npos) << *fault;
    }
  }
}

}  // namespace
}  // namespace kestrix::test
