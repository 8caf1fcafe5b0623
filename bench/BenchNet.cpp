/* Cost of the backward network's bookkeeping.
 *
 *   Layers/<n>     forward and backward of a 50-layer chain of shape and element-wise
 *                  operations (transposition, reshape, split into two halves stacked,
 *                  merge of them back, scale-and-shift, and the sum with the layer's
 *                  input) on an (n, 2n) tensor: (32, 64) is the working size,
 *                  (1, 2) leaves little but the graph bookkeeping, traversal and
 *                  gradient making of every node
 *   Traverse/<n>   the traversal alone of the same graph
 *   DeepChain      the traversal of a chain of 100,000 nodes (recorded edges without
 *                  data), which runs without growing the stack
 *
 * "per_node" is the time per node of the graph. */
#include <benchmark/benchmark.h>

#include <vector>

#include "PlovikTensor.h"

using namespace vek;

namespace {

const int kLayers = 50;

/* one layer: six nodes, the result shaped like the input */
XTensor Layer(XTensor& x)
{
    XTensor t = Transpose(x, 0, 1);
    int sizes[2] = {x.dimSize[0], x.dimSize[1]};
    XTensor r = Reshape(t, 2, sizes);
    XTensor s = Split(r, 1, 2);
    XTensor m = Merge(s, 2, 0);
    XTensor a = ScaleAndShift(m, 0.5F, 0.1F);
    return Sum(a, x);
}

/* the nodes of the chain: the input, six per layer */
int NodeCount()
{
    return 1 + 6 * kLayers;
}

void PerNode(benchmark::State& state, int nodes)
{
    using benchmark::Counter;
    state.counters["per_node"] = Counter(nodes, Counter::kIsIterationInvariantRate | Counter::kInvert);
}

void BM_Layers(benchmark::State& state)
{
    const int n = (int)state.range(0);
    XTensor* x = NewTensor2D(n, 2 * n);
    x->SetDataRand(-1.0F, 1.0F);
    x->SetVarFlag(true);
    XNet net;
    for (auto _ : state) {
        XTensor y;
        y = Layer(*x);
        for (int i = 1; i < kLayers; i++)
            y = Layer(y);
        net.Backward(y);
        benchmark::DoNotOptimize(x->grad->data);
    }
    PerNode(state, NodeCount());
    delete x;
}

void BM_Traverse(benchmark::State& state)
{
    const int n = (int)state.range(0);
    XTensor* x = NewTensor2D(n, 2 * n);
    x->SetDataRand(-1.0F, 1.0F);
    XTensor y;
    y = Layer(*x);
    for (int i = 1; i < kLayers; i++)
        y = Layer(y);
    XNet net;
    for (auto _ : state) {
        net.Traverse(y);
        benchmark::DoNotOptimize(net.orderedNodes.count);
    }
    PerNode(state, net.orderedNodes.count);
    delete x;
}

void BM_DeepChain(benchmark::State& state)
{
    const int length = 100000;
    std::vector<XTensor*> chain;
    const int size = -1;
    chain.push_back(NewTensor(1, &size));
    for (int i = 1; i < length; i++) {
        chain.push_back(NewTensor(1, &size));
        XLink::MakeLink(chain[(size_t)i - 1], nullptr, chain.back(), S_RESHAPE);
    }
    XNet net;
    for (auto _ : state) {
        net.Traverse(*chain.back());
        benchmark::DoNotOptimize(net.orderedNodes.count);
    }
    PerNode(state, length);
    for (size_t i = chain.size(); i-- > 0;)
        delete chain[i];
}

} // namespace

BENCHMARK(BM_Layers)->Arg(1)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Traverse)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepChain)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
