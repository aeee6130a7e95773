/*
 * Walks the items of "ilst" one after another and looks up each item's name in "keys" on request.
 * Next checks an item's sizes and key index against the anchors before it publishes the item's
 * fields, and GetName relies on that checked index. Both read through the shared block cache, and
 * damaged sizes end in an exception.
 */
#include "movie/qtmovie/qt_metadata_items.h"

#include <algorithm>
#include <stdexcept>

#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"
#include "movie/qtmovie/qt_reader_messages.h"

namespace HVNQTMovie {
namespace {

constexpr uint64_t kItemHeaderSize = 24;  // item size, key index, "data" size and tag, type, locale
constexpr uint64_t kDataHeaderSize = 16;
constexpr uint64_t kKeyHeaderSize = 8;    // size, namespace

// Width of the value of a fixed-size data type; 0 for variable-size types.
uint64_t FixedValueWidth(uint32_t dataType) {
  switch (dataType) {
    case 23: return 4;  // 32-bit float
    case 71: return 8;  // two 32-bit floats
    case 76: return 2;  // u16
    case 77: return 4;  // u32
    default: return 0;
  }
}

// The position is compared first, so that end - position cannot wrap. A read that stays inside the
// atom but comes back short means the file ended early, and gets its own message.
void ReadInside(QTMovieReaderBuffer& cache, uint64_t position, uint64_t end, void* destination, size_t size) {
  if (position > end || size > end - position) throw std::invalid_argument(ReaderMessage::kIncompleteAtom);
  if (cache.ReadAt(position, destination, size) != size) throw std::invalid_argument(ReaderMessage::kAtomData);
}

}  // namespace

bool ValueFitsDataType(uint32_t dataType, uint64_t size) {
  const uint64_t width = FixedValueWidth(dataType);
  return width == 0 || size == width;
}

// Moves straight to the first item, so the accessors are valid at once unless IsEnd is true.
// Construction can therefore throw on a damaged first item.
QTMetadataItemIterator::QTMetadataItemIterator(QTMovieReaderBuffer* cache, const MetadataAnchors& anchors)
    : cache_(cache), anchors_(anchors) {
  end_ = !anchors_.present;
  keyCursorPosition_ = anchors_.firstKey;
  itemPosition_ = anchors_.firstItem;
  if (!end_) Next();
}

void QTMetadataItemIterator::Next() {
  if (end_) return;
  // The value reaches to the end of its item, so its end is where the next item starts.
  const uint64_t position = itemNumber_ < 0 ? anchors_.firstItem : valuePosition_ + valueSize_;
  ++itemNumber_;
  // There is one item per key: fewer items than keys is a damaged "ilst".
  if (static_cast<uint64_t>(itemNumber_) >= anchors_.keyCount) {
    end_ = true;
    return;
  }
  uint8_t header[kItemHeaderSize];
  ReadInside(*cache_, position, anchors_.ilstEnd, header, sizeof header);
  const uint64_t itemSize = LoadU32BE(header);
  const uint32_t keyIndex = LoadU32BE(header + 4);
  const uint64_t dataSize = LoadU32BE(header + 8);
  if (itemSize < kItemHeaderSize || itemSize > anchors_.ilstEnd - position) {
    throw std::invalid_argument(ReaderMessage::kIncompleteAtom);
  }
  // The "data" atom sits behind the item's own 8 bytes, so it can be at most itemSize - 8 long.
  if (dataSize < kDataHeaderSize || dataSize > itemSize - 8) throw std::invalid_argument(ReaderMessage::kIncompleteAtom);
  if (keyIndex == 0 || keyIndex > anchors_.keyCount) throw std::invalid_argument(ReaderMessage::kMetadataKeyIndex);
  const uint32_t dataType = LoadU32BE(header + 16);
  // An item of 28 bytes has a 4-byte value, and its data size must lie between 16 and 20.
  const uint64_t valueSize = itemSize - kItemHeaderSize;
  itemPosition_ = position;
  keyIndex_ = keyIndex;
  dataType_ = dataType;
  valuePosition_ = position + kItemHeaderSize;
  valueSize_ = valueSize;
}

bool QTMetadataItemIterator::ValueFitsDataType() const { return HVNQTMovie::ValueFitsDataType(dataType_, valueSize_); }

// Walks the key entries from where the last call stopped, because entries differ in length and
// cannot be indexed. Past the end the name is empty and the result is 1.
size_t QTMetadataItemIterator::GetName(char* buffer, size_t capacity) {
  if (capacity == 0 || end_) {
    if (capacity != 0) buffer[0] = '\0';
    return capacity == 0 ? 0 : 1;
  }
  const uint32_t wanted = keyIndex_ - 1;
  // The walk goes forward only; an earlier key means starting again at the first entry.
  if (keyCursor_ > wanted) {
    keyCursor_ = 0;
    keyCursorPosition_ = anchors_.firstKey;
  }
  uint8_t header[kKeyHeaderSize];
  uint64_t entrySize = 0;
  for (;;) {
    ReadInside(*cache_, keyCursorPosition_, anchors_.keysEnd, header, sizeof header);
    entrySize = LoadU32BE(header);
    // The lower bound also makes each step move on, and keeps the name length below from wrapping.
    if (entrySize < kKeyHeaderSize || entrySize > anchors_.keysEnd - keyCursorPosition_) {
      throw std::invalid_argument(ReaderMessage::kIncompleteAtom);
    }
    if (keyCursor_ == wanted) break;
    keyCursorPosition_ += entrySize;
    ++keyCursor_;
  }
  // A 7-byte name with capacity 5 is cut to 4 bytes plus the NUL, and 5 is returned.
  const size_t copied = static_cast<size_t>(std::min<uint64_t>(capacity - 1, entrySize - kKeyHeaderSize));
  ReadInside(*cache_, keyCursorPosition_ + kKeyHeaderSize, anchors_.keysEnd, buffer, copied);
  buffer[copied] = '\0';
  return copied + 1;
}

}  // namespace HVNQTMovie
