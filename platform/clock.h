#pragma once
// The wall clock as movie headers count it: whole seconds since 1904-01-01 UTC.
// Tests pin it so that writer output can be compared byte for byte.
#include <cstdint>
#include <optional>

namespace kestrix::platform {

uint64_t SecondsSince1904();
// Pins the clock to a value, or releases it with std::nullopt.
void SetClockOverride(std::optional<uint64_t> seconds);

}  // namespace kestrix::platform
