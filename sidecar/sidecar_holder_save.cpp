// Saving a sidecar. The user's edits live in this file, so at every moment —
// whatever step fails and wherever the process dies or the power goes — the
// sidecar's name holds either the complete old content or the complete new
// one.
//
// A save is prepared under the clip's serialisation: the values are copied,
// and the holder goes on serving reads and edits while the copy is written.
// Everything a save touches is in the sidecar's folder, held open since the
// clip was opened, whatever happens to the folder's path meanwhile.
//
// Saves of one sidecar wait for each other, across threads, processes and
// users, and for nothing else: a save's turn is its "<sidecar>.new" file,
// which the save makes with the sidecar's permission bits (so that whoever
// may save the sidecar may open it to wait) and holds locked (LockedFile)
// until the file takes the sidecar's name; a killed saver's lock goes with
// it, and the next save removes what it left. Anything else at ".new" that
// is no live save's file is removed unopened, a folder excepted. A save runs
// these steps, the first four in its turn:
//
//   1. write ".new" completely, with exactly the old sidecar's permission
//      bits (a first sidecar's: 0666 less the creation mask), and flush it
//      to the device, checking each result;
//   2. a ".recover" that is there is what an interrupted save left, or what
//      the save before this one, past its turn, is about to delete: it is
//      deleted, and never taken for content;
//   3. give the old sidecar a second name, "<sidecar>.recover" (a hard link,
//      or, on file systems without links, a copy flushed to the device);
//   4. confirm that ".new" still names this save's own file (a program that
//      takes no turn may have put another there) and rename it over the
//      sidecar, which replaces it atomically; letting go of the lock then
//      hands the turn on;
//   5. flush the folder, so that the rename is on the device;
//   6. delete ".recover".
//
// Steps 5 and 6 of one save may run beside the next save's first steps:
// they touch nothing but ".recover", which only ever names content that the
// sidecar's name still holds. A failure before step 4 deletes what this save
// made (its ".new" only while the name still holds it) and leaves the old
// sidecar untouched. Once step 4 has given the new content the sidecar's
// name, nothing takes the name back: another program may have saved the
// sidecar since, and undoing the rename would lose its file. A failure to
// flush the folder then is not reported (the new content is at the name).
// As the sidecar's name never leaves its content, nothing needs putting right
// when a clip opens: reading a sidecar creates, renames and removes no file.
// A save that cannot have its turn within a few seconds reports it and
// changes nothing, and a name that holds something other than a regular file
// is never saved over.
#include <cerrno>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file.h"
#include "platform/locked_file.h"
#include "sidecar/sidecar_file_ops.h"
#include "sidecar/sidecar_holder.h"
#include "sidecar/sidecar_writer.h"

