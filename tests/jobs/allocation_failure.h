#pragma once
// Running out of memory on one thread: while failing is on, every plain
// operator new of the calling thread throws std::bad_alloc. This test binary
// replaces the plain global operator new for it; other threads allocate as
// usual.
#include <cstdint>

namespace kestrix::test {

void FailAllocationsOnThisThread(bool fail);
// Allocations refused on the calling thread so far.
uint64_t AllocationsRefusedOnThisThread();

}  // namespace kestrix::test
