#pragma once
// A new file at one name of an open folder that one holder at a time has,
// across the threads and processes that take it this way: the taker makes the
// file, locks it (flock), and keeps it only while the name still holds that
// very file. A holder that renames or removes the file thereby hands the name
// on: a taker waiting for its lock finds it no longer at the name and makes a
// new one. A holder that dies lets go with its descriptor, of which no
// process forked since its open has a copy (the same holds for a file found
// at the name and locked, and for the folder's lock); the next taker finds
// the file it left unlocked and removes it. Nobody but the taker ever writes
// the file: one that finds it opens it to test its lock, for reading and
// writing where it may (NFS and SMB clients lock exclusively only what is
// open for writing), and for reading only otherwise.
//
// Only takers of this name wait for each other: nothing else is locked, so no
// other program's lock on the folder or on other files delays a taker.
#include <chrono>
#include <optional>
#include <string>

#include "platform/file.h"

namespace kestrix::platform {

class Folder;

class LockedFile {
 public:
  LockedFile(LockedFile&&) noexcept = default;
  LockedFile& operator=(LockedFile&&) noexcept = default;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // Makes the file `name` in `folder`, for reading and writing, with `mode`
  // less the creation mask: whoever may wait for the name needs to open it
  // for reading, and for writing too where the file system locks only what
  // is open for writing. While another holder has the name, tries again every
  // fraction of a millisecond for at most `bound`: empty when it was had by
  // another all that time, or something kept taking the name. Whatever else is at the name loses it, unopened:
  // a regular file nobody holds (a file with a second name keeps that one),
  // a symbolic link, a pipe, a socket, a device, and a regular file whose
  // lock this process cannot test (one it may not open, or may only read
  // where locks need writing) that stays there for the whole bound. A folder at
  // the name throws FileError::NotRegularFile. Throws std::system_error when
  // the file cannot be made or locked, or what is at the name cannot be
  // removed. Closing the contents lets the name go.
  static std::optional<LockedFile> Take(const Folder& folder, const std::string& name, unsigned mode,
                                        std::chrono::milliseconds bound);

  File& Contents() { return file_; }
  // Whether the name in `folder` still holds this very file: a program that
  // takes no turn may have put another there. Throws when it cannot be seen.
  bool HoldsItsName(const Folder& folder) const;

 private:
  LockedFile(File file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}
  File file_;
  std::string name_;
};

}  // namespace kestrix::platform
