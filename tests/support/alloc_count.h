// Heap allocations made by this process so far. A program that links alloc_count.cpp has every
// global operator new replaced by a counting one, so that the benchmark and the no-allocation test
// can tell what a tick allocated.
#pragma once

#include <cstdint>

std::uint64_t AllocationsSoFar();
