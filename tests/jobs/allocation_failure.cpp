#include "jobs/allocation_failure.h"

#include <dlfcn.h>

#include <new>

namespace kestrix::test {
namespace {

thread_local bool t_failing = false;
thread_local uint64_t t_refused = 0;

using OperatorNew = void* (*)(std::size_t);

// The operator new this binary would have had (a sanitizer's or the standard
// library's): it allocates, and the matching delete frees what it gave.
OperatorNew NextOperatorNew() {
  static const auto next = reinterpret_cast<OperatorNew>(dlsym(RTLD_NEXT, "_Znwm"));
  return next;
}

}  // namespace

void FailAllocationsOnThisThread(bool fail) { t_failing = fail; }

uint64_t AllocationsRefusedOnThisThread() { return t_refused; }

}  // namespace kestrix::test

// Only the plain form is replaced; every other form and every delete stay as
// they were.
void* operator new(std::size_t size) {
  if (kestrix::test::t_failing) {
    ++kestrix::test::t_refused;
    throw std::bad_alloc();
  }
  const kestrix::test::OperatorNew next = kestrix::test::NextOperatorNew();
  if (next == nullptr) throw std::bad_alloc();
  return next(size);
}
