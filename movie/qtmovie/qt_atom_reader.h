#pragma once
// Atom headers and bounded payload reads. An atom never reaches past the
// parent that holds it: a header that would is treated as the end of that
// level, like a zero size.
#include <cstddef>
#include <cstdint>

#include "movie/qtmovie/qt_block_cache.h"

namespace HVNQTMovie {

struct AtomHeader {
  uint32_t type = 0;
  uint64_t position = 0;
  uint64_t payload = 0;  // first payload byte
  uint64_t end = 0;      // one past the last byte; 0 = no atom here

  bool Present() const { return end != 0; }
  uint64_t PayloadSize() const { return end - payload; }
};

// Reads the header at position inside a parent that ends at limit. Returns an
// absent header when the level ends there: fewer than 8 bytes left, size 0, a
// size smaller than its own header, or an atom running past its parent.
AtomHeader ReadAtomHeader(QTMovieReaderBuffer& cache, uint64_t position, uint64_t limit);

// The same for an atom at the top level of a file of fileSize bytes, where a
// header cut off by the end of the file is damage rather than the end of the
// level: it throws "Failed reading atom header".
AtomHeader ReadFileLevelAtomHeader(QTMovieReaderBuffer& cache, uint64_t position, uint64_t fileSize);

// Reads size bytes at offsetInPayload of the atom's payload: they must lie
// inside the atom and must all be in the file.
void ReadAtomData(QTMovieReaderBuffer& cache, const AtomHeader& atom, uint64_t offsetInPayload, void* destination,
                  size_t size);

// Calls visit(child) for each child atom in [begin, end) until the level ends
// or visit returns false.
template <typename Visit>
void ForEachChildAtom(QTMovieReaderBuffer& cache, uint64_t begin, uint64_t end, Visit&& visit) {
  uint64_t position = begin;
  while (position < end) {
    const AtomHeader child = ReadAtomHeader(cache, position, end);
    if (!child.Present()) return;
    if (!visit(child)) return;
    position = child.end;
  }
}

// Finds the first child of the given type in [begin, end); absent when none.
AtomHeader FindChildAtom(QTMovieReaderBuffer& cache, uint64_t begin, uint64_t end, uint32_t type);

}  // namespace HVNQTMovie
