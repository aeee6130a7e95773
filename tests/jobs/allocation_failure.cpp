#include "jobs/allocation_failure.h"

#include <cstdlib>
#include <new>

namespace kestrix::test {
namespace {

thread_local bool t_failing = false;
thread_local uint64_t t_refused = 0;

}  // namespace

void FailAllocationsOnThisThread(bool fail) { t_failing = fail; }

uint64_t AllocationsRefusedOnThisThread() { return t_refused; }

}  // namespace kestrix::test

// The nothrow and array forms of the standard library call these; the
// aligned forms keep their own allocation and are never refused.
void* operator new(std::size_t size) {
  if (kestrix::test::t_failing) {
    ++kestrix::test::t_refused;
    throw std::bad_alloc();
  }
  for (;;) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
