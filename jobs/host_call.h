#pragma once
// Calls into the host from an engine thread. A host whose callback throws
// has still been called: the throw is dropped there, so the engine neither
// takes it for a failure of its own (and calls the host again) nor lets it
// end the thread.
#include <utility>

namespace kestrix {

template <typename Call>
void CallHostQuietly(Call&& call) noexcept {
  try {
    std::forward<Call>(call)();
  } catch (...) {
  }
}

}  // namespace kestrix
