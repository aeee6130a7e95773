#pragma once
// Whether a track's atoms say plainly what its samples are, so that what
// its tables locate (tests/support/located_samples.h) is what a reader must
// find. The walk finds an atom by its type, the first of it; a track that
// holds two of one type on the way to its tables (two "mdia", say) does not
// tell which a reader takes. A track is malformed, and a reader leaves it
// out, when its media has no time scale, a table's entries run past its
// atom, a time-to-sample, sample-to-chunk or edit table is empty, a
// time-to-sample entry gives samples no duration, the
// sample-to-chunk entries do not number chunks upwards from 1 with samples in
// each, or an edit starts before media time -1. Such a track gives the fuzz
// targets no expectation.
#include <cstdint>
#include <string>
#include <vector>

#include "movie/qtmovie/movie_layout.h"
#include "support/atom_walker.h"
#include "support/located_samples.h"

namespace kestrix::fuzz {

namespace plain_tables {

// The bytes of one entry of a sample table; 0 for an atom that is no table.
inline std::uint64_t EntryBytes(std::uint32_t type) {
  using HVNQTMovie::FourCC;
  if (type == FourCC("elst") || type == FourCC("stsc")) return 12;
  if (type == FourCC("stts") || type == FourCC("co64")) return 8;
  if (type == FourCC("stco")) return 4;
  return 0;
}

inline bool IsTable(std::uint32_t type) { return EntryBytes(type) != 0 || type == HVNQTMovie::FourCC("stsz"); }

// One atom of a track as its shape: its type, and for an atom that holds no
// atoms and is no sample table its size and its first four payload bytes
// (version and flags). A table may grow, and the atoms that hold it with it.
struct Shape {
  std::uint32_t type = 0;
  std::uint64_t size = 0;
  std::uint32_t head = 0;
  bool operator==(const Shape&) const = default;
};

inline void Flatten(const test::MovieFile& file, const test::AtomNode& atom, std::vector<Shape>& out) {
  using HVNQTMovie::FourCC;
  Shape shape;
  shape.type = atom.type == FourCC("co64") ? FourCC("stco") : atom.type;
  if (!IsTable(atom.type) && atom.children.empty()) {
    shape.size = atom.size;
    shape.head = atom.PayloadSize() >= 4 ? file.PayloadU32(atom, 0) : 0;
  }
  out.push_back(shape);
  if (atom.type == FourCC("stsd")) return;  // its entries are compared as bytes
  for (const test::AtomNode& child : atom.children) Flatten(file, child, out);
}

inline std::int64_t Signed(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// One table of version 0 whose entries fit in it and are well formed.
inline bool TableWellFormed(const test::MovieFile& file, const test::AtomNode& table) {
  using HVNQTMovie::FourCC;
  if (table.PayloadSize() < 8 || file.PayloadU32(table, 0) >> 24 != 0) return false;
  if (table.type == FourCC("stsz")) {
    if (table.PayloadSize() < 12) return false;
    const std::uint64_t perSample = file.PayloadU32(table, 4) == 0 ? 4 : 0;
    return std::uint64_t{file.PayloadU32(table, 8)} * perSample <= table.PayloadSize() - 12;
  }
  const std::uint64_t entries = file.PayloadU32(table, 4);
  const std::uint64_t size = EntryBytes(table.type);
  if (entries * size > table.PayloadSize() - 8) return false;
  if (table.type == FourCC("stco") || table.type == FourCC("co64")) return true;
  if (entries == 0) return false;
  std::uint64_t previousChunk = 0, samples = 0;
  for (std::uint64_t entry = 0; entry < entries; ++entry) {
    const auto field = [&](std::uint64_t at) { return file.PayloadU32(table, 8 + size * entry + at); };
    if (table.type == FourCC("stts")) {
      if (field(0) != 0 && field(4) == 0) return false;
      samples += field(0);
    } else if (table.type == FourCC("stsc")) {
      if (field(0) <= previousChunk || (entry == 0 && field(0) != 1) || field(4) == 0) return false;
      previousChunk = field(0);
    } else if (Signed(field(4)) < -1) {  // an edit's media time
      return false;
    }
  }
  return samples < 0xFFFFFFFFu;
}

// No two children of one type in the atom, nor in the atoms the walk goes
// through from it to the tables.
inline bool PathUnrepeated(const test::AtomNode& atom) {
  using HVNQTMovie::FourCC;
  for (std::size_t i = 0; i < atom.children.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (atom.children[i].type == atom.children[j].type) return false;
    }
  }
  for (const std::uint32_t inner : {FourCC("edts"), FourCC("mdia"), FourCC("minf"), FourCC("stbl")}) {
    if (const test::AtomNode* child = atom.Child(inner); child != nullptr && !PathUnrepeated(*child)) return false;
  }
  return true;
}

inline bool TablesWellFormed(const test::MovieFile& file, const test::AtomNode& atom) {
  if (IsTable(atom.type)) return TableWellFormed(file, atom);
  if (atom.type == HVNQTMovie::FourCC("stsd")) return true;
  for (const test::AtomNode& child : atom.children) {
    if (!TablesWellFormed(file, child)) return false;
  }
  return true;
}

}  // namespace plain_tables

// The track's atoms, as their shapes, for comparing with a written track's.
inline std::vector<plain_tables::Shape> TrackShape(const test::MovieFile& file, std::size_t track) {
  std::vector<plain_tables::Shape> shape;
  plain_tables::Flatten(file, file.Get(test::TrackPath(track)), shape);
  return shape;
}

// Whether the walk finds the atoms of the track that a reader takes.
inline bool TrackPathIsPlain(const test::MovieFile& file, std::size_t track) {
  return plain_tables::PathUnrepeated(file.Get(test::TrackPath(track)));
}

// Its atoms are found as a reader finds them, its media has a time scale and
// its tables are well formed (see above). Throws as the atom walker does.
inline bool TrackIsPlain(const test::MovieFile& file, std::size_t track) {
  return TrackPathIsPlain(file, track) && test::MediaTimeScale(file, track) != 0 &&
         plain_tables::TablesWellFormed(file, file.Get(test::TrackPath(track)));
}

}  // namespace kestrix::fuzz
