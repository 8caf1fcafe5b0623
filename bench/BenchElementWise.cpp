/*
 * Measures element-wise sum, product and scale-and-shift in three variants: the library kernel, a
 * scalar loop and an AVX2 loop. Each large run takes its element count from the benchmark
 * argument, builds its tensors once, repeats one operation over them and reports bytes per second.
 * A second group runs the operations that return a new tensor on sixteen values, where the work
 * around the arithmetic weighs most, and ends with a bare kernel call to compare with.
 */
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include "tensor/core/arithmetic/Multiply.h"
#include "tensor/core/arithmetic/Sum.h"
#include "tensor/core/math/ScaleAndShift.h"
#include "tensor/core/math/Unary.h"
#include "tensor/core/shape/Reshape.h"

/* Element-wise kernels on 1M floats (in the caches) and 16M floats (in memory) against plain C loops
 * doing the same arithmetic (compiled with the same flags) and against vectorised plain loops giving the
 * same bytes (AVX2, eight floats a step; run only where the processor has AVX2), and the graph forms on
 * 4x4 tensors. */

using vek::XTensor;

namespace {

// 16,777,216 floats, or 64 MiB a tensor, so the three tensors of a run take 192 MiB.
const int kBig = 16 << 20;

XTensor* Filled(int n, float first, float step)
{
    XTensor* t = vek::NewTensor1D(n);
    float* p = static_cast<float*>(t->data);
    for (int i = 0; i < n; i++)
        p[i] = first + step * (float)(i % 1000);
    return t;
}

/* the plain loops: not inlined, pointers that may alias, as a C function would have them */
__attribute__((noinline)) void PlainSum(const float* a, const float* b, float* c, int n, float beta)
{
    for (int i = 0; i < n; i++)
        c[i] = a[i] + b[i] * beta;
}

__attribute__((noinline)) void PlainMultiply(const float* a, const float* b, float* c, int n)
{
    for (int i = 0; i < n; i++)
        c[i] = a[i] * b[i];
}

__attribute__((noinline)) void PlainScaleAndShift(const float* a, float* b, int n, float scale, float shift)
{
    for (int i = 0; i < n; i++)
        b[i] = a[i] * scale + shift;
}

// The target attribute lets this one function use AVX2 whatever the flags of the file, so call it
// only after the processor check. n must be a multiple of 8, as a shorter tail is not written; 1
// << 20 and 16 << 20 both are.
__attribute__((target("avx2"), noinline)) void VectorSum(const float* a, const float* b, float* c, int n,
                                                         float beta)
{
    const __m256 vb = _mm256_set1_ps(beta);
    // The multiply and the add are written as two steps, in the scalar loop's order, rather than
    // as one fused operation, which would round once instead of twice. The unaligned loads and
    // stores ask nothing of the tensors' addresses.
    for (int i = 0; i + 8 <= n; i += 8)
        _mm256_storeu_ps(c + i,
                         _mm256_add_ps(_mm256_loadu_ps(a + i), _mm256_mul_ps(_mm256_loadu_ps(b + i), vb)));
}

__attribute__((target("avx2"), noinline)) void VectorMultiply(const float* a, const float* b, float* c, int n)
{
    for (int i = 0; i + 8 <= n; i += 8)
        _mm256_storeu_ps(c + i, _mm256_mul_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)));
}

// Has the same two conditions as the vector sum: AVX2 present and n a multiple of 8.
__attribute__((target("avx2"), noinline)) void VectorScaleAndShift(const float* a, float* b, int n,
                                                                   float scale, float shift)
{
    const __m256 vs = _mm256_set1_ps(scale);
    const __m256 vt = _mm256_set1_ps(shift);
    for (int i = 0; i + 8 <= n; i += 8)
        _mm256_storeu_ps(b + i, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(a + i), vs), vt));
}

// Returns true when the run has been marked as skipped, and the caller must then return at once.
// Callers ask before they build their tensors, so a skipped run allocates nothing.
bool SkipWithoutAVX2(benchmark::State& state)
{
    if (__builtin_cpu_supports("avx2"))
        return false;
    state.SkipWithError("this processor has no AVX2");
    return true;
}

