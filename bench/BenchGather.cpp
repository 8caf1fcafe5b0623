#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "tensor/core/movement/Gather.h"
#include "tensor/core/movement/Spread.h"
#include "tensor/core/sort/Sort.h"
#include "tensor/core/sort/TopK.h"

/* Gather of embedding rows and its accumulating spread beside their plain loops, against plain copies
 * of the same bytes out of the same table; sort and top-k of the rows of a matrix. */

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

/* arguments: rows of the table, row length, ids. Where the ids number the table's rows they read every
 * row once, scattered; with fewer ids they read that many rows spread over the whole table. */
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

/* the plain loop of the gather: one copy a row, nothing asked for ahead */
void BM_GatherRowsPlain(benchmark::State& state)
{
    XTensor* s = Table((int)state.range(0), (int)state.range(1));
    XTensor* index = Ids((int)state.range(2), (int)state.range(0));
    XTensor* t = vek::NewTensor2D((int)state.range(2), (int)state.range(1));
    const size_t rowBytes = (size_t)state.range(1) * 4;
    for (auto _ : state) {
        vek::GatherRowsReference(static_cast<const char*>(s->data), static_cast<char*>(t->data),
                                 static_cast<const int*>(index->data), index->unitNum, rowBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)t->unitNum * 4);
    vek::DelTensor(s);
    vek::DelTensor(index);
    vek::DelTensor(t);
}

/* The baseline: the gather's bytes as plain copies out of the same table, front to back in whole-table
 * passes, into an output of the gather's size. Where the ids number the table's rows this reads the
 * same bytes as the gather, only in order; with fewer ids it reads a shorter stretch of the table than
 * the gather's rows spread over. */
void BM_CopyRows(benchmark::State& state)
{
    XTensor* s = Table((int)state.range(0), (int)state.range(1));
    XTensor* t = vek::NewTensor2D((int)state.range(2), (int)state.range(1));
    const size_t tableBytes = (size_t)s->unitNum * 4;
    const size_t bytes = (size_t)t->unitNum * 4;
    for (auto _ : state) {
        for (size_t done = 0; done < bytes; done += tableBytes) {
            const size_t part = bytes - done < tableBytes ? bytes - done : tableBytes;
            std::memcpy(static_cast<char*>(t->data) + done, s->data, part);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
    vek::DelTensor(s);
    vek::DelTensor(t);
}

/* the gradient of the gather: each collection row added into the table row its id names */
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

/* the plain loop of the spread: one float addition after another */
void BM_SpreadForGatherPlain(benchmark::State& state)
{
    XTensor* s = Table((int)state.range(0), (int)state.range(1));
    XTensor* index = Ids((int)state.range(2), (int)state.range(0));
    XTensor* c = Table((int)state.range(2), (int)state.range(1));
    const int rowLength = (int)state.range(1);
    float* sp = static_cast<float*>(s->data);
    const float* cp = static_cast<const float*>(c->data);
    const int* ip = static_cast<const int*>(index->data);
    for (auto _ : state) {
        for (int i = 0; i < index->unitNum; i++)
            vek::AddFloatsReference(sp + (size_t)ip[i] * rowLength, cp + (size_t)i * rowLength, rowLength);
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

/* 2 KiB and 256-byte rows reading the whole table; 2 KiB rows of a larger table; the feed-forward
 * sample's batch of 2048 rows of 1 KiB from a 10000-word table; 256-byte rows repeating */
#define GATHER_SHAPES                                                                                        \
    Args({4096, 512, 4096})                                                                                  \
        ->Args({16384, 64, 16384})                                                                           \
        ->Args({10000, 512, 4096})                                                                           \
        ->Args({10000, 256, 2048})                                                                           \
        ->Args({30000, 64, 65536})
BENCHMARK(BM_GatherRows)->GATHER_SHAPES;
BENCHMARK(BM_GatherRowsPlain)->GATHER_SHAPES;
BENCHMARK(BM_CopyRows)->GATHER_SHAPES;
BENCHMARK(BM_SpreadForGather)->GATHER_SHAPES;
BENCHMARK(BM_SpreadForGatherPlain)->GATHER_SHAPES;
BENCHMARK(BM_Sort)->Args({1000, 1000, 1})->Args({1000, 1000, 0});
BENCHMARK(BM_TopK)->Args({1000, 10000, 1})->Args({1000, 10000, 8})->Args({1000, 10000, 64});

BENCHMARK_MAIN();
