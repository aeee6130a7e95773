#pragma once
// A new file that gets its name only once it is complete. It is written in
// the folder meant for it without a name (or, on a file system that cannot
// make such a file, under a private name of the library's), and the name is
// given to it last, never replacing what is there by then. Until then no
// name anybody else uses is its own: giving the file up removes nothing but
// its private name, whatever has happened to its name meanwhile.
#include <string>

#include "platform/file.h"
#include "platform/folder.h"

namespace kestrix::platform {

class NewFile {
 public:
  NewFile() = default;
  ~NewFile() { Abandon(); }
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Makes the file in `folder`, to be named `name` there; fails (EEXIST) when
  // that name is taken already, and (EISDIR) for an empty name.
  static NewFile Create(Folder folder, const std::string& name);

  bool IsOpen() const { return file_.IsOpen(); }
  bool IsNamed() const { return named_; }
  // What is written; its size and sync are the file's own.
  File& Contents() { return file_; }

  // Gives the file its name. Fails (EEXIST) when the name was taken
  // meanwhile: what has the name is left alone, and the file keeps none.
  void GiveName();
  // Flushes the folder's entries, as after the name was given.
  void SyncFolder() const { folder_.Sync(); }
  // Closes the file; one never named is abandoned. Throws the close's error.
  void Close();
  // Closes the file, ignoring errors. One never named goes: its private name
  // is removed, and nothing else is. Further calls do nothing.
  void Abandon() noexcept;

 private:
  Folder folder_;
  std::string name_;
  std::string privateName_;  // empty for a file made without a name
  File file_;
  bool named_ = false;
};

}  // namespace kestrix::platform
