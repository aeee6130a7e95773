/*
 * Gives a test a fresh folder under the system's temporary directory that disappears with its
 * owner, and runs the clip writer through a command line, turning its exit status into a gtest
 * assertion that carries the writer's output when it fails.
 */
#pragma once
// What the host-side tests share: temporary folders, the clip writer, and a
// process's output.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/command_run.h"

namespace kestrix::host::test {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrix-host-tools-XXXXXX").string();
    // mkdtemp replaces the six X's in place and creates the folder, so `pattern` holds the real
    // name only after this call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal through `ignored` rather than as a
    // filesystem_error, which must not leave a destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

using kestrix::test::CommandRun;
using kestrix::test::Quoted;
using kestrix::test::RunCommand;

// Writes a clip of the writer's `kind` at `path`.
inline ::testing::AssertionResult WriteClip(const std::string& kind, const std::string& path) {
  const CommandRun run = RunCommand(Quoted(KX_TEST_CLIPS) + " " + kind + " " + Quoted(path));
  if (run.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "kestrix-test-clips " << kind << ": " << run.output;
}

}  // namespace kestrix::host::test
