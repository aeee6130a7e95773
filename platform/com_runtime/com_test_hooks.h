#pragma once
// Test seam of the COM run time: the nth allocation from now (1-based) of a
// string or array fails; 0 disarms. Counting is process-wide.
#include <cstdint>

extern "C" {
void KestrixComFailAllocation(std::uint32_t nth);
// Allocations made since the seam was last armed.
std::uint32_t KestrixComAllocationCount();
}
