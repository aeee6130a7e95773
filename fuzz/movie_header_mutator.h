#pragma once
// Aims half of libFuzzer's changes at one atom of a clip's movie header
// ("moov"), each atom as likely as any other: the header's sample tables,
// time scales, durations, edit lists and sample entries say what the clip
// announces, yet in a clip of a few frames they are a few percent of its
// bytes (the rest is sample data and its padding), and most of the header is
// its larger atoms. Half of those changes move one 32-bit field of the atom
// (halved, doubled, a small step up or down, a small value or all its bits
// flipped): random bytes seldom give a value that disagrees only a little
// with the rest of the header.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace kestrix::fuzz {

struct ByteRange {
  size_t offset = 0;
  size_t size = 0;
};

namespace header_atoms {

constexpr uint32_t Code(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
         uint8_t(text[3]);
}

inline bool IsContainer(uint32_t type) {
  for (uint32_t container : {Code("moov"), Code("trak"), Code("edts"), Code("mdia"), Code("minf"), Code("dinf"),
                             Code("stbl"), Code("gmhd"), Code("tref"), Code("meta"), Code("udta")}) {
    if (type == container) return true;
  }
  return false;
}

inline uint32_t LoadU32(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// The payloads of the atoms without children in [begin, end), inside `moov`
// when `inMovie`; the walk stops at the first atom whose size does not fit.
inline void Collect(const uint8_t* data, size_t begin, size_t end, bool inMovie, int depth, std::vector<ByteRange>& out) {
  size_t at = begin;
  while (end - at >= 8 && depth < 12) {
    uint64_t size = LoadU32(data + at);
    size_t header = 8;
    if (size == 1) {
      if (end - at < 16) return;
      size = uint64_t{LoadU32(data + at + 8)} << 32 | LoadU32(data + at + 12);
      header = 16;
    }
    if (size < header || size > end - at) return;
    const uint32_t type = LoadU32(data + at + 4);
    const bool movie = inMovie || type == Code("moov");
    if (IsContainer(type)) {
      Collect(data, at + header, at + static_cast<size_t>(size), movie, depth + 1, out);
    } else if (inMovie && size > header) {
      out.push_back({at + header, static_cast<size_t>(size) - header});
    }
    at += static_cast<size_t>(size);
  }
}

}  // namespace header_atoms

// The payloads of the movie header's atoms that hold no other atoms.
inline std::vector<ByteRange> MovieHeaderAtoms(const uint8_t* data, size_t size) {
  std::vector<ByteRange> atoms;
  header_atoms::Collect(data, 0, size, false, 0, atoms);
  return atoms;
}

// One big-endian 32-bit field at an even offset of the payload (16-bit
// fields lie at even offsets too), moved.
inline void NudgeField(uint8_t* payload, size_t size, std::minstd_rand& random) {
  uint8_t* field = payload + 2 * (random() % ((size - 4) / 2 + 1));
  const uint32_t value = header_atoms::LoadU32(field);
  const uint32_t step = 1 + random() % 16;
  uint32_t moved = 0;
  switch (random() % 6) {
    case 0: moved = value / 2; break;
    case 1: moved = value * 2; break;
    case 2: moved = value + step; break;
    case 3: moved = value - step; break;
    case 4: moved = step - 1; break;
    default: moved = ~value; break;
  }
  for (int byte = 0; byte < 4; ++byte) field[byte] = static_cast<uint8_t>(moved >> (24 - 8 * byte));
}

// For LLVMFuzzerCustomMutator: one header atom changed in place (its size
// kept), or, every other time and when that fails, the whole input.
inline size_t MutateMovieHeaderOrAll(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  std::minstd_rand random(seed);
  if (random() % 2 == 0) {
    const std::vector<ByteRange> atoms = MovieHeaderAtoms(data, size);
    if (!atoms.empty()) {
      const ByteRange atom = atoms[random() % atoms.size()];
      if (atom.size >= 4 && random() % 2 == 0) {
        NudgeField(data + atom.offset, atom.size, random);
        return size;
      }
      std::vector<uint8_t> payload(data + atom.offset, data + atom.offset + atom.size);
      if (LLVMFuzzerMutate(payload.data(), payload.size(), payload.size()) == payload.size()) {
        std::copy(payload.begin(), payload.end(), data + atom.offset);
        return size;
      }
    }
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}

}  // namespace kestrix::fuzz
