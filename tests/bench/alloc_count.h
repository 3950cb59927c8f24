// Heap allocations made by this process so far. The benchmark binary replaces the global
// operator new (alloc_count.cpp) so that a tick's allocations can be reported as a counter.
#pragma once

#include <cstdint>

std::uint64_t AllocationsSoFar();
