#pragma once
// A broken promise of the library: says what differed and aborts, so that
// libFuzzer reports the input that showed it.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace kestrix::fuzz {

[[noreturn]] __attribute__((format(printf, 1, 2))) inline void Violation(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("violation: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

}  // namespace kestrix::fuzz
