#pragma once
// Cursors over a clip's metadata. KtrxMetadataIterator walks the clip keys
// that have a value in the first movie file or in the sidecar (the sidecar
// winning); PerFrameMetadataIterator walks the 13 fields of one frame record.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "movie/ktrx_clip_sidecar.h"
#include "movie/ktrx_movie_reader.h"
#include "movie/metadata_keys.h"
#include "movie/per_frame_record.h"
#include "movie/qtmovie/qt_movie_reader.h"

namespace kestrix {

// Borrows the movie reader, the item locations and the holder, which must
// outlive it.
class KtrxMetadataIterator {
 public:
  KtrxMetadataIterator(HVNQTMovie::QTMovieReader* movie, const ClipItemLocations* locations,
                       ClipSidecarHolder* sidecar);
  virtual ~KtrxMetadataIterator() = default;

  bool IsEnd() const { return index_ >= kClipMetadataKeyCount; }
  void Next();
  std::uint64_t Index() const { return index_; }
  KtrxMetadataKey GetKey() const { return static_cast<KtrxMetadataKey>(index_); }
  const char* GetName() const;
  MetadataValueType GetValueType() const;
  // True when the current value comes from the sidecar.
  bool FromSidecar() const;

  std::uint64_t GetDataSize() const;
  // Copies at most bufferSize bytes; bigEndian tells whether the bytes are in
  // file order (movie values) or host order (sidecar values).
  std::size_t ReadValue(void* buffer, std::size_t bufferSize, bool* bigEndian) const;
  // With a buffer: reads into it and writes the bytes read to size; without:
  // writes the value's size.
  void GetData(void* buffer, std::uint64_t* size) const;

  // False when the current value is a movie item of a fixed-width type (u16,
  // u32, float, float pair) that holds another number of bytes: its bytes
  // are read as they are, and every typed read of it throws.
  bool ValueHasItsTypeWidth() const;

  // Typed reads in host order; bytes a shorter sidecar value leaves are zero.
  std::uint16_t GetU16() const;
  std::uint32_t GetU32() const;
  std::int32_t GetS32() const;
  float GetFloat() const;
  std::pair<float, float> GetFloatPair() const;
  std::pair<std::uint32_t, std::uint32_t> GetU32Pair() const;

 private:
  bool HasMovieValue(std::uint64_t index) const;
  bool HasSidecarValue(std::uint64_t index, std::size_t* size = nullptr) const;
  void SeekFrom(std::uint64_t index);
  template <typename T, std::size_t N>
  void ReadElements(T (&out)[N]) const;

  HVNQTMovie::QTMovieReader* movie_;
  const ClipItemLocations* locations_;
  ClipSidecarHolder* sidecar_;
  std::uint64_t index_ = kClipMetadataKeyCount;
};

class PerFrameMetadataIterator {
 public:
  explicit PerFrameMetadataIterator(const PerFrameMetadataRecord& record) : record_(record) {}

  bool IsEnd() const { return index_ >= kPerFrameMetadataKeyCount; }
  void Next() { ++index_; }
  KtrxMetadataPerFrameKey GetKey() const { return static_cast<KtrxMetadataPerFrameKey>(index_); }
  const char* GetName() const;
  MetadataValueType GetValueType() const;
  // The text length for FixedString keys, else the key's size.
  std::uint64_t GetDataSize() const;
  void GetData(void* buffer, std::uint64_t* size) const;

  std::uint16_t GetU16() const;
  std::uint32_t GetU32() const;
  std::pair<float, float> GetFloatPair() const;
  std::pair<std::uint32_t, std::uint32_t> GetU32Pair() const;

 private:
  const std::uint8_t* Field() const;
  template <typename T>
  T Read(std::size_t offset) const;

  PerFrameMetadataRecord record_;
  std::uint64_t index_ = 0;
};

}  // namespace kestrix
