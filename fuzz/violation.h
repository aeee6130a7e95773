#pragma once
// A broken promise of the library: each one an input shows is printed as a
// line "violation: ..." that says what differed, and the run aborts once the
// input's checks are all done, so that libFuzzer reports the input and every
// check it breaks shows.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace kestrix::fuzz {

inline int& ViolationsOfThisInput() {
  static int count = 0;
  return count;
}

__attribute__((format(printf, 1, 2))) inline void Violation(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("violation: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  ++ViolationsOfThisInput();
}

// Called at the end of each input.
inline void AbortOnViolations() {
  if (ViolationsOfThisInput() == 0) return;
  std::fprintf(stderr, "%d violation(s) in this input\n", ViolationsOfThisInput());
  std::abort();
}

}  // namespace kestrix::fuzz
