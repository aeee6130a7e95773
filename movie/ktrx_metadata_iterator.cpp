/*
 * Steps through clip metadata by key index, stopping only at keys that have a value, and reads the
 * fields of a frame record in a similar way. For clip keys the sidecar is asked before the movie,
 * and it is asked again on every size or value call, so editing the holder during a walk can
 * change where the current value comes from. Typed clip reads funnel through ReadElements, which
 * turns movie bytes into host order; typed frame reads use the iterator's own copy of the record
 * and need no swap.
 */
#include "movie/ktrx_metadata_iterator.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "movie/ktrx_reader_messages.h"
#include "movie/qtmovie/qt_metadata_items.h"

namespace kestrix {
namespace {

// The shift happens in int, so the cast drops the surplus high byte: 0x1234 gives 0x123412, cut to
// 0x3412.
std::uint16_t Swap(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }
std::uint32_t Swap(std::uint32_t v) { return __builtin_bswap32(v); }

}  // namespace

// ---- clip keys ----

KtrxMetadataIterator::KtrxMetadataIterator(HVNQTMovie::QTMovieReader* movie, const ClipItemLocations* locations,
                                           ClipSidecarHolder* sidecar)
    : movie_(movie), locations_(locations), sidecar_(sidecar) {
  SeekFrom(0);
}

// An item stored under another data type than the key table expects counts as absent, so the walk
// skips it. The index must be below kClipMetadataKeyCount, since the array access is unchecked.
bool KtrxMetadataIterator::HasMovieValue(std::uint64_t index) const {
  const ClipItemLocation& location = (*locations_)[index];
  return location.offset != 0 && location.dataType == GetClipMetadataKeyInfoAt(index).dataType;
}

bool KtrxMetadataIterator::HasSidecarValue(std::uint64_t index, std::size_t* size) const {
  if (sidecar_ == nullptr) return false;
  std::size_t ignored = 0;
  return sidecar_->GetClipValueForIterator(static_cast<KtrxMetadataKey>(index), size ? size : &ignored);
}

// The bound is tested first because both lookups need a valid index. With values only at keys 0
// and 3, seeking from 1 stops at 3, and seeking from 4 runs to the end index.
void KtrxMetadataIterator::SeekFrom(std::uint64_t index) {
  while (index < kClipMetadataKeyCount && !HasSidecarValue(index) && !HasMovieValue(index)) ++index;
  index_ = index;
}

// Does nothing at the end, so the index never passes kClipMetadataKeyCount.
void KtrxMetadataIterator::Next() {
  if (!IsEnd()) SeekFrom(index_ + 1);
}

const char* KtrxMetadataIterator::GetName() const { return GetClipMetadataKeyInfoAt(index_).name; }

MetadataValueType KtrxMetadataIterator::GetValueType() const { return GetClipMetadataKeyInfoAt(index_).valueType; }

bool KtrxMetadataIterator::FromSidecar() const { return !IsEnd() && HasSidecarValue(index_); }

std::uint64_t KtrxMetadataIterator::GetDataSize() const {
  if (IsEnd()) return 0;
  std::size_t size = 0;
  if (HasSidecarValue(index_, &size)) return size;
  if (HasMovieValue(index_)) return (*locations_)[index_].size;
  return 0;
}

std::size_t KtrxMetadataIterator::ReadValue(void* buffer, std::size_t bufferSize, bool* bigEndian) const {
  // Set before the first return, so the caller's flag is defined even when nothing is read.
  if (bigEndian != nullptr) *bigEndian = false;
  if (IsEnd()) return 0;
  const auto key = static_cast<KtrxMetadataKey>(index_);
  if (HasSidecarValue(index_)) {
    std::size_t copied = 0;
    if (!sidecar_->GetClipValueBytes(key, GetValueType(), buffer, bufferSize, &copied)) return 0;
    return copied;
  }
  if (!HasMovieValue(index_)) return 0;
  const ClipItemLocation& location = (*locations_)[index_];
  // The minimum is taken in 64 bits before narrowing, so a large item size can't wrap where size_t
  // is smaller. A 10-byte item and a 4-byte buffer give 4.
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(location.size, bufferSize));
  if (bigEndian != nullptr) *bigEndian = true;
  if (wanted == 0) return 0;
  // A short read throws instead of returning a smaller count, so a partly filled buffer is never
  // reported as a value.
  if (movie_->ReadAt(location.offset, buffer, wanted) != wanted) {
    throw std::invalid_argument(ClipReaderMessage::kReadingData);
  }
  return wanted;
}

// With a buffer, size carries the capacity in and the count out; a value longer than the capacity
// is cut without an error.
void KtrxMetadataIterator::GetData(void* buffer, std::uint64_t* size) const {
  if (size == nullptr) return;
  if (buffer == nullptr) {
    *size = GetDataSize();
    return;
  }
  *size = ReadValue(buffer, static_cast<std::size_t>(*size), nullptr);
}

