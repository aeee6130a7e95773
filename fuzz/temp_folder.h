#pragma once
// The files a target writes go in a folder of the process's own under the
// temporary folder (TMPDIR when set). The folder goes, with whatever is in it,
// when the process exits: libFuzzer calls exit() after -max_total_time or
// -runs, which runs static destructors. A crash leaves it behind.
#include <string>

#include "tests/support/temp_directory.h"

namespace kestrix::fuzz {

// The path of `name` in the process's folder, which is made on first use.
inline std::string TempPath(const std::string& name) {
  static const test::TempDirectory folder;
  return folder.File(name);
}

}  // namespace kestrix::fuzz
