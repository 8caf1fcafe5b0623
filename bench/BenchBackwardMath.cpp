/* The math gradient rules against the forward operations they differentiate.
 *   Block/Forward        the Transformer-block-shaped graph of the tests (MathGradCheck.h) on a batch
 *                        of 64 sequences of 64 positions, model size 512, 8 heads, feed-forward size
 *                        2048, an output layer of 1000 classes;
 *   Block/Backward       its forward graph and the backward pass from the log-softmax root with a
 *                        one-hot gold and the cross-entropy loss, in efficient mode; peakRSS is the
 *                        process's peak resident size in megabytes after the run (the block runs
 *                        first, so it is the block's);
 *   Product/Forward      c = MatrixMul(a, b) of (4096 x 512) by (512 x 10000);
 *   Product/TwoForward   two such forward products, the yardstick of the backward;
 *   Product/Backward     the rule of c: dE/da += G b^T and dE/db += a^T G, straight into the gradients;
 *   Quotient/Rule        the rule of c = a / b (4096 x 512, the layer normalisation's division), its
 *                        steps in one loop;
 *   Quotient/Composed    the same gradients by the five operations the rule is made of, the baseline.
 * Rates are GFLOP/s (2*M*N*K per product). */
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <random>
#include <vector>

#include "MathGradCheck.h"

#include "PlovikTensor.h"
#include "network/XBackwardMath.h"
#include "network/XNet.h"
#include "network/XNoder.h"

using namespace vek;

namespace {

XTensor* Random(std::vector<int> shape, unsigned seed)
{
    XTensor* t = NewTensor((int)shape.size(), shape.data());
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-1.0F, 1.0F);
    float* p = static_cast<float*>(t->data);
    for (int i = 0; i < t->unitNum; i++)
        p[i] = value(rng);
    return t;
}

const mathgrad::BlockShape kBlock = {64, 64, 512, 8, 2048, 1000, 1000};

double PeakResidentMegabytes()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void BlockForward(benchmark::State& state)
{
    mathgrad::Block block(kBlock);
    for (auto _ : state) {
        XTensor y = block.Forward();
        benchmark::DoNotOptimize(y.data);
    }
}
BENCHMARK(BlockForward)->Name("Block/Forward")->Unit(benchmark::kMillisecond)->Iterations(3);

void BlockBackward(benchmark::State& state)
{
    if (!HasGradRule(F_RECTIFY) || !HasGradRule(F_SOFTMAX)) {
        state.SkipWithError("the rectifier's or softmax's gradient rule is not there yet");
        return;
    }
    mathgrad::Block block(kBlock);
    const int goldDims[3] = {kBlock.batch, kBlock.length, kBlock.vocab};
    XTensor* gold = NewTensor(3, goldDims);
    gold->SetZeroAll();
    for (int i = 0; i < kBlock.batch * kBlock.length; i++)
        static_cast<float*>(gold->data)[i * kBlock.vocab + (i * 7) % kBlock.vocab] = 1.0F;
    XNet net;
    for (auto _ : state) {
        XTensor y = block.Forward();
        net.Backward(y, *gold, CROSSENTROPYLOSS);
    }
    state.counters["peakRSS"] = PeakResidentMegabytes();
    DelTensor(gold);
}
BENCHMARK(BlockBackward)->Name("Block/Backward")->Unit(benchmark::kMillisecond)->Iterations(3);

const int kRows = 4096, kInner = 512, kCols = 10000;
const double kProductFlops = 2.0 * kRows * kInner * kCols;

void Rate(benchmark::State& state, double flopsPerIteration)
{
    state.counters["GFLOP/s"] =
        benchmark::Counter(flopsPerIteration * state.iterations() / 1e9, benchmark::Counter::kIsRate);
}

void ProductForward(benchmark::State& state)
{
    XTensor* a = Random({kRows, kInner}, 1);
    XTensor* b = Random({kInner, kCols}, 2);
    for (auto _ : state) {
        XTensor c = MatrixMul(*a, *b);
        benchmark::DoNotOptimize(c.data);
    }
    Rate(state, kProductFlops);
    DelTensor(a);
    DelTensor(b);
}
BENCHMARK(ProductForward)->Name("Product/Forward")->Unit(benchmark::kMillisecond)->Iterations(3);

void ProductTwoForward(benchmark::State& state)
{
    XTensor* a = Random({kRows, kInner}, 1);
    XTensor* b = Random({kInner, kCols}, 2);
    for (auto _ : state) {
        XTensor c1 = MatrixMul(*a, *b);
        XTensor c2 = MatrixMul(*a, *b);
        benchmark::DoNotOptimize(c1.data);
        benchmark::DoNotOptimize(c2.data);
    }
    Rate(state, 2 * kProductFlops);
    DelTensor(a);
    DelTensor(b);
}
BENCHMARK(ProductTwoForward)->Name("Product/TwoForward")->Unit(benchmark::kMillisecond)->Iterations(3);

void ProductBackward(benchmark::State& state)
{
    XTensor* a = Random({kRows, kInner}, 1);
    XTensor* b = Random({kInner, kCols}, 2);
    {
        XTensor c = MatrixMul(*a, *b);
        XNoder::MakeGrad(&c);
        XTensor* g = Random({kRows, kCols}, 3);
        _CopyValues(g, c.grad);
        DelTensor(g);
        XNoder::MakeGrad(a);
        XNoder::MakeGrad(b);
        for (auto _ : state)
            XMathGrad::MakeGrad(&c, false);
    }
    Rate(state, 2 * kProductFlops);
    DelTensor(a);
    DelTensor(b);
}
BENCHMARK(ProductBackward)->Name("Product/Backward")->Unit(benchmark::kMillisecond)->Iterations(3);

const int kQuotientRows = 4096, kQuotientCols = 512;

void QuotientRule(benchmark::State& state)
{
    XTensor* a = Random({kQuotientRows, kQuotientCols}, 21);
    XTensor* b = Random({kQuotientRows, kQuotientCols}, 22);
    {
        XTensor c = Div(*a, *b);
        XNoder::MakeGrad(&c);
        for (auto _ : state) {
            XMathGrad::GradDiv(&c, false);
            benchmark::DoNotOptimize(b->grad->data);
        }
    }
    DelTensor(a);
    DelTensor(b);
}
BENCHMARK(QuotientRule)->Name("Quotient/Rule")->Unit(benchmark::kMillisecond);

void QuotientComposed(benchmark::State& state)
{
    XTensor* a = Random({kQuotientRows, kQuotientCols}, 21);
    XTensor* b = Random({kQuotientRows, kQuotientCols}, 22);
    XTensor* G = Random({kQuotientRows, kQuotientCols}, 23);
    XTensor* dedA = Random({kQuotientRows, kQuotientCols}, 24);
    XTensor* dedB = Random({kQuotientRows, kQuotientCols}, 25);
    for (auto _ : state) {
        XTensor* s = NewTensorBuf(a, a->devID, a->mem);
        _Div(G, b, dedA, 1.0F, 0);
        _Power(b, s, -2.0F);
        _Multiply(a, s, s, 0, 0);
        _ScaleAndShiftMe(s, -1.0F, 0);
        _Multiply(G, s, dedB, 1.0F, 0);
        DelTensorBuf(s);
        benchmark::DoNotOptimize(dedB->data);
    }
    for (XTensor* t : {a, b, G, dedA, dedB})
        DelTensor(t);
}
BENCHMARK(QuotientComposed)->Name("Quotient/Composed")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
