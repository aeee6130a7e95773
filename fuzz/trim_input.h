#pragma once
// The records an input of the trim target may start with, before the clip
// (fuzz/clip_input.h):
//
// - a range: the byte 'R', then the first frame and the frame count as
//   little-endian u16 (brought inside the clip);
// - after a range, an abort: the byte 'A', a kind of file operation
//   (platform::FileOp, taken modulo their number) and a call number from 1 as
//   little-endian u16: the host aborts the trim inside that call of that kind,
//   counting the file operations from the trim's submission.
//
// Without a range record the range follows from a hash of the input, and one
// input in eight is aborted in one of its first 64 file operations.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "fuzz/movie_header_mutator.h"
#include "fuzz/regression_clips.h"
#include "platform/failure_injection.h"

namespace kestrix::fuzz {

struct TrimInput {
  bool recorded = false;
  std::uint64_t first = 0, count = 0;  // as recorded, or from the hash
  std::optional<TrimAbort> abort;
  std::size_t clipOffset = 0;  // where the clip begins
};

namespace trim_input {

inline constexpr std::uint8_t kRangeTag = 'R';
inline constexpr std::uint8_t kAbortTag = 'A';
inline constexpr std::size_t kRangeRecordSize = 5;
inline constexpr std::size_t kAbortRecordSize = 4;
inline constexpr std::uint32_t kFileOps = static_cast<std::uint32_t>(platform::FileOp::Any) + 1;
inline constexpr std::uint32_t kHashedAbortCalls = 64;

inline std::uint16_t U16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

inline bool HasAbortRecord(const std::uint8_t* data, std::size_t size) {
  return size > kRangeRecordSize + kAbortRecordSize && data[kRangeRecordSize] == kAbortTag;
}

}  // namespace trim_input

inline TrimInput ParseTrimInput(const std::uint8_t* data, std::size_t size) {
  using namespace trim_input;
  TrimInput input;
  input.recorded = size > kRangeRecordSize && data[0] == kRangeTag;
  if (input.recorded) {
    input.first = U16(data + 1);
    input.count = U16(data + 3);
    input.clipOffset = kRangeRecordSize;
    if (HasAbortRecord(data, size)) {
      const std::uint8_t* record = data + kRangeRecordSize;
      input.abort = TrimAbort{static_cast<platform::FileOp>(record[1] % kFileOps), U16(record + 2)};
      input.clipOffset += kAbortRecordSize;
    }
    return input;
  }
  std::uint64_t hash = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  input.first = hash;
  input.count = 1 + (hash >> 32);
  if ((hash >> 61) == 0) {
    input.abort = TrimAbort{platform::FileOp::Any, 1 + static_cast<std::uint32_t>(hash >> 40) % kHashedAbortCalls};
  }
  return input;
}

inline std::vector<std::uint8_t> TrimRecords(TrimRange range, const std::optional<TrimAbort>& abort) {
  using namespace trim_input;
  std::vector<std::uint8_t> records = {kRangeTag, static_cast<std::uint8_t>(range.first),
                                       static_cast<std::uint8_t>(range.first >> 8),
                                       static_cast<std::uint8_t>(range.count),
                                       static_cast<std::uint8_t>(range.count >> 8)};
  if (abort) {
    records.insert(records.end(), {kAbortTag, static_cast<std::uint8_t>(abort->op),
                                   static_cast<std::uint8_t>(abort->nth), static_cast<std::uint8_t>(abort->nth >> 8)});
  }
  return records;
}

// For LLVMFuzzerCustomMutator: one time in eight a record moves (the range's
// first frame or count, or the abort's call); otherwise the clip after the
// records changes as any other clip input does.
inline std::size_t MutateTrimInput(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed) {
  using namespace trim_input;
  const TrimInput input = ParseTrimInput(data, size);
  if (!input.recorded || maxSize <= input.clipOffset) return MutateMovieHeaderOrAll(data, size, maxSize, seed);
  std::minstd_rand random(seed);
  if (random() % 8 == 0) {
    if (input.abort && random() % 2 == 0) {
      data[kRangeRecordSize + 2] = static_cast<std::uint8_t>(1 + random() % kHashedAbortCalls);
    } else {
      data[1 + 2 * (random() % 2)] = static_cast<std::uint8_t>(random() % 32);
    }
    return size;
  }
  return input.clipOffset + MutateMovieHeaderOrAll(data + input.clipOffset, size - input.clipOffset,
                                                   maxSize - input.clipOffset, seed);
}

}  // namespace kestrix::fuzz
