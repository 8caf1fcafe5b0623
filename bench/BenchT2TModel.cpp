/* One encoder layer of the Transformer sample at the working size: 64 lines of 64
 * positions, width 512, 8 heads, feed-forward hidden size 2048, causal mask, no
 * dropout.
 *
 *   EncoderLayer/Forward    self-attention, residual sum and normalisation, the
 *                           feed-forward layer, residual sum and normalisation
 *   EncoderLayer/Backward   the same forward pass and the backward pass from its
 *                           output (gradient of ones) to the layer's parameters
 *
 * "peak_rss_MB" is the peak resident memory of the process during the benchmark
 * (the peak is reset before it starts); "param_MB" the layer's parameters. */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "network/XNet.h"
#include "sample/transformer/T2TEncoder.h"
#include "tensor/core/getandset/SetData.h"
#include "tensor/core/math/ScaleAndShift.h"

using namespace vek;
using namespace transformer;

namespace {

/* a line of /proc/self/status in kB ("VmHWM"), or -1 */
double StatusKB(const char* key)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return -1;
    char line[256];
    double kb = -1;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof(line), f) != nullptr)
        if (std::strncmp(line, key, n) == 0 && line[n] == ':')
            kb = std::atof(line + n + 1);
    std::fclose(f);
    return kb;
}

/* the peak resident memory starts again from the current one */
void ResetPeak()
{
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f != nullptr) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

struct Layer {
    std::vector<std::string> words{"bench", "-d", "512", "-nhead", "8", "-fnnh", "2048"};
    std::vector<char*> argv;
    T2TAttention att;
    T2TFNN fnn;
    T2TLN attNorm;
    T2TLN fnnNorm;
    XTensor x;
    XTensor mask;

    Layer(int batch, int len)
    {
        for (std::string& w : words)
            argv.push_back(&w[0]);
        const int argc = (int)argv.size();
        att.InitModel(argc, argv.data(), true, 0);
        fnn.InitModel(argc, argv.data());
        attNorm.InitModel(argc, argv.data());
        fnnNorm.InitModel(argc, argv.data());
        for (XTensor* p : Params())
            p->SetVarFlag(true);

        InitTensor3D(&x, batch, len, 512);
        x.SetDataRand(-1.0F, 1.0F);
        const int sizes[4] = {8, batch, len, len};
        InitTensor(&mask, 4, sizes);
        _SetDataLowTri(&mask, 1e9F, 0);
        _ScaleAndShiftMe(&mask, 1.0F, -1e9F);
    }

    std::vector<XTensor*> Params()
    {
        return {&fnn.w1,        &fnn.b1,       &fnn.w2,       &fnn.b2,       &att.fusedWeight,
                &att.outWeight, &fnnNorm.gain, &fnnNorm.bias, &attNorm.gain, &attNorm.bias};
    }

    /* the encoder's layer step as the encoder runs it */
    Held Forward()
    {
        Held h(new XTensor(x));
        AddAndNormalise(h, att.Make(*h, *h, *h, mask, false, true), attNorm, 0.0F, false);
        AddAndNormalise(h, fnn.Make(*h, false), fnnNorm, 0.0F, false);
        return h;
    }

    double ParamMB()
    {
        double bytes = 0;
        for (XTensor* p : Params())
            bytes += (double)p->unitNum * p->unitSize;
        return bytes / 1e6;
    }
};

void BM_EncoderLayer(benchmark::State& state, bool backward)
{
    Layer layer(64, 64);
    ResetPeak();
    for (auto _ : state) {
        Held y = layer.Forward();
        if (backward) {
            XNet net;
            net.Backward(*y);
            benchmark::DoNotOptimize(layer.att.fusedWeight.grad->data);
        }
        benchmark::DoNotOptimize(y->data);
    }
    state.counters["peak_rss_MB"] = StatusKB("VmHWM") / 1000.0;
    state.counters["param_MB"] = layer.ParamMB();
}

void BM_Forward(benchmark::State& state)
{
    BM_EncoderLayer(state, false);
}

void BM_Backward(benchmark::State& state)
{
    BM_EncoderLayer(state, true);
}

} // namespace

BENCHMARK(BM_Forward)->Name("EncoderLayer/Forward")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Backward)->Name("EncoderLayer/Backward")->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
