#include "platform/counted_object.h"

#include <atomic>

namespace kestrix {
namespace {

std::atomic<long> g_objects{0};

}  // namespace

CountedObject::CountedObject() noexcept { g_objects.fetch_add(1, std::memory_order_relaxed); }

CountedObject::CountedObject(const CountedObject&) noexcept : CountedObject() {}

// Whoever reads the count as 0 sees every write of the destruction.
CountedObject::~CountedObject() { g_objects.fetch_sub(1, std::memory_order_release); }

bool CountedObjectsAlive() noexcept { return g_objects.load(std::memory_order_acquire) != 0; }

}  // namespace kestrix
