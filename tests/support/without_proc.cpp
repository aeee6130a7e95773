/*
 * Forks a child that covers /proc with an empty tmpfs before running the call, and turns its exit
 * code into an outcome. Each setup step has its own reserved code, so the parent can tell which
 * one was refused.
 */
#include "support/without_proc.h"

#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "support/child_process.h"
#include "support/own_mounts.h"

namespace kestrix::test {
namespace {

// The child's exit codes that say it could not hide /proc.
constexpr int kNoNamespace = 120, kNoPrivateMounts = 121, kProcStays = 122;

int HideProcThenRun(const std::function<int()>& call) {
  if (!OwnMountNamespace()) return kNoNamespace;
  if (!MakeMountsPrivate()) return kNoPrivateMounts;
  if (::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=16k") != 0) return kProcStays;
  // A mount that succeeds is not proof enough: the call runs only once /proc/self can no longer be
  // found.
  if (::access("/proc/self", F_OK) == 0) return kProcStays;
  return call();
}

}  // namespace

WithoutProcOutcome RunWithoutProc(const std::function<int()>& call) {
  WithoutProcOutcome outcome;
  const ChildRun run = RunInChild([&] { return HideProcThenRun(call); });
  if (!run.forked) {
    outcome.refusal = run.error;
    return outcome;
  }
  const int code = run.code;
  // A call must not itself return 120 to 122, as those are read as refusals.
  switch (code) {
    case kNoNamespace: outcome.refusal = "no mount namespace of its own"; return outcome;
    case kNoPrivateMounts: outcome.refusal = "its mounts cannot be made private"; return outcome;
    case kProcStays: outcome.refusal = "/proc cannot be covered"; return outcome;
    default: outcome.ran = true; outcome.code = code; return outcome;
  }
}

}  // namespace kestrix::test
