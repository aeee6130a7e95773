#pragma once
// Runs a call in a forked child process, which ends by itself should the
// call hang, and waits for it.
#include <functional>
#include <string>

namespace kestrix::test {

struct ChildRun {
  // False when no child could be forked (`error` says why).
  bool forked = false;
  std::string error;
  // What the call returned, or -1 when the child ended otherwise.
  int code = -1;
};

ChildRun RunInChild(const std::function<int()>& call);

}  // namespace kestrix::test
