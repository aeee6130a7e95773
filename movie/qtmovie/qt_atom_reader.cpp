/*
 * Turns a file position and a limit into checked atom bounds. Payload reads and child searches
 * then work inside those bounds. An atom that does not fit its level comes back absent, while a
 * short read from the cache throws std::invalid_argument.
 */
#include "movie/qtmovie/qt_atom_reader.h"

#include <stdexcept>

#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"
#include "movie/qtmovie/qt_reader_messages.h"

namespace HVNQTMovie {

AtomHeader ReadAtomHeader(QTMovieReaderBuffer& cache, uint64_t position, uint64_t limit) {
  // Testing position first keeps the unsigned subtraction from wrapping.
  if (position >= limit || limit - position < 8) return {};
  uint8_t bytes[16];
  if (cache.ReadAt(position, bytes, 8) != 8) throw std::invalid_argument(ReaderMessage::kAtomHeader);
  uint64_t size = LoadU32BE(bytes);
  uint64_t headerSize = 8;
  if (size == 1) {
    if (limit - position < 16) return {};
    if (cache.ReadAt(position + 8, bytes + 8, 8) != 8) throw std::invalid_argument(ReaderMessage::kAtomHeader);
    size = LoadU64BE(bytes + 8);
    headerSize = 16;
  }
  // Comparing with the bytes left avoids overflow in position + size: at position 40 with limit
  // 100, size 80 exceeds 60 and is refused. The lower bound also guarantees that ForEachChildAtom
  // moves forward.
  if (size < headerSize || size > limit - position) return {};
  AtomHeader header;
  header.type = LoadU32BE(bytes + 4);
  header.position = position;
  header.payload = position + headerSize;
  header.end = position + size;
  return header;
}

AtomHeader ReadFileLevelAtomHeader(QTMovieReaderBuffer& cache, uint64_t position, uint64_t fileSize) {
  const uint64_t left = position < fileSize ? fileSize - position : 0;
  uint8_t bytes[8];
  if (left < 8 || cache.ReadAt(position, bytes, 8) != 8) throw std::invalid_argument(ReaderMessage::kAtomHeader);
  // ReadAtomHeader would report a truncated 16-byte header as absent, so the size word is checked
  // here first.
  if (LoadU32BE(bytes) == 1 && left < 16) throw std::invalid_argument(ReaderMessage::kAtomHeader);
  return ReadAtomHeader(cache, position, fileSize);
}

void ReadAtomData(QTMovieReaderBuffer& cache, const AtomHeader& atom, uint64_t offsetInPayload, void* destination,
                  size_t size) {
  const uint64_t available = atom.PayloadSize();
  // Two steps, so that a large offset plus size cannot wrap past the check.
  if (offsetInPayload > available || size > available - offsetInPayload) {
    throw std::invalid_argument(ReaderMessage::kIncompleteAtom);
  }
  if (cache.ReadAt(atom.payload + offsetInPayload, destination, size) != size) {
    throw std::invalid_argument(ReaderMessage::kAtomData);
  }
}

AtomHeader FindChildAtom(QTMovieReaderBuffer& cache, uint64_t begin, uint64_t end, uint32_t type) {
  AtomHeader found;
  ForEachChildAtom(cache, begin, end, [&](const AtomHeader& child) {
    if (child.type != type) return true;
    found = child;
    return false;
  });
  return found;
}

}  // namespace HVNQTMovie
