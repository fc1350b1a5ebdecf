// Counts heap allocations, so that a test can show that a hot path allocates
// nothing. Include it in exactly one source of a test executable: it replaces
// the global operator new and delete.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

// (GCC cannot see that these replacements pair malloc with free.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> allocations { 0 };

void* operator new(std::size_t n)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
