#pragma once
// Checks (and the seeds that hold their cases) of rules the library does not
// keep yet. Each is off unless the environment variable KX_FUZZ_PENDING names
// it (names separated by commas, or "all"), so that the targets stay clean on
// the library as it is. Once the library keeps a rule, its name goes into
// kKeptRules and the check is on in every run.
#include <cstdlib>
#include <string>
#include <string_view>

namespace kestrix::fuzz {

namespace pending {

// A failed or aborted trim leaves no file at its output name, also when its
// last close fails, and never removes a file that a host put there meanwhile.
inline constexpr std::string_view kFailedTrimLeavesNoFile = "failed-trim-leaves-no-file";
// A sample shown for more than 4,096 frames trims as one sample, and a trim's
// work follows the samples of its range, not its frames.
inline constexpr std::string_view kTrimLongSpans = "trim-long-spans";

inline constexpr std::string_view kKeptRules[] = {kFailedTrimLeavesNoFile, kTrimLongSpans};

}  // namespace pending

inline bool PendingCheckOn(std::string_view name) {
  for (std::string_view kept : pending::kKeptRules) {
    if (kept == name) return true;
  }
  const char* wanted = std::getenv("KX_FUZZ_PENDING");
  if (wanted == nullptr) return false;
  const std::string list = std::string(",") + wanted + ",";
  return list == ",all," || list.find(std::string(",") + std::string(name) + ",") != std::string::npos;
}

}  // namespace kestrix::fuzz
