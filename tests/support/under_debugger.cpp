#include "support/under_debugger.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "support/command_run.h"
#include "support/temp_directory.h"

namespace kestrix::test {
namespace {

constexpr const char* kHitMark = "kx-breakpoint-hit";

// The debugger found through PATH, or empty.
std::string FindDebugger() {
  const char* path = ::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/gdb";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// The lines that are `mark` alone.
int CountLines(const std::string& text, const std::string& mark) {
  int count = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, end - start, mark) == 0) ++count;
    start = end + 1;
  }
  return count;
}

}  // namespace

DebuggerOutcome RunUnderDebugger(const std::string& function, const std::vector<std::string>& command) {
  DebuggerOutcome outcome;
  const std::string gdb = FindDebugger();
  if (gdb.empty()) {
    outcome.refusal = "no gdb on PATH";
    return outcome;
  }
  TempDirectory dir;
  const std::string script = dir.File("breakpoint.gdb");
  std::ofstream(script) << "set pagination off\nset confirm off\nset breakpoint pending on\n"
                        << "break " << function << "\ncommands\nsilent\nprintf \"" << kHitMark
                        << "\\n\"\ncontinue\nend\nrun\n";
  std::string line = "timeout 120 " + Quoted(gdb) + " -batch -nx -x " + Quoted(script) + " --args";
  for (const std::string& word : command) line += " " + Quoted(word);
  const CommandRun run = RunCommand(line + " </dev/null");
  outcome.output = run.output;
  outcome.ran = true;
  outcome.hits = CountLines(outcome.output, kHitMark);
  return outcome;
}

}  // namespace kestrix::test
