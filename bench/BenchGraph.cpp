/* Cost of the graph bookkeeping: chains of 1,000 recorded element-wise operations
 * on small tensors, built and destroyed, against the arithmetic alone.
 *
 *   Chain/Assigned   x = x + w, 1,000 times, then x goes: every step hands the old
 *                    x to a substitute; the end deletes the chain of substitutes
 *   Chain/Kept       1,000 results kept side by side, each reading the one before,
 *                    destroyed first to last (each hands over to a substitute)
 *   Edges            recording and clearing the edge alone, on existing tensors
 *   Arithmetic       the same sums as plain loops, no tensors
 *
 * "per_edge" is the time per recorded operation; the bookkeeping of an edge is that
 * of a chain minus the arithmetic. */
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/GraphTestOps.h"
#include "PlovikTensor.h"

using namespace vek;

namespace {

const int kChain = 1000;

void Fill(XTensor& t, int n, float value)
{
    InitTensor1D(&t, n);
    float* p = static_cast<float*>(t.data);
    for (int i = 0; i < n; i++)
        p[i] = value;
}

void PerEdge(benchmark::State& state)
{
    using benchmark::Counter;
    state.counters["per_edge"] = Counter(kChain, Counter::kIsIterationInvariantRate | Counter::kInvert);
}

void BM_ChainAssigned(benchmark::State& state)
{
    const int n = (int)state.range(0);
    XTensor w;
    Fill(w, n, 1.0F);
    for (auto _ : state) {
        XTensor x;
        Fill(x, n, 0.0F);
        for (int i = 0; i < kChain; i++)
            x = graphops::Sum(x, w);
        benchmark::DoNotOptimize(x.data);
    }
    PerEdge(state);
}

void BM_ChainKept(benchmark::State& state)
{
    const int n = (int)state.range(0);
    XTensor w;
    Fill(w, n, 1.0F);
    for (auto _ : state) {
        XTensor x;
        Fill(x, n, 0.0F);
        std::vector<XTensor> chain;
        chain.reserve(kChain);
        chain.emplace_back(graphops::Sum(x, w));
        for (int i = 1; i < kChain; i++)
            chain.emplace_back(graphops::Sum(chain.back(), w));
        benchmark::DoNotOptimize(chain.back().data);
    }
    PerEdge(state);
}

void BM_Edges(benchmark::State& state)
{
    XTensor a;
    XTensor b;
    std::vector<XTensor> heads(kChain);
    for (auto _ : state) {
        for (XTensor& h : heads)
            XLink::Record(&h, M_SUM, {&a, &b}, 1.0F);
        for (int i = kChain - 1; i >= 0; i--)
            XLink::ClearIncoming(&heads[i]);
        benchmark::DoNotOptimize(a.outgo.tails);
    }
    PerEdge(state);
}

void BM_Arithmetic(benchmark::State& state)
{
    const int n = (int)state.range(0);
    std::vector<float> x(n, 0.0F);
    std::vector<float> w(n, 1.0F);
    for (auto _ : state) {
        std::vector<float> y(n, 0.0F);
        for (int i = 0; i < kChain; i++) {
            for (int k = 0; k < n; k++)
                y[k] = x[k] + w[k];
            x.swap(y);
            benchmark::ClobberMemory();
        }
    }
    PerEdge(state);
}

} // namespace

BENCHMARK(BM_ChainAssigned)->Arg(4)->Arg(64);
BENCHMARK(BM_ChainKept)->Arg(4)->Arg(64);
BENCHMARK(BM_Edges);
BENCHMARK(BM_Arithmetic)->Arg(4)->Arg(64);

BENCHMARK_MAIN();
