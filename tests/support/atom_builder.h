#pragma once
// Bytes the writers never produce, for the reader's malformed-input tests:
// a nested atom builder (sizes filled in when an atom ends, or forced to any
// value), and edits of a written file that keep every enclosing atom's size
// right: replace, remove or duplicate an atom, 32-bit chunk offsets instead of
// 64-bit ones, a version-0 sound description.
//
//   auto stts = AtomBuilder().Begin("stts").U32(0).U32(1).U32(5).U32(0).End().Take();
//   auto bytes = ReplaceAtom(MovieFile::Load(path), "moov/trak/mdia/minf/stbl/stts", stts);
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/atom_walker.h"

namespace kestrix::test {

class AtomBuilder {
 public:
  AtomBuilder& Begin(const char (&type)[5]);
  // An atom with the 64-bit size form (size field 1).
  AtomBuilder& BeginLarge(const char (&type)[5]);
  // Closes the innermost atom, writing its size (or the forced one).
  AtomBuilder& End();
  // The innermost open atom gets this size field instead of its real size.
  AtomBuilder& ForceSize(uint64_t size);

  AtomBuilder& U8(uint8_t v);
  AtomBuilder& U16(uint16_t v);
  AtomBuilder& U32(uint32_t v);
  AtomBuilder& U64(uint64_t v);
  AtomBuilder& Code(const char (&code)[5]);
  AtomBuilder& Text(const std::string& text);
  AtomBuilder& Bytes(const std::vector<uint8_t>& bytes);
  AtomBuilder& Zeros(size_t count);

  // The bytes; every atom must be closed.
  std::vector<uint8_t> Take();

 private:
  struct Open {
    size_t start;
    bool large;
    bool forced;
    uint64_t forced_size;
  };
  std::vector<uint8_t> bytes_;
  std::vector<Open> open_;
};

// The file with the atom at `path` replaced by `replacement` (whole atoms,
// possibly none), the size fields of its ancestors adjusted.
std::vector<uint8_t> ReplaceAtom(const MovieFile& file, const std::string& path,
                                 const std::vector<uint8_t>& replacement);
// The atom at `path` twice in a row.
std::vector<uint8_t> DuplicateAtom(const MovieFile& file, const std::string& path);
// The 32-bit size field of the atom at `path` set to `size` (0, or past its parent's end).
std::vector<uint8_t> SetSizeField(const MovieFile& file, const std::string& path, uint32_t size);
// Track `track`'s "co64" rewritten as "stco" (every offset must fit 32 bits).
std::vector<uint8_t> ChunkOffsetsAs32Bit(const MovieFile& file, size_t track);
// Track `track`'s sound description rewritten as version 0 (36 bytes, no extensions).
std::vector<uint8_t> SoundDescriptionVersion0(const MovieFile& file, size_t track);

// Whole table atoms with any contents, zero deltas or offsets past the end
// of the file included: "stts" from {count, delta} runs, "co64" or "stco".
std::vector<uint8_t> TimeToSampleAtom(const std::vector<std::pair<uint32_t, uint32_t>>& runs);
std::vector<uint8_t> ChunkOffsetAtom(const std::vector<uint64_t>& offsets, bool large = true);

// One field changed: the big-endian u32 at `payload_offset` of the atom at `path`.
std::vector<uint8_t> SetPayloadU32(const MovieFile& file, const std::string& path, uint64_t payload_offset,
                                   uint32_t value);
// "moov/trak[i]" of the first track that holds `inner` (as "mdia/minf/smhd"); throws when none does.
std::string TrackHolding(const MovieFile& file, const std::string& inner);

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace kestrix::test
