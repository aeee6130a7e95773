// Saving a sidecar. The user's edits live in this file, so at every moment —
// whatever step fails and wherever the process dies or the power goes — the
// sidecar path names either the complete old content or the complete new one.
//
// Saves of one sidecar wait for each other, across threads and processes: a
// save holds an exclusive lock on the sidecar's folder from its first step to
// its last (a folder lock, so that no lock file is left beside the clip and
// a killed saver's lock goes with it). Under the lock, and only there:
//
//   1. a ".new" or ".recover" that is there is what an interrupted save left:
//      it is deleted, and never taken for content;
//   2. create "<sidecar>.new" exclusively, with the old sidecar's permission
//      bits, write it completely, flush it to the device and close it,
//      checking each result;
//   3. give the old sidecar a second name, "<sidecar>.recover" (a hard link,
//      or, on file systems without links, a copy flushed to the device);
//   4. rename ".new" over the sidecar, which replaces it atomically;
//   5. flush the folder, so that the rename is on the device;
//   6. only then delete ".recover".
//
// A failure before step 4 deletes what this save made and leaves the old
// sidecar untouched; a failure of step 5 puts the old content back. As the
// sidecar's name never leaves its content, nothing needs putting right when
// a clip opens: reading a sidecar creates, renames and removes no file. A
// save that cannot have the lock within a few seconds reports it and changes
// nothing, and a name that holds something other than a regular file is
// never saved over.
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/folder_lock.h"
#include "sidecar/sidecar_file_ops.h"
#include "sidecar/sidecar_holder.h"
#include "sidecar/sidecar_writer.h"

namespace kestrix {
namespace {

// How long a save waits for another save of the same folder to end.
constexpr std::chrono::milliseconds kSaveLockBound{3000};
// The permission bits of a sidecar that had none before.
constexpr unsigned kNewSidecarMode = 0644;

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

bool WriteCompletely(platform::File& file, unsigned permissions, const KtrxSidecarCache* cache,
                     std::uint32_t timecodeBase, std::uint32_t timecodeRate, std::uint8_t dropFrame) {
  try {
    // The creation mask may have taken bits away; the file gets exactly the
    // old one's, before it holds anything.
    file.SetPermissions(permissions);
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

bool KtrxSidecar::Save() {
  if (!cache_) return false;
  // Nothing was read or edited yet: the cache is empty only because the file
  // was never looked at, and writing it would wipe the file. Read it first.
  if (state_ == SidecarState::Untried && !hasValues_) Load();
  // A sidecar that exists but could not be read is never replaced: the host
  // was told of the failure, and the file may hold a person's edits with one
  // slip in them. It is saved over again once it reads (or is removed).
  if (state_ != SidecarState::Parsed && state_ != SidecarState::NoFile && platform::Exists(path_)) return false;

  std::optional<platform::FolderLock> lock;
  try {
    lock = platform::FolderLock::Take(platform::DirectoryOf(path_), kSaveLockBound);
  } catch (const std::exception&) {
  }
  if (!lock) {
    ReportError(path_, 0, kSidecarFileLockFailure);
    return false;
  }
  return SaveHoldingTheLock();
}

bool KtrxSidecar::SaveHoldingTheLock() {
  const std::string newPath = NewPath();
  const std::string recoverPath = RecoverPath();
  const std::string folder = platform::DirectoryOf(path_);

  // What the name holds now, whoever saved last.
  platform::NameContent old;
  try {
    old = platform::LookAt(path_);
  } catch (const std::exception&) {
    return false;
  }
  if (old.kind == platform::NameContent::Other) return false;

  // No other save runs: what is at these names is left over.
  RemoveLeftover(newPath);
  if (!RemoveLeftover(recoverPath)) return false;

  const unsigned permissions = old.kind == platform::NameContent::RegularFile ? old.permissions : kNewSidecarMode;
  platform::File file;
  try {
    file = platform::File::CreateExclusive(newPath, permissions);
  } catch (const std::exception&) {
    ReportError(newPath, 0, kSidecarFileCreationFailure);
    return false;
  }
  if (!WriteCompletely(file, permissions, cache_.get(), timecodeBase_, timecodeRate_, dropFrame_)) {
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
