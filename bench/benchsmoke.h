#pragma once

// A smoke run (OV_BENCH_SMOKE=1, what CTest's "bench" label runs) only checks that a
// benchmark builds, starts and finishes: every benchmark runs one iteration.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace OV {
namespace Bench {

inline bool smoke()
{
    const char *value = std::getenv("OV_BENCH_SMOKE");
    return value && std::strcmp(value, "0") != 0 && *value;
}

// For ->Apply(): a fixed iteration count, or a minimum time in milliseconds.
template<int N>
void iterations(benchmark::internal::Benchmark *b)
{
    b->Iterations(smoke() ? 1 : N);
}

template<int Ms>
void minTime(benchmark::internal::Benchmark *b)
{
    if (smoke())
        b->Iterations(1);
    else
        b->MinTime(Ms / 1000.0);
}

} // namespace Bench
} // namespace OV
