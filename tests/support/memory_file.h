#pragma once
// A file that lives in memory only, under a path any open takes: checks that
// open thousands of slightly different files rewrite this one in place, and
// so wait for no disk however busy the machine's disk is (an emptied and
// rewritten file on disk is written out at its close).
#include <cstdint>
#include <string>
#include <vector>

namespace kestrix::test {

class MemoryFile {
 public:
  MemoryFile();
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the whole content with `bytes`.
  void Write(const std::vector<uint8_t>& bytes);
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace kestrix::test