// Owns the operands of one run. Keep it a local that is not copied, because the destructor deletes
// the tensors.
struct Three {
    explicit Three(int count) : n(count) {}
    // Must stay declared before the tensors: members are initialised in declaration order, and the
    // three initialisers below read n.
    int n;
    XTensor* a = Filled(n, 1.0F, 0.001F);
    XTensor* b = Filled(n, -2.0F, 0.003F);
    XTensor* c = Filled(n, 0.0F, 0.0F);
    ~Three()
    {
        vek::DelTensor(a);
        vek::DelTensor(b);
        vek::DelTensor(c);
    }
    float* A() { return static_cast<float*>(a->data); }
    float* B() { return static_cast<float*>(b->data); }
    float* C() { return static_cast<float*>(c->data); }
};

// arrays is the number of tensors an operation reads or writes: 3 for sum and product, 2 for
// scale-and-shift. A sum of 1 << 20 floats counts 1048576 * 4 * 3 = 12582912 bytes an iteration.
void Bytes(benchmark::State& state, int arrays)
{
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0) * (int64_t)sizeof(float) * arrays);
}

} // namespace

static void BM_Sum(benchmark::State& state)
{
    Three t((int)state.range(0));
    for (auto _ : state) {
        // The factor 0.5 is the same in the scalar and vector runs, so all three do one
        // multiplication and one addition per element.
        vek::_Sum(t.a, t.b, t.c, 0.5F);
        // Nothing reads c, so this barrier keeps the compiler from treating the stores as dead.
        benchmark::ClobberMemory();
    }
    Bytes(state, 3);
}
// Each Arg is a separate run with its own operands, and the function reads it back through
// range(0).
BENCHMARK(BM_Sum)->Arg(1 << 20)->Arg(kBig)->Unit(benchmark::kMicrosecond);

static void BM_PlainSum(benchmark::State& state)
{
    Three t((int)state.range(0));
    for (auto _ : state) {
        PlainSum(t.A(), t.B(), t.C(), t.n, 0.5F);
        benchmark::ClobberMemory();
    }
    Bytes(state, 3);
}
BENCHMARK(BM_PlainSum)->Arg(1 << 20)->Arg(kBig)->Unit(benchmark::kMicrosecond);

static void BM_VectorSum(benchmark::State& state)
{
    if (SkipWithoutAVX2(state))
        return;
    Three t((int)state.range(0));
    for (auto _ : state) {
        VectorSum(t.A(), t.B(), t.C(), t.n, 0.5F);
        benchmark::ClobberMemory();
    }
    Bytes(state, 3);
}
BENCHMARK(BM_VectorSum)->Arg(1 << 20)->Arg(kBig)->Unit(benchmark::kMicrosecond);

static void BM_Multiply(benchmark::State& state)
{
    Three t((int)state.range(0));
    for (auto _ : state) {
        vek::_Multiply(t.a, t.b, t.c, 0, 0);
        benchmark::ClobberMemory();
    }
    Bytes(state, 3);
}
BENCHMARK(BM_Multiply)->Arg(1 << 20)->Arg(kBig)->Unit(benchmark::kMicrosecond);

static void BM_PlainMultiply(benchmark::State& state)
{
    Three t((int)state.range(0));
    for (auto _ : state) {
        PlainMultiply(t.A(), t.B(), t.C(), t.n);
        benchmark::ClobberMemory();
    }
    Bytes(state, 3);
}
BENCHMARK(BM_PlainMultiply)->Arg(1 << 20)->Arg(kBig)->Unit(benchmark::kMicrosecond);

static void BM_VectorMultiply(benchmark::State& state)
{
    if (SkipWithoutAVX2(state))
        return;
    Three t((int)state.range(0));
    for (auto _ : state) {
        VectorMultiply(t.A(), t.B(), t.C(), t.n);
        benchmark::ClobberMemory();
    }
    Bytes(state, 3);
}
BENCHMARK(BM_VectorMultiply)->Arg(1 << 20)->Arg(kBig)->Unit(benchmark::kMicrosecond);

