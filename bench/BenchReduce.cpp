#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tensor/core/reduce/ReduceKernels.h"

/* The reduction kernels on 50M floats, (50, 1000000), and on (4096, 10000), along each
 * dimension, against the plain loop (output by output, one accumulator each, in increasing
 * position) and against the memory bandwidth of reading (or copying) the same bytes.
 * Arguments: shape (0: 50 x 1000000, 1: 4096 x 10000), dimension. */

namespace {

const int64_t SHAPES[2][2] = {{50, 1000000}, {4096, 10000}};
const int64_t MAX_FLOATS = 50000000;

/* one input shared by every benchmark, values small enough that no sum overflows */
const std::vector<float>& Input()
{
    static std::vector<float> data = [] {
        std::vector<float> v((size_t)MAX_FLOATS);
        for (size_t i = 0; i < v.size(); i++)
            v[i] = (float)(i % 7) * 0.25F;
        return v;
    }();
    return data;
}

struct Reduction {
    int64_t blockNum;
    int64_t strideNum;
    int64_t stride;
    int64_t InputNum() const { return blockNum * strideNum * stride; }
    int64_t OutputNum() const { return blockNum * stride; }
};

Reduction Along(const benchmark::State& state)
{
    const int64_t* s = SHAPES[state.range(0)];
    return state.range(1) == 0 ? Reduction{1, s[0], s[1]} : Reduction{s[0], s[1], 1};
}

void Count(benchmark::State& state, const Reduction& m)
{
    state.SetBytesProcessed(state.iterations() * m.InputNum() * (int64_t)sizeof(float));
}

void PlainSum(const float* in, float* out, const Reduction& m)
{
    for (int64_t b = 0; b < m.blockNum; b++) {
        for (int64_t k = 0; k < m.stride; k++) {
            const float* p = in + b * m.strideNum * m.stride + k;
            float sum = 0.0F;
            for (int64_t r = 0; r < m.strideNum; r++)
                sum += p[r * m.stride];
            out[b * m.stride + k] = sum;
        }
    }
}

void PlainMax(const float* in, float* out, const Reduction& m)
{
    for (int64_t b = 0; b < m.blockNum; b++) {
        for (int64_t k = 0; k < m.stride; k++) {
            const float* p = in + b * m.strideNum * m.stride + k;
            float max = -1e38F;
            for (int64_t r = 0; r < m.strideNum; r++)
                if (p[r * m.stride] > max)
                    max = p[r * m.stride];
            out[b * m.stride + k] = max;
        }
    }
}

/* reads every float once with sixteen independent accumulators: the read bandwidth */
typedef float Vec8 __attribute__((vector_size(32)));

__attribute__((target_clones("avx2", "default"))) float ReadAll(const float* in, int64_t n)
{
    Vec8 acc[2] = {};
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        Vec8 a, b;
        std::memcpy(&a, in + i, sizeof(a));
        std::memcpy(&b, in + i + 8, sizeof(b));
        acc[0] += a;
        acc[1] += b;
    }
    float sum = 0.0F;
    for (int j = 0; j < 8; j++)
        sum += acc[0][j] + acc[1][j];
    for (; i < n; i++)
        sum += in[i];
    return sum;
}

void BM_SumKernel(benchmark::State& state)
{
    const Reduction m = Along(state);
    const float* input = Input().data(); /* made before the timed loop */
    std::vector<float> out((size_t)m.OutputNum());
    for (auto _ : state) {
        vek::ReduceSumKernel(input, out.data(), nullptr, m.blockNum, m.strideNum, m.stride, 1.0F, false);
        benchmark::DoNotOptimize(out.data());
    }
    Count(state, m);
}

void BM_SumPlain(benchmark::State& state)
{
    const Reduction m = Along(state);
    const float* input = Input().data(); /* made before the timed loop */
    std::vector<float> out((size_t)m.OutputNum());
    for (auto _ : state) {
        PlainSum(input, out.data(), m);
        benchmark::DoNotOptimize(out.data());
    }
    Count(state, m);
}

/* the sum of squares around a shift (variance) */
void BM_SumSquaredKernel(benchmark::State& state)
{
    const Reduction m = Along(state);
    const float* input = Input().data(); /* made before the timed loop */
    std::vector<float> out((size_t)m.OutputNum()), shift((size_t)m.OutputNum(), 0.5F);
    for (auto _ : state) {
        vek::ReduceSumKernel(input, out.data(), shift.data(), m.blockNum, m.strideNum, m.stride, 2.0F, false);
        benchmark::DoNotOptimize(out.data());
    }
    Count(state, m);
}

void BM_MaxKernel(benchmark::State& state)
{
    const Reduction m = Along(state);
    const float* input = Input().data(); /* made before the timed loop */
    std::vector<float> out((size_t)m.OutputNum());
    for (auto _ : state) {
        vek::ReduceMaxKernel(input, out.data(), m.blockNum, m.strideNum, m.stride);
        benchmark::DoNotOptimize(out.data());
    }
    Count(state, m);
}

void BM_MaxPlain(benchmark::State& state)
{
    const Reduction m = Along(state);
    const float* input = Input().data(); /* made before the timed loop */
    std::vector<float> out((size_t)m.OutputNum());
    for (auto _ : state) {
        PlainMax(input, out.data(), m);
        benchmark::DoNotOptimize(out.data());
    }
    Count(state, m);
}

void BM_ReadBandwidth(benchmark::State& state)
{
    const Reduction m = Along(state);
    const float* input = Input().data(); /* made before the timed loop */
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadAll(input, m.InputNum()));
    Count(state, m);
}

/* bytes counted once, though a copy reads and writes them */
void BM_Memcpy(benchmark::State& state)
{
    const Reduction m = Along(state);
    const float* input = Input().data(); /* made before the timed loop */
    std::vector<float> copy((size_t)m.InputNum());
    for (auto _ : state) {
        std::memcpy(copy.data(), input, copy.size() * sizeof(float));
        benchmark::DoNotOptimize(copy.data());
    }
    Count(state, m);
}

void Shapes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"shape", "dim"});
    for (int shape = 0; shape < 2; shape++)
        for (int dim = 0; dim < 2; dim++)
            b->Args({shape, dim});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_SumKernel)->Apply(Shapes);
BENCHMARK(BM_SumPlain)->Apply(Shapes);
BENCHMARK(BM_SumSquaredKernel)->Apply(Shapes);
BENCHMARK(BM_MaxKernel)->Apply(Shapes);
BENCHMARK(BM_MaxPlain)->Apply(Shapes);
BENCHMARK(BM_ReadBandwidth)->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
