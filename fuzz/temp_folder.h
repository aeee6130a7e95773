#pragma once
// The files a target writes go in a folder of the process's own under the
// temporary folder (TMPDIR when set). The folder goes, with whatever is in it,
// when the process exits: libFuzzer calls exit() after -max_total_time or
// -runs, which runs static destructors. A crash leaves it behind.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kestrix::fuzz {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrix-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The path of `name` in the process's folder, which is made on first use.
inline std::string TempPath(const std::string& name) {
  static const TempFolder folder;
  return (folder.Path() / name).string();
}

}  // namespace kestrix::fuzz
