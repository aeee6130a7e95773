#pragma once
// Changes the process's working folder for a test and puts the one it had
// back when the test ends.
#include <filesystem>

namespace kestrix::test {

class WorkingFolder {
 public:
  WorkingFolder() : saved_(std::filesystem::current_path()) {}
  ~WorkingFolder() { std::filesystem::current_path(saved_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  void Change(const std::filesystem::path& to) { std::filesystem::current_path(to); }

 private:
  std::filesystem::path saved_;
};

}  // namespace kestrix::test
