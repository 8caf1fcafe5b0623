#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "tensor/XTensor.h"

/* Dump and Read of a 10-million-float tensor through a temporary file: the size of a
 * large model parameter. The rates are of the text (bytes of the dump per second).
 * The values are uniform in (-1, 1), as initial weights are. The printf and scanf
 * loops show what the same text costs through the C library's conversions. */

namespace {

constexpr int floatNum = 10 * 1000 * 1000;

vek::XTensor* NewWeights()
{
    vek::XTensor* t = vek::NewTensor1D(floatNum);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> uniform(-1.0F, 1.0F);
    float* p = static_cast<float*>(t->data);
    for (int i = 0; i < floatNum; i++)
        p[i] = uniform(rng);
    return t;
}

/* a temporary file holding the dump of t */
FILE* DumpedFile(const vek::XTensor& t, long* bytes)
{
    FILE* file = std::tmpfile();
    t.Dump(file, "param:");
    *bytes = std::ftell(file);
    return file;
}

} // namespace

static void BM_Dump(benchmark::State& state)
{
    vek::XTensor* t = NewWeights();
    FILE* file = std::tmpfile();
    long bytes = 0;
    for (auto _ : state) {
        std::rewind(file);
        t->Dump(file, "param:");
        std::fflush(file);
        bytes = std::ftell(file);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
    std::fclose(file);
    vek::DelTensor(t);
}
BENCHMARK(BM_Dump)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_Read(benchmark::State& state)
{
    vek::XTensor* t = NewWeights();
    long bytes = 0;
    FILE* file = DumpedFile(*t, &bytes);
    for (auto _ : state) {
        std::rewind(file);
        t->Read(file, "param:");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
    std::fclose(file);
    vek::DelTensor(t);
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_PrintfLoop(benchmark::State& state)
{
    vek::XTensor* t = NewWeights();
    FILE* file = std::tmpfile();
    const float* p = static_cast<const float*>(t->data);
    long bytes = 0;
    for (auto _ : state) {
        std::rewind(file);
        for (int i = 0; i < floatNum; i++) {
            if (i > 0)
                std::fputc(' ', file);
            std::fprintf(file, "%e", p[i]);
        }
        std::fputc('\n', file);
        std::fflush(file);
        bytes = std::ftell(file);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
    std::fclose(file);
    vek::DelTensor(t);
}
BENCHMARK(BM_PrintfLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_ScanfLoop(benchmark::State& state)
{
    vek::XTensor* t = NewWeights();
    long bytes = 0;
    FILE* file = DumpedFile(*t, &bytes);
    float* p = static_cast<float*>(t->data);
    char line[256];
    for (auto _ : state) {
        std::rewind(file);
        benchmark::DoNotOptimize(std::fgets(line, sizeof(line), file));
        for (int i = 0; i < floatNum; i++)
            benchmark::DoNotOptimize(std::fscanf(file, "%e", p + i));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * bytes);
    std::fclose(file);
    vek::DelTensor(t);
}
BENCHMARK(BM_ScanfLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
