#pragma once
// The trim's lookup from clip metadata key name to its table row: names
// compared bytewise, the first row of a name kept. Built once, when the
// library is loaded.
#include <string_view>

#include "movie/metadata_keys.h"

namespace kestrix {

// Null for a name outside the clip key table.
const ClipMetadataKeyInfo* FindTrimKey(std::string_view name);

// Keys starting "post_3dlut" are written from the chosen LUT, never copied.
bool IsPost3DLutKeyName(std::string_view name);

}  // namespace kestrix
