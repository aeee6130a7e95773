#pragma once
// The per-clip owner of everything the sidecar holds: loads the sidecar file
// into the value cache (lazily, under the movie reader's rule), answers the
// typed lookups that override movie metadata, takes typed edits, saves the
// cache back with a replace that never leaves the user without a complete
// sidecar, and loads the sidecar's post 3D LUT.
//
// Not thread-safe: one thread at a time, under the caller's serialisation.
// A save is prepared under that serialisation, as short a step as copying the
// values, and runs without the holder; saves of one sidecar by several
// holders, threads or processes wait for each other.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "colour/camera_model.h"
#include "movie/metadata_entry.h"
#include "movie/metadata_keys.h"
#include "platform/folder.h"
#include "sidecar/sidecar_cache.h"
#include "sidecar/sidecar_parse_reporter.h"
#include "sidecar/sidecar_parser_arena.h"
#include "sidecar/sidecar_writer.h"

namespace kestrix {

namespace platform {
class File;
class LockedFile;
}  // namespace platform

// One save of a sidecar: what it writes, copied from the holder, and where.
// Run it on any thread; it needs nothing of the holder that made it.
class KtrxSidecarSave {
 public:
  // Writes the values to the sidecar, waiting a few seconds at most for
  // another save of the same sidecar (another holder, thread or process) to
  // end. True when the new content is at the sidecar's name, with the old
  // sidecar's permission bits; false when the name holds what it held before
  // (the old sidecar or nothing), never a mix or nothing in place of a file.
  // A per-frame entry whose frame has no timecode is left out of a save that
  // succeeds, with a warning naming its key and frame; everything else is
  // written.
  bool Run();

 private:
  friend class KtrxSidecar;
  KtrxSidecarSave() = default;
  // The steps once no other save of the sidecar runs: `newFile` is its
  // ".new", of the name `newName`.
  bool RunHoldingTheTurn(platform::LockedFile& newFile, const std::string& newName);
  void ReportError(const std::string& fileName, const char* text) const;
  void ReportLeftOut() const noexcept;

  platform::Folder folder_;
  std::string name_;
  std::string reportPath_;
  SidecarParseReporter* reporter_ = nullptr;
  std::unique_ptr<KtrxSidecarCache> cache_;
  std::uint32_t timecodeBase_ = 0;
  std::uint32_t timecodeRate_ = 0;
  std::uint8_t dropFrame_ = 0;
  std::uint64_t frameCount_ = 0;
  // The per-frame entries the write left out (the holder keeps them).
  std::vector<SidecarLeftOutEntry> leftOut_;
};

enum class SidecarState : std::uint8_t {
  Untried = 0,      // no load has finished
  NoFile = 1,       // opening the sidecar failed
  ParseFailed = 2,  // opened but not read completely
  Parsed = 3,       // read completely
};

class KtrxSidecar {
 public:
  // The sidecar `sidecarName` of the open `folder`; reports name it
  // `reportPath`. Throws std::bad_alloc when the parser's memory cannot be had.
  KtrxSidecar(platform::Folder folder, std::string sidecarName, std::string reportPath,
              SidecarParseReporter* reporter);
  // `clipPathStem` is the clip's path with ".ktrx" removed (SidecarPathStem);
  // its folder is opened now and held. A folder that cannot be opened holds
  // no sidecar.
  KtrxSidecar(std::string_view clipPathStem, SidecarParseReporter* reporter);
  ~KtrxSidecar();
  KtrxSidecar(const KtrxSidecar&) = delete;
  KtrxSidecar& operator=(const KtrxSidecar&) = delete;

  // Stores the clip's description and starts a fresh, empty cache. Per-frame
  // entries are keyed by the timecode of their frame; `frameCount` tells
  // which frames a clip that runs past midnight has after it.
  void Initialise(std::uint32_t timecodeBase, std::uint32_t timecodeRate, std::uint8_t dropFrame,
                  const CameraModel& camera, float analogGain, bool mergePerFrameEdits,
                  std::uint64_t frameCount = 0);

  // Reads the sidecar into the cache; true only when it was read completely.
  // A file that fails part-way leaves no values. Nothing at the name is no
  // sidecar (NoFile); anything there that cannot be read is reported and
  // counts as a failed read, which is never saved over. A sidecar that is
  // there but cannot be opened for want of descriptors or memory is
  // reported ("READ FAILURE") and throws SidecarUnavailable, changing
  // nothing: the values and the state held before stay. Reading creates,
  // renames and removes no file: ".new" and ".recover" are never read.
  bool Load();
  // A save of the values held now, or null when they may not be saved: a
  // sidecar that is there but did not read is never saved over. A holder
  // that has neither read nor been edited reads the sidecar first. Throws
  // std::bad_alloc when the copy cannot be had.
  std::unique_ptr<KtrxSidecarSave> PrepareSave();
  // PrepareSave and Run in one.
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
  // The sidecar's path as reports name it.
  const std::string& Path() const noexcept { return path_; }
  const KtrxSidecarCache* Cache() const noexcept { return cache_.get(); }

 private:
  platform::File OpenSidecar() const;
  bool LoadPost3DLUT(const platform::File& file, std::uint64_t dataOffset);
  void DropPost3DLUT();
  bool Refuses(MetadataValidator validator, const MetadataEntry& candidate) const;
  void ReportError(const std::string& fileName, std::uint32_t line, const char* text) const;

  SidecarState state_ = SidecarState::Untried;
  bool hasValues_ = false;
  platform::Folder folder_;  // closed when the folder could not be opened
  std::string name_;
  std::string path_;
  SidecarParseReporter* reporter_;
  std::uint32_t timecodeBase_ = 0;
  std::uint32_t timecodeRate_ = 0;
  std::uint8_t dropFrame_ = 0;
  std::uint64_t frameCount_ = 0;
  CameraModel camera_;
  float analogGain_ = 1.0f;
  bool mergePerFrameEdits_ = true;
  SidecarParserArena parserArena_;
  std::unique_ptr<KtrxSidecarCache> cache_;
};

}  // namespace kestrix
