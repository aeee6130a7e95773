// Saving a sidecar. The user's edits live in this file, so at every moment —
// whatever step fails and wherever the process dies or the power goes — the
// sidecar path names either the complete old content or the complete new one:
//
//   1. create "<sidecar>.new" exclusively, write it completely, flush it to
//      the device and close it, checking each result;
//   2. give the old sidecar a second name, "<sidecar>.recover" (a hard link,
//      or, on file systems without links, a copy flushed to the device);
//   3. rename ".new" over the sidecar, which replaces it atomically;
//   4. flush the folder, so that the rename is on the device;
//   5. only then delete ".recover".
//
// A failure before step 3 deletes what this save made and leaves the old
// sidecar untouched; a failure of step 4 puts the old content back. A leftover
// ".new" is never read: the next save deletes it. A ".recover" without its
// sidecar (left by an interrupted save) is renamed back before anything else.
#include <exception>
#include <string>
#include <vector>

#include "platform/file.h"
#include "sidecar/sidecar_file_ops.h"
#include "sidecar/sidecar_holder.h"
#include "sidecar/sidecar_writer.h"

namespace kestrix {
namespace {

// Deletes a leftover of an earlier save; false when it is there and stays.
bool RemoveLeftover(const std::string& path) { return !platform::Exists(path) || RemoveFile(path) == 0; }

void Discard(platform::File& file, const std::string& path) {
  try {
    file.Close();
  } catch (const std::exception&) {
  }
  RemoveFile(path);
}

// A complete, flushed copy of `from` under the new name `to`.
bool CopyCompletely(const std::string& from, const std::string& to) {
  try {
    const platform::File source = platform::File::OpenRead(from);
    platform::File copy = platform::File::CreateExclusive(to);
    try {
      std::vector<char> buffer(1 << 16);
      for (std::uint64_t offset = 0;;) {
        const std::size_t got = source.ReadAt(buffer.data(), buffer.size(), offset);
        if (got == 0) break;
        copy.WriteAt(buffer.data(), got, offset);
        offset += got;
      }
      copy.Sync();
      copy.Close();
      return true;
    } catch (const std::exception&) {
      Discard(copy, to);
      return false;
    }
  } catch (const std::exception&) {
    return false;
  }
}

// Keeps the old content reachable under `recoverPath` while the sidecar's
// name moves to the new content.
bool KeepReachable(const std::string& path, const std::string& recoverPath) {
  try {
    platform::Link(path, recoverPath);
    return true;
  } catch (const std::exception&) {
    return CopyCompletely(path, recoverPath);
  }
}

bool WriteCompletely(platform::File& file, const KtrxSidecarCache* cache, std::uint32_t timecodeBase,
                     std::uint32_t timecodeRate, std::uint8_t dropFrame) {
  try {
    KtrxSidecarWriter writer;
    writer.SetTimecode(timecodeBase, timecodeRate, dropFrame);
    writer.SetCache(cache);
    if (!writer.Write(&file)) return false;
    file.Sync();
    file.Close();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool KtrxSidecar::RestoreInterruptedSave() const {
  const std::string recoverPath = RecoverPath();
  if (platform::Exists(path_) || !platform::Exists(recoverPath)) return true;
  if (RenameFile(recoverPath, path_) != 0) return false;
  try {
    platform::SyncDirectory(platform::DirectoryOf(path_));
  } catch (const std::exception&) {
    // The content is back under its name; only its durability is unsure.
  }
  return true;
}

bool KtrxSidecar::Save() {
  if (!cache_) return false;
  const std::string newPath = NewPath();
  const std::string recoverPath = RecoverPath();
  const std::string folder = platform::DirectoryOf(path_);

  // With the sidecar in place, a ".recover" is a stale second name of older
  // content and may go; without it, it may be the only copy and is put back.
  if (!RestoreInterruptedSave()) return false;
  RemoveLeftover(newPath);
  if (!RemoveLeftover(recoverPath)) return false;

  platform::File file;
  try {
    file = platform::File::CreateExclusive(newPath);
  } catch (const std::exception&) {
    ReportError(newPath, 0, kSidecarFileCreationFailure);
    return false;
  }
  if (!WriteCompletely(file, cache_.get(), timecodeBase_, timecodeRate_, dropFrame_)) {
    Discard(file, newPath);
    return false;
  }

  const bool hadOld = platform::Exists(path_);
  if (hadOld) {
    if (!KeepReachable(path_, recoverPath)) {
      RemoveFile(newPath);
      return false;
    }
  }
  try {
    platform::RenameReplace(newPath, path_);
  } catch (const std::exception&) {
    if (hadOld) RemoveFile(recoverPath);
    RemoveFile(newPath);
    return false;
  }
  try {
    platform::SyncDirectory(folder);
  } catch (const std::exception&) {
    // The replacement may not be on the device: go back to the old content
    // (or to no sidecar), which the caller is told is still there.
    try {
      if (hadOld) {
        platform::RenameReplace(recoverPath, path_);
      } else {
        platform::Remove(path_);
      }
      platform::SyncDirectory(folder);
    } catch (const std::exception&) {
    }
    return false;
  }
  // The new content is in place and durable. A ".recover" that cannot be
  // deleted is only a stale second name; the next save deletes it.
  if (hadOld) RemoveFile(recoverPath);
  return true;
}

}  // namespace kestrix
