#pragma once
// Runs a program under the system's debugger (gdb, in batch mode) with a
// pending breakpoint on a function that a library the program loads later
// defines, as a developer sets one before the library is there.
#include <string>
#include <vector>

namespace kestrix::test {

struct DebuggerOutcome {
  // False when there is no debugger (`refusal` says so): nothing ran.
  bool ran = false;
  std::string refusal;
  // What the program and the debugger printed.
  std::string output;
  // How often the breakpoint was hit.
  int hits = 0;
};

DebuggerOutcome RunUnderDebugger(const std::string& function, const std::vector<std::string>& command);

}  // namespace kestrix::test
