#include "support/with_uprobes.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/child_process.h"
#include "support/own_mounts.h"

namespace kestrix::test {
namespace {

// The child's exit codes that say it could not set the probes.
constexpr int kNoNamespace = 120, kNoTracing = 121, kNoProbe = 122;

bool Append(const std::string& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return written;
}

struct Tracing {
  std::string root;
  std::string group = "kx" + std::to_string(::getpid());

  std::string Event(size_t i) const { return group + "_" + std::to_string(i); }

  // The hits of each event, from the kernel's profile of the probes.
  std::vector<std::uint64_t> Hits(size_t count) const {
    std::vector<std::uint64_t> hits(count, 0);
    std::ifstream profile(root + "/uprobe_profile");
    std::string file, event;
    std::uint64_t hit = 0;
    while (profile >> file >> event >> hit) {
      for (size_t i = 0; i < count; ++i)
        if (event == Event(i)) hits[i] = hit;
    }
    return hits;
  }
};

int ProbeThenRun(const std::vector<Uprobe>& probes, const std::function<int()>& call, int report) {
  if (!OwnMountNamespace(true) || !MakeMountsPrivate()) return kNoNamespace;
  char root[] = "/tmp/kx-tracing-XXXXXX";
  if (::mkdtemp(root) == nullptr) return kNoTracing;
  Tracing tracing{root};
  if (::mount("nodev", root, "tracefs", 0, nullptr) != 0) {
    ::rmdir(root);
    return kNoTracing;
  }
  const std::string events = tracing.root + "/uprobe_events";
  const std::string enable = tracing.root + "/events/" + tracing.group + "/enable";
  size_t set = 0;
  for (; set < probes.size(); ++set) {
    char offset[32];
    std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(probes[set].offset));
    if (!Append(events, "p:" + tracing.group + "/" + tracing.Event(set) + " " + probes[set].file + ":" + offset + "\n"))
      break;
  }
  int code = kNoProbe;
  if (set == probes.size() && Append(enable, "1")) {
    code = call();
    std::ostringstream hits;
    for (std::uint64_t hit : tracing.Hits(probes.size())) hits << hit << ' ';
    const std::string text = hits.str();
    if (::write(report, text.data(), text.size()) < 0) code = kNoProbe;
    Append(enable, "0");
  }
  for (size_t i = 0; i < set; ++i) Append(events, "-:" + tracing.group + "/" + tracing.Event(i) + "\n");
  ::umount(root);
  ::rmdir(root);
  return code;
}

}  // namespace

UprobeOutcome RunWithUprobes(const std::vector<Uprobe>& probes, const std::function<int()>& call) {
  UprobeOutcome outcome;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    outcome.refusal = std::string("pipe: ") + std::strerror(errno);
    return outcome;
  }
  const ChildRun run = RunInChild([&] {
    ::close(report[0]);
    return ProbeThenRun(probes, call, report[1]);
  });
  ::close(report[1]);
  // The child has ended: its few numbers are all in the pipe.
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(report[0]);
  if (!run.forked) {
    outcome.refusal = run.error;
    return outcome;
  }
  const int code = run.code;
  switch (code) {
    case kNoNamespace: outcome.refusal = "no mount namespace of its own as root"; return outcome;
    case kNoTracing: outcome.refusal = "the tracing file system cannot be mounted"; return outcome;
    case kNoProbe: outcome.refusal = "the kernel refuses a user-space probe"; return outcome;
    default: break;
  }
  outcome.ran = true;
  outcome.code = code;
  std::istringstream hits(text);
  for (std::uint64_t hit = 0; hits >> hit;) outcome.hits.push_back(hit);
  return outcome;
}

}  // namespace kestrix::test
