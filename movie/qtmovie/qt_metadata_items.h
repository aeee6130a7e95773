#pragma once
// Iteration over the movie's metadata items ("meta" holding "keys" and
// "ilst"). Every read stays inside the atom it belongs to.
#include <cstddef>
#include <cstdint>

#include "movie/qtmovie/qt_block_cache.h"

namespace HVNQTMovie {

// Whether a value of `size` bytes fits its data type: a fixed-width type
// (float, float pair, u16, u32) holds exactly its width, any other any size.
bool ValueFitsDataType(uint32_t dataType, uint64_t size);

// Where the movie's metadata lives; present only when "meta" had both children.
struct MetadataAnchors {
  bool present = false;
  uint64_t firstKey = 0;   // first key entry inside "keys"
  uint64_t keysEnd = 0;
  uint32_t keyCount = 0;
  uint64_t firstItem = 0;  // first item inside "ilst"
  uint64_t ilstEnd = 0;
  uint64_t metaEnd = 0;
};

class QTMetadataItemIterator {
 public:
  QTMetadataItemIterator(QTMovieReaderBuffer* cache, const MetadataAnchors& anchors);

  bool IsEnd() const { return end_; }
  // Copies the current item's key name (at most capacity - 1 bytes) and a
  // terminating NUL; returns the bytes copied + 1, or 0 for capacity 0.
  size_t GetName(char* buffer, size_t capacity);
  uint64_t ValuePosition() const { return valuePosition_; }
  uint64_t ValueSize() const { return valueSize_; }
  uint32_t DataType() const { return dataType_; }
  uint32_t KeyIndex() const { return keyIndex_; }
  // False when a fixed-width data type (float, float pair, u16, u32) holds a
  // value of another size. Such an item is walked past like any other; the
  // reader of the value decides what it means.
  bool ValueFitsDataType() const;
  void Next();

 private:
  QTMovieReaderBuffer* cache_;
  MetadataAnchors anchors_;
  bool end_ = false;
  int64_t itemNumber_ = -1;
  uint64_t itemPosition_ = 0;
  uint64_t valuePosition_ = 0;
  uint64_t valueSize_ = 0;
  uint32_t dataType_ = 0;
  uint32_t keyIndex_ = 0;  // counted from 1
  // Key walk: the entry the walk stands on (counted from 0) and its position.
  uint32_t keyCursor_ = 0;
  uint64_t keyCursorPosition_ = 0;
};

}  // namespace HVNQTMovie
