#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "tensor/core/math/Unary.h"
#include "tensor/core/math/VectorMath.h"

/* _Exp, _Log, _Sin, _Cos and _Tan over 1M floats in (0, 10) against the plain loop
 * (float)f((double)x) in the same run, the baseline; and _Exp and _Log over the values that a
 * model's padded positions leave (-1e9 and -inf for exp, zeros for log). Before timing, the library's result
 * is compared byte for byte with the plain loop's. The processor and the vector width used are in the context
 * (vector_width_exp and so on; 0 is the scalar loop). */

using namespace vek;

namespace {

constexpr int N = 1 << 20;

/* the inputs: floats in (0, 10); -1e9 and -inf by turns; zeros */
enum Inputs { USUAL = 0, FAR_BELOW, ZEROS };

template <int INPUTS>
struct Problem {
    XTensor* x;
    XTensor* y;
    XTensor* plainY;
    Problem()
    {
        x = NewTensor(1, &N);
        y = NewTensor(1, &N);
        plainY = NewTensor(1, &N);
        float* p = static_cast<float*>(x->data);
        uint32_t s = 12345U;
        for (int i = 0; i < N; i++) {
            s = s * 1664525U + 1013904223U;
            if (INPUTS == USUAL)
                p[i] = ((float)(s >> 8) + 1.0F) / (float)(1U << 24) * 10.0F;
            else if (INPUTS == FAR_BELOW)
                p[i] = i % 2 == 0 ? -1e9F : -INFINITY;
            else
                p[i] = 0.0F;
        }
    }
    ~Problem()
    {
        DelTensor(x);
        DelTensor(y);
        DelTensor(plainY);
    }
};

template <int INPUTS>
Problem<INPUTS>& TheProblem()
{
    static Problem<INPUTS> p;
    return p;
}

template <double (*F)(double)>
void Plain(const XTensor* x, XTensor* y)
{
    const float* a = static_cast<const float*>(x->data);
    float* b = static_cast<float*>(y->data);
    for (int i = 0; i < N; i++)
        b[i] = (float)F((double)a[i]);
}

template <void (*Library)(const XTensor*, XTensor*), double (*F)(double), int INPUTS = USUAL>
void BM_Library(benchmark::State& state)
{
    Problem<INPUTS>& p = TheProblem<INPUTS>();
    Library(p.x, p.y);
    Plain<F>(p.x, p.plainY);
    if (std::memcmp(p.y->data, p.plainY->data, sizeof(float) * N) != 0)
        state.SkipWithError("the library and the plain loop differ");
    for (auto _ : state) {
        Library(p.x, p.y);
        benchmark::DoNotOptimize(p.y->data);
    }
    state.SetItemsProcessed(state.iterations() * N);
}

template <double (*F)(double), int INPUTS = USUAL>
void BM_PlainLoop(benchmark::State& state)
{
    Problem<INPUTS>& p = TheProblem<INPUTS>();
    for (auto _ : state) {
        Plain<F>(p.x, p.plainY);
        benchmark::DoNotOptimize(p.plainY->data);
    }
    state.SetItemsProcessed(state.iterations() * N);
}

} // namespace

int main(int argc, char** argv)
{
    // The order must follow the values of VectorFunction, because f indexes the names and is also
    // cast to the enum.
    const char* names[VM_FUNCTION_NUM] = {"exp", "log", "sin", "cos", "tan"};
    for (int f = 0; f < VM_FUNCTION_NUM; f++)
        benchmark::AddCustomContext(std::string("vector_width_") + names[f],
                                    std::to_string(VectorWidth((VectorFunction)f)));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

BENCHMARK_TEMPLATE(BM_Library, _Exp, ScalarOf<VM_EXP>)->Name("BM_Exp")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PlainLoop, ScalarOf<VM_EXP>)->Name("BM_ExpPlainLoop")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Library, _Log, ScalarOf<VM_LOG>)->Name("BM_Log")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PlainLoop, ScalarOf<VM_LOG>)->Name("BM_LogPlainLoop")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Library, _Exp, ScalarOf<VM_EXP>, FAR_BELOW)
    ->Name("BM_ExpFarBelowZero")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PlainLoop, ScalarOf<VM_EXP>, FAR_BELOW)
    ->Name("BM_ExpFarBelowZeroPlainLoop")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Library, _Log, ScalarOf<VM_LOG>, ZEROS)
    ->Name("BM_LogOfZero")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PlainLoop, ScalarOf<VM_LOG>, ZEROS)
    ->Name("BM_LogOfZeroPlainLoop")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Library, _Sin, ScalarOf<VM_SIN>)->Name("BM_Sin")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PlainLoop, ScalarOf<VM_SIN>)->Name("BM_SinPlainLoop")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Library, _Cos, ScalarOf<VM_COS>)->Name("BM_Cos")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PlainLoop, ScalarOf<VM_COS>)->Name("BM_CosPlainLoop")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Library, _Tan, ScalarOf<VM_TAN>)->Name("BM_Tan")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PlainLoop, ScalarOf<VM_TAN>)->Name("BM_TanPlainLoop")->Unit(benchmark::kMicrosecond);
