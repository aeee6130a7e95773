#pragma once
// Where the sidecar read handlers store the values they parse. The value cache
// implements it; a parse without a delegate stores nothing and counts every
// store as accepted.
#include <cstddef>

#include "movie/metadata_entry.h"
#include "movie/metadata_keys.h"

namespace kestrix {

class KtrxSidecarParseDelegate {
 public:
  // No clip value is present for the key yet.
  virtual bool IsClipKeyUnset(KtrxMetadataKey key) = 0;
  virtual bool SetClipValue(KtrxMetadataKey key, const MetadataEntry& entry, const void* data, std::size_t size) = 0;
  // No timeline is present for the key yet.
  virtual bool IsPerFrameKeyUnset(KtrxMetadataPerFrameKey key) = 0;
  virtual bool SetPerFrameValue(KtrxMetadataPerFrameKey key, const MetadataEntry& entry) = 0;
  // A per-frame member (or the document) ended; false stops the parse.
  virtual bool EndSection() = 0;
  virtual ~KtrxSidecarParseDelegate() = default;
};

}  // namespace kestrix