bool KtrxMetadataIterator::ValueHasItsTypeWidth() const {
  if (IsEnd() || HasSidecarValue(index_) || !HasMovieValue(index_)) return true;
  const ClipItemLocation& location = (*locations_)[index_];
  return HVNQTMovie::ValueFitsDataType(location.dataType, location.size);
}

template <typename T, std::size_t N>
void KtrxMetadataIterator::ReadElements(T (&out)[N]) const {
  // Which bytes of another width would make the value is anyone's guess.
  if (!ValueHasItsTypeWidth()) throw std::invalid_argument(ClipReaderMessage::kValueWidth);
  // A sidecar value may be shorter than the array and passes the width check, so the rest must
  // already be zero.
  std::memset(out, 0, sizeof out);
  bool bigEndian = false;
  ReadValue(out, sizeof out, &bigEndian);
  if (bigEndian) {
    // Swapping element by element keeps a pair's order: bytes 00 00 00 01 00 00 00 02 become 1 and
    // 2 on a little-endian host.
    for (T& element : out) element = Swap(element);
  }
}

std::uint16_t KtrxMetadataIterator::GetU16() const {
  std::uint16_t value[1];
  ReadElements(value);
  return value[0];
}

std::uint32_t KtrxMetadataIterator::GetU32() const {
  std::uint32_t value[1];
  ReadElements(value);
  return value[0];
}

std::int32_t KtrxMetadataIterator::GetS32() const { return static_cast<std::int32_t>(GetU32()); }

// Reads the value as an integer so that the byte swap works on plain bits, then copies those bits
// into the float without converting the number.
float KtrxMetadataIterator::GetFloat() const {
  const std::uint32_t bits = GetU32();
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::pair<float, float> KtrxMetadataIterator::GetFloatPair() const {
  const auto [first, second] = GetU32Pair();
  float values[2];
  std::memcpy(&values[0], &first, 4);
  std::memcpy(&values[1], &second, 4);
  return {values[0], values[1]};
}

std::pair<std::uint32_t, std::uint32_t> KtrxMetadataIterator::GetU32Pair() const {
  std::uint32_t value[2];
  ReadElements(value);
  return {value[0], value[1]};
}

// ---- per-frame keys ----

const char* PerFrameMetadataIterator::GetName() const { return GetPerFrameMetadataKeyInfoAt(index_).name; }

MetadataValueType PerFrameMetadataIterator::GetValueType() const {
  return GetPerFrameMetadataKeyInfoAt(index_).valueType;
}

// Points into the iterator's record copy at the key table's byte offset, so the pointer lasts no
// longer than the iterator.
const std::uint8_t* PerFrameMetadataIterator::Field() const {
  return reinterpret_cast<const std::uint8_t*>(&record_) + GetPerFrameMetadataKeyInfoAt(index_).offset;
}

std::uint64_t PerFrameMetadataIterator::GetDataSize() const {
  const PerFrameMetadataKeyInfo& key = GetPerFrameMetadataKeyInfoAt(index_);
  if (key.valueType == MetadataValueType::FixedString) {
    // The bound covers text that fills its field without a terminator; the length is then the
    // whole field.
    return strnlen(reinterpret_cast<const char*>(Field()), key.size);
  }
  return key.size;
}

void PerFrameMetadataIterator::GetData(void* buffer, std::uint64_t* size) const {
  if (size == nullptr) return;
  const std::uint64_t length = GetDataSize();
  if (buffer == nullptr) {
    *size = length;
    return;
  }
  const std::uint64_t copied = std::min(length, *size);
  // For text the terminator isn't counted and so isn't copied; callers must end the string
  // themselves using the returned size.
  std::memcpy(buffer, Field(), static_cast<std::size_t>(copied));
  *size = copied;
}

template <typename T>
T PerFrameMetadataIterator::Read(std::size_t offset) const {
  // Starts at zero and copies only bytes that belong to the value. A 2-byte field read as 4 bytes
  // at offset 0 copies 2; at offset 4 the length 2 isn't past the offset, so the result is 0.
  T value{};
  const std::uint64_t length = std::min<std::uint64_t>(GetDataSize(), offset + sizeof(T));
  if (length > offset) std::memcpy(&value, Field() + offset, static_cast<std::size_t>(length - offset));
  return value;
}

std::uint16_t PerFrameMetadataIterator::GetU16() const { return Read<std::uint16_t>(0); }

std::uint32_t PerFrameMetadataIterator::GetU32() const { return Read<std::uint32_t>(0); }

// The second half starts at byte 4, so a field of only 4 bytes gives 0 as its second number.
std::pair<float, float> PerFrameMetadataIterator::GetFloatPair() const { return {Read<float>(0), Read<float>(4)}; }

std::pair<std::uint32_t, std::uint32_t> PerFrameMetadataIterator::GetU32Pair() const {
  return {Read<std::uint32_t>(0), Read<std::uint32_t>(4)};
}

}  // namespace kestrix
