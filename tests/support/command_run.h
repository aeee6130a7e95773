#pragma once
// Running a shell command from a test: its exit status and what it printed.
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace kestrix::test {

// `text` as one word of a shell command.
inline std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Its exit status (-1 when it did not exit, or could not be started) and
// what it printed (both streams).
struct CommandRun {
  int status = -1;
  std::string output;
};
inline CommandRun RunCommand(const std::string& command) {
  CommandRun run;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.output.append(chunk, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace kestrix::test
