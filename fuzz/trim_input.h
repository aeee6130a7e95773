#pragma once
// The records an input of the trim target may start with, before the clip
// (fuzz/clip_input.h):
//
// - a range: the byte 'R', then the first frame and the frame count as
//   little-endian u16 (brought inside the clip);
// - after a range, an event: the byte 'A' (the host aborts the trim) or 'F'
//   (the call fails), a kind of file operation (platform::FileOp, taken
//   modulo their number) and a call number from 1 as little-endian u16: the
//   event happens inside that call of that kind, counting the file operations
//   from the trim's submission.
//
// Without a range record the range follows from a hash of the input, and one
// input in eight is aborted in one of its first 64 file operations; one in
// eight fails in one of its first 16 creates, reads, writes or truncates.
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
  std::optional<TrimEvent> event;
  std::size_t clipOffset = 0;  // where the clip begins
};

namespace trim_input {

inline constexpr std::uint8_t kRangeTag = 'R';
inline constexpr std::uint8_t kAbortTag = 'A';
inline constexpr std::uint8_t kFailureTag = 'F';
inline constexpr std::size_t kRangeRecordSize = 5;
inline constexpr std::size_t kEventRecordSize = 4;
inline constexpr std::uint32_t kFileOps = static_cast<std::uint32_t>(platform::FileOp::Any) + 1;
inline constexpr std::uint32_t kHashedEventCalls = 64;
inline constexpr std::uint32_t kHashedFailingCalls = 16;

inline std::uint16_t U16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

inline bool HasEventRecord(const std::uint8_t* data, std::size_t size) {
  return size > kRangeRecordSize + kEventRecordSize &&
         (data[kRangeRecordSize] == kAbortTag || data[kRangeRecordSize] == kFailureTag);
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
    if (HasEventRecord(data, size)) {
      const std::uint8_t* record = data + kRangeRecordSize;
      input.event = TrimEvent{record[0] == kAbortTag ? TrimEvent::Kind::Abort : TrimEvent::Kind::Failure,
                              static_cast<platform::FileOp>(record[1] % kFileOps), U16(record + 2)};
      input.clipOffset += kEventRecordSize;
    }
    return input;
  }
  std::uint64_t hash = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  input.first = hash;
  input.count = 1 + (hash >> 32);
  using platform::FileOp;
  if ((hash >> 61) == 0) {
    input.event = TrimEvent{TrimEvent::Kind::Abort, FileOp::Any,
                            1 + static_cast<std::uint32_t>(hash >> 40) % kHashedEventCalls};
  } else if ((hash >> 61) == 1) {
    const FileOp ops[] = {FileOp::Create, FileOp::Read, FileOp::Write, FileOp::Truncate};
    input.event = TrimEvent{TrimEvent::Kind::Failure, ops[(hash >> 36) % 4],
                            1 + static_cast<std::uint32_t>(hash >> 40) % kHashedFailingCalls};
  }
  return input;
}

inline std::vector<std::uint8_t> TrimRecords(TrimRange range, const std::optional<TrimEvent>& event) {
  using namespace trim_input;
  std::vector<std::uint8_t> records = {kRangeTag, static_cast<std::uint8_t>(range.first),
                                       static_cast<std::uint8_t>(range.first >> 8),
                                       static_cast<std::uint8_t>(range.count),
                                       static_cast<std::uint8_t>(range.count >> 8)};
  if (event) {
    records.insert(records.end(), {event->kind == TrimEvent::Kind::Abort ? kAbortTag : kFailureTag,
                                   static_cast<std::uint8_t>(event->op), static_cast<std::uint8_t>(event->nth),
                                   static_cast<std::uint8_t>(event->nth >> 8)});
  }
  return records;
}

// For LLVMFuzzerCustomMutator: one time in eight a record moves (the range's
// first frame or count, or the event's call); otherwise the clip after the
// records changes as any other clip input does.
inline std::size_t MutateTrimInput(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed) {
  using namespace trim_input;
  const TrimInput input = ParseTrimInput(data, size);
  if (!input.recorded || maxSize <= input.clipOffset) return MutateMovieHeaderOrAll(data, size, maxSize, seed);
  std::minstd_rand random(seed);
  if (random() % 8 == 0) {
    if (input.event && random() % 2 == 0) {
      data[kRangeRecordSize + 2] = static_cast<std::uint8_t>(1 + random() % kHashedEventCalls);
    } else {
      data[1 + 2 * (random() % 2)] = static_cast<std::uint8_t>(random() % 32);
    }
    return size;
  }
  return input.clipOffset + MutateMovieHeaderOrAll(data + input.clipOffset, size - input.clipOffset,
                                                   maxSize - input.clipOffset, seed);
}

}  // namespace kestrix::fuzz