static void BM_ScaleAndShift(benchmark::State& state)
{
    Three t((int)state.range(0));
    for (auto _ : state) {
        // Reads a and writes c; b is built with the others but takes no part, hence the 2 passed
        // to Bytes.
        vek::_ScaleAndShift(t.a, t.c, 2.0F, 0.5F);
        benchmark::ClobberMemory();
    }
    Bytes(state, 2);
}
BENCHMARK(BM_ScaleAndShift)->Arg(1 << 20)->Arg(kBig)->Unit(benchmark::kMicrosecond);

static void BM_PlainScaleAndShift(benchmark::State& state)
{
    Three t((int)state.range(0));
    for (auto _ : state) {
        PlainScaleAndShift(t.A(), t.C(), t.n, 2.0F, 0.5F);
        benchmark::ClobberMemory();
    }
    Bytes(state, 2);
}
BENCHMARK(BM_PlainScaleAndShift)->Arg(1 << 20)->Arg(kBig)->Unit(benchmark::kMicrosecond);

static void BM_VectorScaleAndShift(benchmark::State& state)
{
    if (SkipWithoutAVX2(state))
        return;
    Three t((int)state.range(0));
    for (auto _ : state) {
        VectorScaleAndShift(t.A(), t.C(), t.n, 2.0F, 0.5F);
        benchmark::ClobberMemory();
    }
    Bytes(state, 2);
}
BENCHMARK(BM_VectorScaleAndShift)->Arg(1 << 20)->Arg(kBig)->Unit(benchmark::kMicrosecond);

/* ---- graph forms on small tensors: make, compute, record, return and release ---- */

template <typename Form>
static void GraphFormOnSmallTensors(benchmark::State& state, Form form)
{
    // The inputs are made once and outlive every result, since they are deleted only after the
    // loop.
    XTensor* a = Filled(16, 1.0F, 0.5F);
    XTensor* b = Filled(16, 2.0F, 0.25F);
    // Sixteen values fill the 4x4 shape exactly.
    a->Reshape(4, 4);
    b->Reshape(4, 4);
    for (auto _ : state) {
        // r is local to the loop body, so its destruction falls inside the timed iteration along
        // with its creation.
        XTensor r = form(*a, *b);
        benchmark::DoNotOptimize(r.data);
    }
    vek::DelTensor(a);
    vek::DelTensor(b);
}

static void BM_GraphSum4x4(benchmark::State& state)
{
    GraphFormOnSmallTensors(state, [](const XTensor& a, const XTensor& b) { return vek::Sum(a, b); });
}
BENCHMARK(BM_GraphSum4x4);

static void BM_GraphMultiply4x4(benchmark::State& state)
{
    GraphFormOnSmallTensors(state, [](const XTensor& a, const XTensor& b) { return vek::Multiply(a, b); });
}
BENCHMARK(BM_GraphMultiply4x4);

static void BM_GraphScaleAndShift4x4(benchmark::State& state)
{
    // The lambda takes a second tensor and ignores it, so that one-input forms fit the shared
    // driver.
    GraphFormOnSmallTensors(
        state, [](const XTensor& a, const XTensor&) { return vek::ScaleAndShift(a, 2.0F, 0.5F); });
}
BENCHMARK(BM_GraphScaleAndShift4x4);

static void BM_GraphExp4x4(benchmark::State& state)
{
    GraphFormOnSmallTensors(state, [](const XTensor& a, const XTensor&) { return vek::Exp(a); });
}
BENCHMARK(BM_GraphExp4x4);

/* the kernel alone on the same tensors, for the bookkeeping's share */
static void BM_KernelSum4x4(benchmark::State& state)
{
    XTensor* a = Filled(16, 1.0F, 0.5F);
    XTensor* b = Filled(16, 2.0F, 0.25F);
    // The output is made once outside the loop, so an iteration holds only the kernel call. The
    // time of BM_GraphSum4x4 minus this one approximates the cost of making, recording and
    // releasing a result.
    XTensor* c = Filled(16, 0.0F, 0.0F);
    for (auto _ : state) {
        vek::_Sum(a, b, c, 1.0F);
        benchmark::ClobberMemory();
    }
    vek::DelTensor(a);
    vek::DelTensor(b);
    vek::DelTensor(c);
}
// No unit is set for the small runs, so they report in the library's default, nanoseconds.
BENCHMARK(BM_KernelSum4x4);

BENCHMARK_MAIN();
