#pragma once
// A folder held open by descriptor: names looked up in it stay in the folder
// it was when it was opened, whatever later happens to its path or to the
// process's working folder. Copies share the one descriptor, which closes
// with the last of them: a clip and its sidecar hold its folder once.
// Failures throw std::system_error carrying errno.
#include <memory>
#include <string>

#include "platform/file.h"
#include "platform/owned_descriptor.h"

namespace kestrix::platform {

class Folder {
 public:
  Folder() = default;

  // Opens the folder at `path`, a relative one against the working folder now.
  // It needs only the right to search the folder.
  static Folder Open(const std::string& path);
  // Opens the folder that `path` is in (DirectoryOf), in which it is NameOf(path).
  static Folder OpenContaining(const std::string& path);

  bool IsOpen() const { return fd_ != nullptr; }
  int Descriptor() const { return fd_ ? fd_->Get() : -1; }

  // Whether the folder has an entry of that name (a link at it counts).
  bool Has(const std::string& name) const;
  // What the name holds, looked at through a symbolic link: nothing when no
  // file has or can have the name (NamesNoFile); any other failure throws.
  NameContent LookAt(const std::string& name) const;
  // File::OpenRead and File::CreateExclusive of a name in the folder.
  File OpenRead(const std::string& name) const;
  File CreateExclusive(const std::string& name, unsigned mode) const;
  // A second name for the file `from` (a hard link); fails when `to` exists.
  void Link(const std::string& from, const std::string& to) const;
  // Renames, atomically replacing what `to` names.
  void Rename(const std::string& from, const std::string& to) const;
  // Removes the name (never a folder); ENOENT is an error too.
  void Remove(const std::string& name) const;
  // Flushes the folder's entries (creations, renames) to the device.
  void Sync() const;

 private:
  std::shared_ptr<const OwnedDescriptor> fd_;  // null: not open
};

// The last part of a path: its name in DirectoryOf(path); empty when the path
// ends with '/'.
std::string NameOf(const std::string& path);

}  // namespace kestrix::platform
