#pragma once
// Runs a call in a child process with user-space probes set at given places
// of given files, as a tracer sets them (through the tracing file system,
// mounted in a mount namespace of the child's own): the kernel writes a
// breakpoint into each process's copy of the probed code page.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrix::test {

struct Uprobe {
  std::string file;
  std::uint64_t offset = 0;  // in the file
};

struct UprobeOutcome {
  // False when the machine refuses the namespace, the tracing file system or
  // a probe (`refusal` says which): the call did not run.
  bool ran = false;
  std::string refusal;
  // What the call returned, or -1 when the child ended otherwise.
  int code = -1;
  // How often each probe was hit while the call ran.
  std::vector<std::uint64_t> hits;
};

UprobeOutcome RunWithUprobes(const std::vector<Uprobe>& probes, const std::function<int()>& call);

}  // namespace kestrix::test
