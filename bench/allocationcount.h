#pragma once

// Counts the heap allocations made on threads that mark themselves (`t_inFilter`) while
// `g_counting` is set: a benchmark shows that a frame path allocates nothing once its sizes
// settle. It replaces malloc and operator new, so one file per benchmark program includes it.

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local bool t_inFilter = false;
std::atomic<bool> g_counting{false};
std::atomic<unsigned long long> g_filterAllocations{0};

void noteAllocation()
{
    if (t_inFilter && g_counting.load(std::memory_order_relaxed))
        g_filterAllocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" void *__libc_malloc(size_t);
extern "C" void *malloc(size_t n)
{
    noteAllocation();
    return __libc_malloc(n);
}

void *operator new(size_t n)
{
    noteAllocation();
    if (void *p = __libc_malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
