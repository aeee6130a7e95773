#include "platform/calls_in_progress.h"

#include <atomic>

namespace kestrix {
namespace {

std::atomic<int> g_calls{0};

}  // namespace

// The count is raised before the call takes any lock, and ordered before
// it: a fork whose child finds such a lock held finds the count raised. It
// falls only once the call has let go of its locks.
CallInProgress::CallInProgress() noexcept { g_calls.fetch_add(1, std::memory_order_seq_cst); }

CallInProgress::~CallInProgress() { g_calls.fetch_sub(1, std::memory_order_release); }

bool CallsInProgress(int ownCalls) noexcept { return g_calls.load(std::memory_order_acquire) > ownCalls; }

}  // namespace kestrix
