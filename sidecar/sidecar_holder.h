#pragma once
// The per-clip owner of everything the sidecar holds: loads the sidecar file
// into the value cache (lazily, under the movie reader's rule), answers the
// typed lookups that override movie metadata, takes typed edits, saves the
// cache back with a replace that never leaves the user without a complete
// sidecar, and loads the sidecar's post 3D LUT.
//
// Not thread-safe: one thread at a time, under the caller's serialisation.
// Saves of one sidecar by several holders serialise themselves.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "colour/camera_model.h"
#include "movie/metadata_entry.h"
#include "movie/metadata_keys.h"
#include "sidecar/sidecar_cache.h"
#include "sidecar/sidecar_parse_reporter.h"
#include "sidecar/sidecar_parser_arena.h"

namespace kestrix {

namespace platform {
class File;
}

enum class SidecarState : std::uint8_t {
  Untried = 0,      // no load has finished
  NoFile = 1,       // opening the sidecar failed
  ParseFailed = 2,  // opened but not read completely
  Parsed = 3,       // read completely
};

class KtrxSidecar {
 public:
  // `clipPathStem` is the clip's path with ".ktrx" removed (SidecarPathStem).
  // Throws std::bad_alloc when the parser's memory cannot be had.
  KtrxSidecar(std::string_view clipPathStem, SidecarParseReporter* reporter);
  ~KtrxSidecar();
  KtrxSidecar(const KtrxSidecar&) = delete;
  KtrxSidecar& operator=(const KtrxSidecar&) = delete;

  // Stores the clip's description and starts a fresh, empty cache.
  void Initialise(std::uint32_t timecodeBase, std::uint32_t timecodeRate, std::uint8_t dropFrame,
                  const CameraModel& camera, float analogGain, bool mergePerFrameEdits);

  // Reads the sidecar into the cache; true only when it was read completely.
  // A file that fails part-way leaves no values. Nothing at the name is no
  // sidecar (NoFile); anything there that cannot be read is reported and
  // counts as a failed read, which is never saved over. Reading creates,
  // renames and removes no file: ".new" and ".recover" are never read.
  bool Load();
  // Writes the cache to the sidecar path, waiting a few seconds at most for
  // another save of the same folder (another holder, thread or process) to
  // end. True when the new content is in place and on the device, with the
  // old sidecar's permission bits. On false the old sidecar (or its absence)
  // is as it was, unless even the step back after a failed folder flush
  // failed: the path then holds the complete new content. It never holds a
  // mix or nothing.
  bool Save();

  // The lazy-load rule: load when the sidecar is neither missing nor broken
  // and no values are held yet.
  bool NeedsLoad() const noexcept {
    return state_ != SidecarState::NoFile && state_ != SidecarState::ParseFailed && !hasValues_;
  }

  // Edits. The value type must be the key's own; scalars are taken from the
  // first bytes of `data`. Setting the value a key already holds changes
  // nothing and answers true. False when the key refuses the value.
  bool SetClipValue(KtrxMetadataKey key, MetadataValueType valueType, const void* data, std::size_t size);
  bool ClearClipValue(KtrxMetadataKey key);
  bool SetPerFrameValue(std::uint64_t frameIndex, KtrxMetadataPerFrameKey key, MetadataValueType valueType,
                        const void* data, std::size_t size);
  bool ClearPerFrameValue(std::uint64_t frameIndex, KtrxMetadataPerFrameKey key);

  // Lookups: false while no values are held, without an entry, or for an unset
  // one. At most `capacity` bytes are copied; `outSize` gets the count copied.
  bool GetClipValueBytes(KtrxMetadataKey key, MetadataValueType valueType, void* out, std::size_t capacity,
                         std::size_t* outSize) const;
  bool GetClipValueForIterator(KtrxMetadataKey key, std::size_t* outSize) const;
  bool ApplyPerFrameValue(std::uint64_t frameIndex, KtrxMetadataPerFrameKey key, MetadataValueType valueType, void* out,
                          std::size_t capacity, std::size_t* outSize) const;
  // The run in force at frameIndex.
  bool GetPerFrameValue(std::uint64_t frameIndex, KtrxMetadataPerFrameKey key, MetadataEntry& out) const;
  // Whether a stored entry already holds this value.
  bool EntryEquals(const MetadataEntry& entry, MetadataValueType valueType, const void* data, std::size_t size) const;

  // Loads the LUT lines at `dataOffset` of the sidecar into key 61. On failure
  // the four sidecar LUT keys are removed and false returned.
  bool LoadPost3DLUT(std::uint64_t dataOffset);

  SidecarState State() const noexcept { return state_; }
  bool HasValues() const noexcept { return hasValues_; }
  const std::string& Path() const noexcept { return path_; }
  std::string NewPath() const;
  std::string RecoverPath() const;
  const KtrxSidecarCache* Cache() const noexcept { return cache_.get(); }

 private:
  bool LoadPost3DLUT(const platform::File& file, std::uint64_t dataOffset);
  void DropPost3DLUT();
  // The save's steps, once no other save of the folder can run.
  bool SaveHoldingTheLock();
  bool Refuses(MetadataValidator validator, const MetadataEntry& candidate) const;
  void ReportError(const std::string& fileName, std::uint32_t line, const char* text) const;

  SidecarState state_ = SidecarState::Untried;
  bool hasValues_ = false;
  std::string path_;
  SidecarParseReporter* reporter_;
  std::uint32_t timecodeBase_ = 0;
  std::uint32_t timecodeRate_ = 0;
  std::uint8_t dropFrame_ = 0;
  CameraModel camera_;
  float analogGain_ = 1.0f;
  bool mergePerFrameEdits_ = true;
  SidecarParserArena parserArena_;
  std::unique_ptr<KtrxSidecarCache> cache_;
};

}  // namespace kestrix
