#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "PlovikTensor.h"

/* Gather of embedding rows and its accumulating spread, sort and top-k of the rows of a
 * matrix, against plain copies of the same bytes where there is one. */

namespace {

using vek::XTensor;

/* a (rows, cols) float tensor holding a repeating pattern with many equal values */
XTensor* Table(int rows, int cols)
{
    XTensor* t = vek::NewTensor2D(rows, cols);
    float* p = static_cast<float*>(t->data);
    for (int i = 0; i < t->unitNum; i++)
        p[i] = (float)((i * 7919) % 1000) * 0.01F;
    return t;
}

/* n row ids of a table of the given rows, scattered and repeating */
XTensor* Ids(int n, int rows)
{
    XTensor* t = vek::NewTensor1D(n, vek::X_INT);
    int* p = static_cast<int*>(t->data);
    for (int i = 0; i < n; i++)
        p[i] = (int)(((int64_t)i * 104729) % rows);
    return t;
}

/* arguments: rows of the table, row length, ids */
void BM_GatherRows(benchmark::State& state)
{
    XTensor* s = Table((int)state.range(0), (int)state.range(1));
    XTensor* index = Ids((int)state.range(2), (int)state.range(0));
    XTensor* t = vek::NewTensor2D((int)state.range(2), (int)state.range(1));
    for (auto _ : state) {
        vek::_Gather(s, t, index);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)t->unitNum * 4);
    vek::DelTensor(s);
    vek::DelTensor(index);
    vek::DelTensor(t);
}

/* the same bytes as one copy: the bandwidth that bounds the gather */
void BM_CopyRows(benchmark::State& state)
{
    const size_t n = (size_t)state.range(2) * state.range(1);
    std::vector<float> s(n, 1.0F), t(n);
    for (auto _ : state) {
        std::memcpy(t.data(), s.data(), n * sizeof(float));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)n * 4);
}

void BM_SpreadForGather(benchmark::State& state)
{
    XTensor* s = Table((int)state.range(0), (int)state.range(1));
    XTensor* index = Ids((int)state.range(2), (int)state.range(0));
    XTensor* c = Table((int)state.range(2), (int)state.range(1));
    for (auto _ : state) {
        vek::_SpreadForGather(s, c, index);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)c->unitNum * 4);
    vek::DelTensor(s);
    vek::DelTensor(index);
    vek::DelTensor(c);
}

/* arguments: rows, row length, dimension */
void BM_Sort(benchmark::State& state)
{
    XTensor* a = Table((int)state.range(0), (int)state.range(1));
    XTensor* b = vek::NewTensor(a);
    int dims[2] = {(int)state.range(0), (int)state.range(1)};
    XTensor* index = vek::NewTensor(2, dims, vek::X_INT);
    for (auto _ : state) {
        vek::_Sort(a, b, index, (int)state.range(2));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)a->unitNum);
    vek::DelTensor(a);
    vek::DelTensor(b);
    vek::DelTensor(index);
}

/* arguments: rows, row length, k; along the rows */
void BM_TopK(benchmark::State& state)
{
    XTensor* a = Table((int)state.range(0), (int)state.range(1));
    int dims[2] = {(int)state.range(0), (int)state.range(2)};
    XTensor* b = vek::NewTensor(2, dims);
    XTensor* index = vek::NewTensor(2, dims, vek::X_INT);
    for (auto _ : state) {
        vek::_TopK(a, b, index, 1, (int)state.range(2));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)a->unitNum);
    vek::DelTensor(a);
    vek::DelTensor(b);
    vek::DelTensor(index);
}

} // namespace

BENCHMARK(BM_GatherRows)->Args({10000, 512, 4096})->Args({30000, 64, 65536});
BENCHMARK(BM_CopyRows)->Args({10000, 512, 4096})->Args({30000, 64, 65536});
BENCHMARK(BM_SpreadForGather)->Args({10000, 512, 4096})->Args({30000, 64, 65536});
BENCHMARK(BM_Sort)->Args({1000, 1000, 1})->Args({1000, 1000, 0});
BENCHMARK(BM_TopK)->Args({1000, 10000, 1})->Args({1000, 10000, 8})->Args({1000, 10000, 64});

BENCHMARK_MAIN();