namespace kestrix {
namespace {

// How long a save waits for another save of the same sidecar to end.
constexpr std::chrono::milliseconds kSaveTurnBound{3000};

// The ".new" is made with the bits of the sidecar it will replace, so that
// whoever may save the sidecar may also open it to wait for the turn.
unsigned TurnMode(const platform::Folder& folder, const std::string& name) noexcept {
  try {
    const platform::NameContent old = folder.LookAt(name);
    if (old.kind == platform::NameContent::RegularFile) return old.permissions;
  } catch (const std::exception&) {
    // Looked at again once the turn is had, and the save stops there.
  }
  return platform::kNewFileMode;  // a first sidecar is made as any new file
}

bool HoldsItsName(const platform::LockedFile& file, const platform::Folder& folder) noexcept {
  try {
    return file.HoldsItsName(folder);
  } catch (const std::exception&) {
    return false;
  }
}

bool RemoveName(const platform::Folder& folder, const std::string& name) noexcept {
  try {
    folder.Remove(name);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Deletes a leftover of an earlier save; false when it is there and stays.
// One gone meanwhile is gone: the save before this one deletes its own
// ".recover" once it has flushed the folder, which may be now.
bool RemoveLeftover(const platform::Folder& folder, const std::string& name) {
  if (!folder.Has(name)) return true;
  try {
    folder.Remove(name);
    return true;
  } catch (const std::system_error& error) {
    return platform::NamesNoFile(error.code());
  }
}

// A complete, flushed copy of `from` under the new name `to`.
bool CopyCompletely(const platform::Folder& folder, const std::string& from, const std::string& to) {
  try {
    const platform::File source = folder.OpenRead(from);
    platform::File copy = folder.CreateExclusive(to, source.PermissionBits());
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
      try {
        copy.Close();
      } catch (const std::exception&) {
      }
      RemoveName(folder, to);
      return false;
    }
  } catch (const std::exception&) {
    return false;
  }
}

// Keeps the old content reachable under `recoverName` while the sidecar's
// name moves to the new content.
bool KeepReachable(const platform::Folder& folder, const std::string& name, const std::string& recoverName) {
  try {
    folder.Link(name, recoverName);
    return true;
  } catch (const std::exception&) {
    return CopyCompletely(folder, name, recoverName);
  }
}

// The file stays open: closing it would end the save's turn.
bool WriteCompletely(platform::File& file, const platform::NameContent& old, const KtrxSidecarCache* cache,
                     std::uint32_t timecodeBase, std::uint32_t timecodeRate, std::uint8_t dropFrame,
                     std::uint64_t frameCount, std::vector<SidecarLeftOutEntry>& leftOut) {
  try {
    // The creation mask may have taken bits away, and another program may
    // have changed the old one's since: it gets exactly them before it holds
    // anything. A first sidecar keeps the bits it was made with.
    if (old.kind == platform::NameContent::RegularFile) file.SetPermissions(old.permissions);
    KtrxSidecarWriter writer;
    writer.SetTimecode(timecodeBase, timecodeRate, dropFrame, frameCount);
    writer.SetCache(cache);
    if (!writer.Write(&file)) return false;
    leftOut = writer.LeftOut();
    file.Sync();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::unique_ptr<KtrxSidecarSave> KtrxSidecar::PrepareSave() {
  if (!cache_) return nullptr;
  // Nothing was read or edited yet: the cache is empty only because the file
  // was never looked at, and writing it would wipe the file. Read it first.
  if (state_ == SidecarState::Untried && !hasValues_) Load();
  // A sidecar that exists but could not be read is never replaced: the host
  // was told of the failure, and the file may hold a person's edits with one
  // slip in them. It is saved over again once it reads (or is removed).
  if (state_ != SidecarState::Parsed && state_ != SidecarState::NoFile) {
    try {
      if (!folder_.IsOpen() || folder_.Has(name_)) return nullptr;
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  std::unique_ptr<KtrxSidecarSave> save(new KtrxSidecarSave);
  save->folder_ = folder_;
  save->name_ = name_;
  save->reportPath_ = path_;
  save->reporter_ = reporter_;
  save->cache_ = cache_->Copy();
  save->timecodeBase_ = timecodeBase_;
  save->timecodeRate_ = timecodeRate_;
  save->dropFrame_ = dropFrame_;
  save->frameCount_ = frameCount_;
  return save;
}

bool KtrxSidecar::Save() {
  const std::unique_ptr<KtrxSidecarSave> save = PrepareSave();
  return save && save->Run();
}

void KtrxSidecarSave::ReportError(const std::string& fileName, const char* text) const {
  if (reporter_) reporter_->ReportError(fileName.c_str(), 0, text);
}

bool KtrxSidecarSave::Run() {
  const std::string newName = name_ + std::string(kSidecarNewSuffix);
  std::optional<platform::LockedFile> newFile;
  try {
    if (!folder_.IsOpen()) throw std::system_error(ENOENT, std::generic_category(), "create");
    newFile = platform::LockedFile::Take(folder_, newName, TurnMode(folder_, name_), kSaveTurnBound);
  } catch (const std::exception&) {
    ReportError(reportPath_ + std::string(kSidecarNewSuffix), kSidecarFileCreationFailure);
    return false;
  }
  if (!newFile) {
    ReportError(reportPath_, kSidecarFileLockFailure);
    return false;
  }
  const bool saved = RunHoldingTheTurn(*newFile, newName);
  // Only this save's own file is taken away; another program's file at the
  // name stays.
  if (!saved && HoldsItsName(*newFile, folder_)) RemoveName(folder_, newName);
  if (saved) ReportLeftOut();
  return saved;
}

// The save is done whatever becomes of its reports: one that cannot be had
// is dropped.
void KtrxSidecarSave::ReportLeftOut() const noexcept {
  if (!reporter_) return;
  for (const SidecarLeftOutEntry& entry : leftOut_) {
    try {
      const std::string text =
          std::string(entry.key) + " frame " + std::to_string(entry.frame) + kSidecarEntryLeftOut;
      reporter_->ReportWarning(reportPath_.c_str(), 0, text.c_str());
    } catch (...) {
    }
  }
}

bool KtrxSidecarSave::RunHoldingTheTurn(platform::LockedFile& newFile, const std::string& newName) {
  const std::string recoverName = name_ + std::string(kSidecarRecoverSuffix);

  // What the name holds now, whoever saved last.
  platform::NameContent old;
  try {
    old = folder_.LookAt(name_);
  } catch (const std::exception&) {
    return false;
  }
  if (old.kind == platform::NameContent::Other) return false;
  const bool hadOld = old.kind == platform::NameContent::RegularFile;
  if (!WriteCompletely(newFile.Contents(), old, cache_.get(), timecodeBase_, timecodeRate_, dropFrame_, frameCount_,
                       leftOut_)) {
    return false;
  }

  // A ".recover" is left over, or the save before this one's, which it
  // deletes after its rename and flush.
  try {
    if (!RemoveLeftover(folder_, recoverName)) return false;
  } catch (const std::exception&) {
    return false;
  }
  if (hadOld && !KeepReachable(folder_, name_, recoverName)) return false;
  bool renamed = false;
  // A program that takes no turn may have put its own file at ".new": that
  // one is never given the sidecar's name.
  if (HoldsItsName(newFile, folder_)) {
    try {
      folder_.Rename(newName, name_);
      renamed = true;
    } catch (const std::exception&) {
    }
  }
  if (!renamed) {
    if (hadOld) RemoveName(folder_, recoverName);
    return false;
  }
  // The name is given: from here on the answer is true. The next save may
  // have its turn now (".new" is free), and nothing that follows can disturb
  // it: a ".recover" only ever names content the sidecar's name still holds.
  // The file's data are on the device: letting go of its lock wakes the
  // saves that wait for it, also while a forked process has a copy of it.
  try {
    newFile.Contents().Close();
  } catch (const std::exception&) {
  }
  try {
    folder_.Sync();
  } catch (const std::exception&) {
  }
  // Deleted after the flush, which then has no freed file to write. One that
  // cannot be deleted is a stale second name; the next save deletes it.
  if (hadOld) RemoveName(folder_, recoverName);
  return true;
}

}  // namespace kestrix
