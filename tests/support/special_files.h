#pragma once
// Names that hold something other than a regular file, for the checks that
// the library neither blocks on nor writes through them, and a bounded run of
// a call that must not block: a call still inside after the bound is freed by
// opening the FIFO from the other side, and the run reports that it blocked.
#include <functional>
#include <string>
#include <vector>

namespace kestrix::test {

enum class SpecialFile { Fifo, Socket, Folder, Device };
const char* SpecialFileName(SpecialFile kind);

// Makes `kind` at `path` (a device is a symbolic link to /dev/null).
void MakeSpecialFile(SpecialFile kind, const std::string& path);
// Whether `path` still holds what MakeSpecialFile put there.
bool HoldsSpecialFile(SpecialFile kind, const std::string& path);

// How long a call that may block on a FIFO is given: one blocked there
// never returns on its own, and one that is not returns well within it on a
// machine many times slower than a quiet one, whatever its disk's flushes take.
constexpr double kBlockedCallBound = 60.0;

// Runs `call` on a thread of its own. True when it returned within
// `seconds`; false when it was still blocked then, after which every FIFO in
// `fifos` is opened from both sides until the call has returned.
bool ReturnsWithin(double seconds, const std::function<void()>& call, const std::vector<std::string>& fifos);
// The same with `release` run once the bound has passed, to free the call.
bool ReturnsWithin(double seconds, const std::function<void()>& call, const std::function<void()>& release);

}  // namespace kestrix::test
