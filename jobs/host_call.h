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

// A reference on a host object taken or let go the same way: one whose
// AddRef or Release throws counts as taken or let go.
template <typename Object>
void AddRefQuietly(Object* object) noexcept {
  if (object) CallHostQuietly([object] { object->AddRef(); });
}

template <typename Object>
void ReleaseQuietly(Object* object) noexcept {
  if (object) CallHostQuietly([object] { object->Release(); });
}

}  // namespace kestrix
