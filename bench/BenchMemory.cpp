/*
 * Times vek::XMemCopy between two host vectors at sizes of 4 KiB and 16 MiB and reports bytes per
 * second, with each copied byte counted once.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "tensor/XUtility.h"

/* Copying through the device-aware primitive against a plain memcpy. */
static void BM_XMemCopy(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<char> a(n, 1), b(n);
    for (auto _ : state) {
        vek::XMemCopy(b.data(), -1, a.data(), -1, n);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_XMemCopy)->Arg(1 << 12)->Arg(1 << 24);

BENCHMARK_MAIN();
