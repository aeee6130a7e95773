#pragma once
// Runs a call in a child process that sees no /proc, as in a chroot, a
// sandbox or a minimal container: the child gets a mount namespace of its
// own (inside a user namespace of its own where it may not make one alone)
// with an empty tmpfs over /proc.
#include <functional>
#include <string>

namespace kestrix::test {

struct WithoutProcOutcome {
  // False when the machine refuses the namespaces or the mount (`refusal`
  // says which): the call did not run.
  bool ran = false;
  std::string refusal;
  // What the call returned, or -1 when the child ended otherwise.
  int code = -1;
};

WithoutProcOutcome RunWithoutProc(const std::function<int()>& call);

}  // namespace kestrix::test
