#pragma once
// Candidate values as the sidecar holder hands them to the validators.
#include <cstdint>
#include <string_view>

#include "movie/metadata_entry.h"
#include "movie/metadata_hash.h"

namespace kestrix::test {

template <typename T>
MetadataEntry Candidate(T value) {
  MetadataEntry entry;
  entry.unset = 0;
  WriteEntryValue(entry, value);
  return entry;
}

inline MetadataEntry StringCandidate(std::string_view text) {
  MetadataEntry entry;
  entry.unset = 0;
  WriteEntryValue<std::uint32_t>(entry, 0);
  WriteEntryValue(entry, static_cast<std::uint32_t>(text.size()), kMetadataEntryStringLengthOffset);
  WriteEntryValue(entry, HashString(text), kMetadataEntryStringHashOffset);
  return entry;
}

// A cleared value: whatever the value field holds is meaningless.
inline MetadataEntry Cleared() {
  MetadataEntry entry = Candidate<std::uint32_t>(0xFFFFFFFFu);
  WriteEntryValue(entry, 0xDEADBEEFull, kMetadataEntryStringHashOffset);
  entry.unset = 1;
  return entry;
}

}  // namespace kestrix::test
