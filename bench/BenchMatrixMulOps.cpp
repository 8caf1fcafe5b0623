/* The matrix products on tensors: what the tensor layer adds around the raw-array kernel.
 *   Parallel/N/threads  the dense 2-D product (both as stored) of N x N matrices without a runner and
 *                       with a runner of 2 or 4 worker threads;
 *   Layer               MatrixMul and MulAndShift of a sample layer, (4096 x 512) x (512 x 512);
 *   Blocks              many small products: the batched product of 256 pairs 32 x 64 x 32 and the
 *                       general product of 16 x 16 block pairs of the same sizes;
 *   Heads               the batched product of 64 pairs 32 x 64 x 32 (an attention's per-head products);
 *   Small               the graph form on 4 x 4 matrices (the cost of the result and its edge), beside
 *                       the graph-form sum of the same matrices (SmallSum) as its baseline.
 * Rates are GFLOP/s (2*M*N*K per product), over wall-clock time for the runs with worker threads. */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tensor/XPRunner.h"
#include "tensor/core/arithmetic/MatrixMul.h"
#include "tensor/core/arithmetic/MatrixMul2DParallel.h"
#include "tensor/core/arithmetic/MatrixMulBatched.h"
#include "tensor/core/arithmetic/MulAndShift.h"
#include "tensor/core/arithmetic/Sum.h"

using namespace vek;

namespace {

XTensor* Random(std::vector<int> shape)
{
    XTensor* t = NewTensor((int)shape.size(), shape.data());
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> value(-1.0F, 1.0F);
    float* p = static_cast<float*>(t->data);
    for (int i = 0; i < t->unitNum; i++)
        p[i] = value(rng);
    return t;
}

void Rate(benchmark::State& state, double flopsPerIteration)
{
    state.counters["GFLOP/s"] =
        benchmark::Counter(flopsPerIteration * state.iterations() / 1e9, benchmark::Counter::kIsRate);
}

void Parallel(benchmark::State& state)
{
    const int n = (int)state.range(0);
    const int threads = (int)state.range(1);
    XTensor* a = Random({n, n});
    XTensor* b = Random({n, n});
    XTensor* c = Random({n, n});
    XPRunner runner;
    if (threads > 0)
        runner.Init(threads);
    for (auto _ : state)
        _MatrixMul2DParallel(a, X_NOT_TRANSPOSED, b, X_NOT_TRANSPOSED, c, 1.0F, 0.0F,
                             threads > 0 ? &runner : NULL);
    Rate(state, 2.0 * n * n * n);
    DelTensor(a);
    DelTensor(b);
    DelTensor(c);
}
BENCHMARK(Parallel)
    ->ArgNames({"N", "threads"})
    ->Args({512, 0})
    ->Args({512, 2})
    ->Args({512, 4})
    ->Args({1024, 0})
    ->Args({1024, 4})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void LayerMatrixMul(benchmark::State& state)
{
    XTensor* x = Random({4096, 512});
    XTensor* w = Random({512, 512});
    for (auto _ : state) {
        XTensor y = MatrixMul(*x, *w);
        benchmark::DoNotOptimize(y.data);
    }
    Rate(state, 2.0 * 4096 * 512 * 512);
    DelTensor(x);
    DelTensor(w);
}
BENCHMARK(LayerMatrixMul)->Unit(benchmark::kMillisecond);

void LayerMulAndShift(benchmark::State& state)
{
    XTensor* x = Random({4096, 512});
    XTensor* w = Random({512, 512});
    XTensor* b = Random({512});
    for (auto _ : state) {
        XTensor y = MulAndShift(*x, *w, *b);
        benchmark::DoNotOptimize(y.data);
    }
    Rate(state, 2.0 * 4096 * 512 * 512);
    DelTensor(x);
    DelTensor(w);
    DelTensor(b);
}
BENCHMARK(LayerMulAndShift)->Unit(benchmark::kMillisecond);

void BlocksBatched(benchmark::State& state)
{
    XTensor* a = Random({256, 32, 64});
    XTensor* b = Random({256, 64, 32});
    XTensor* c = Random({256, 32, 32});
    for (auto _ : state)
        _MatrixMulBatched(a, X_NOT_TRANSPOSED, b, X_NOT_TRANSPOSED, c, 1.0F, 0.0F);
    Rate(state, 256 * 2.0 * 32 * 32 * 64);
    DelTensor(a);
    DelTensor(b);
    DelTensor(c);
}
BENCHMARK(BlocksBatched)->Unit(benchmark::kMicrosecond);

void BlocksGeneral(benchmark::State& state)
{
    XTensor* a = Random({16, 32, 64});
    XTensor* b = Random({16, 64, 32});
    XTensor* c = Random({16, 16, 32, 32});
    for (auto _ : state)
        _MatrixMul(a, X_NOT_TRANSPOSED, b, X_NOT_TRANSPOSED, c, 1.0F, 0.0F);
    Rate(state, 256 * 2.0 * 32 * 32 * 64);
    DelTensor(a);
    DelTensor(b);
    DelTensor(c);
}
BENCHMARK(BlocksGeneral)->Unit(benchmark::kMicrosecond);

void Small(benchmark::State& state)
{
    XTensor* a = Random({4, 4});
    XTensor* b = Random({4, 4});
    for (auto _ : state) {
        XTensor y = MatrixMul(*a, *b);
        benchmark::DoNotOptimize(y.data);
    }
    DelTensor(a);
    DelTensor(b);
}
BENCHMARK(Small);

/* the baseline of Small: the graph-form sum of the same two matrices */
void SmallSum(benchmark::State& state)
{
    XTensor* a = Random({4, 4});
    XTensor* b = Random({4, 4});
    for (auto _ : state) {
        XTensor y = Sum(*a, *b);
        benchmark::DoNotOptimize(y.data);
    }
    DelTensor(a);
    DelTensor(b);
}
BENCHMARK(SmallSum);

/* the attention's per-head products: 64 pairs 32 x 64 x 32, batched */
void HeadsBatched(benchmark::State& state)
{
    XTensor* a = Random({64, 32, 64});
    XTensor* b = Random({64, 64, 32});
    XTensor* c = Random({64, 32, 32});
    for (auto _ : state)
        _MatrixMulBatched(a, X_NOT_TRANSPOSED, b, X_NOT_TRANSPOSED, c, 1.0F, 0.0F);
    Rate(state, 64 * 2.0 * 32 * 32 * 64);
    DelTensor(a);
    DelTensor(b);
    DelTensor(c);
}
BENCHMARK(HeadsBatched)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
