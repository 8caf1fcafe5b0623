#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tensor/core/shape/Merge.h"
#include "tensor/core/shape/Split.h"
#include "tensor/core/shape/Transpose.h"
#include "tensor/core/shape/Unsqueeze.h"

/* The shape operations on 64 x 512 x 512 floats (64 MiB) against memcpy of the same
 * bytes: the transposition of the last two dimensions, unsqueeze along the last
 * dimension, and merges and splits along middle dimensions with blocks of several
 * sizes. Every benchmark counts the bytes it writes; the memcpy benchmark copies that
 * many bytes too, so the bytes per second compare directly. */

namespace {

const int64_t FLOATS = 64 * 512 * 512;

using vek::XTensor;

/* a heap float tensor of the sizes, every element written (so every page is there) */
XTensor* Filled(std::vector<int> sizes)
{
    XTensor* t = vek::NewTensor((int)sizes.size(), sizes.data());
    float* p = static_cast<float*>(t->data);
    for (int i = 0; i < t->unitNum; i++)
        p[i] = (float)(i % 1000);
    return t;
}

void Count(benchmark::State& state, const XTensor* written)
{
    state.SetBytesProcessed(state.iterations() * (int64_t)written->unitNum * written->unitSize);
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<float> a((size_t)FLOATS, 1.0F), b((size_t)FLOATS, 0.0F);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(float));
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * FLOATS * (int64_t)sizeof(float));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

/* (64, 512, 512) with dimensions 1 and 2 exchanged */
void BM_TransposeLastTwo(benchmark::State& state)
{
    XTensor* a = Filled({64, 512, 512});
    XTensor* b = Filled({64, 512, 512});
    for (auto _ : state) {
        vek::_Transpose(a, b, 1, 2);
        benchmark::DoNotOptimize(b->data);
    }
    Count(state, b);
    delete a;
    delete b;
}
BENCHMARK(BM_TransposeLastTwo)->Unit(benchmark::kMillisecond);

/* a new last dimension of size dSize (argument) over 64 x 512 x (512 / dSize) floats */
void BM_UnsqueezeLast(benchmark::State& state)
{
    const int dSize = (int)state.range(0);
    XTensor* a = Filled({64, 512, 512 / dSize});
    XTensor* b = Filled({64, 512, 512 / dSize, dSize});
    for (auto _ : state) {
        vek::_Unsqueeze(a, b, 3, dSize);
        benchmark::DoNotOptimize(b->data);
    }
    Count(state, b);
    delete a;
    delete b;
}
BENCHMARK(BM_UnsqueezeLast)->Arg(2)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

/* Merges of dimension 1 into dimension 3 of a 4-D tensor of 64 Mi floats: the middle
   dimension 2 moves in front. Argument: the last size (the block of the move: 512
   floats = 2 KiB, 64 = 256 bytes, 8 = 32 bytes). */
void BM_MergeMiddle(benchmark::State& state)
{
    const int last = (int)state.range(0);
    const int middle = 512 * 512 / 16 / last;
    XTensor* s = Filled({64, 16, middle, last});
    XTensor* t = Filled({64, middle, 16 * last});
    for (auto _ : state) {
        vek::_Merge(s, t, 3, 1);
        benchmark::DoNotOptimize(t->data);
    }
    Count(state, t);
    delete s;
    delete t;
}
BENCHMARK(BM_MergeMiddle)->Arg(512)->Arg(64)->Arg(8)->Unit(benchmark::kMillisecond);

/* (64, 512, 512) split along the middle dimension 1 into the argument's number of
   pieces (blocks of 512 * 512 / pieces floats) */
void BM_SplitMiddle(benchmark::State& state)
{
    const int pieces = (int)state.range(0);
    XTensor* s = Filled({64, 512, 512});
    XTensor* t = Filled({pieces, 64, 512 / pieces, 512});
    for (auto _ : state) {
        vek::_Split(s, t, 1, pieces);
        benchmark::DoNotOptimize(t->data);
    }
    Count(state, t);
    delete s;
    delete t;
}
BENCHMARK(BM_SplitMiddle)->Arg(8)->Arg(512)->Unit(benchmark::kMillisecond);

/* (64, 512, 512) split along the last dimension into the argument's number of pieces
   (blocks of 512 / pieces floats) */
void BM_SplitLast(benchmark::State& state)
{
    const int pieces = (int)state.range(0);
    XTensor* s = Filled({64, 512, 512});
    XTensor* t = Filled({pieces, 64, 512, 512 / pieces});
    for (auto _ : state) {
        vek::_Split(s, t, 2, pieces);
        benchmark::DoNotOptimize(t->data);
    }
    Count(state, t);
    delete s;
    delete t;
}
BENCHMARK(BM_SplitLast)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

/* the list merge of 64 pieces of (64, 8, 512) along dimension 1 (row copies) */
void BM_ListMergeMiddle(benchmark::State& state)
{
    std::vector<XTensor*> pieces;
    vek::XList list;
    for (int k = 0; k < 64; k++) {
        pieces.push_back(Filled({64, 8, 512}));
        list.Add(pieces.back());
    }
    XTensor* big = Filled({64, 8 * 64, 512});
    for (auto _ : state) {
        vek::_Merge(&list, big, 1);
        benchmark::DoNotOptimize(big->data);
    }
    Count(state, big);
    for (XTensor* p : pieces)
        delete p;
    delete big;
}
BENCHMARK(BM_ListMergeMiddle)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
