/*
 * Registers three callbacks with pthread_atfork and turns its error code into a bool.
 */
#include "platform/fork_handlers.h"

#include <pthread.h>

namespace kestrix::platform {

bool CallAroundFork(void (*prepare)(), void (*parent)(), void (*child)()) noexcept {
  return ::pthread_atfork(prepare, parent, child) == 0;
}

}  // namespace kestrix::platform
