/*
 * Times the library's dimension-wise sum and product on one matrix and one vector, and pairs each
 * with a hand-written loop so that the two times can be read side by side. Every benchmark hands a
 * small lambda to a shared driver, which builds the operands, runs the lambda in the timed loop
 * and reports throughput. The dimension given to the driver sets the vector's length, so it must
 * match the one the lambda works along.
 */
#include <benchmark/benchmark.h>

#include "tensor/core/arithmetic/MultiplyDim.h"
#include "tensor/core/arithmetic/SumDim.h"

/* The dimension-wise sum and product of a (4096, 512) tensor with a vector along dimension 1
 * (512 values, one per column) and along dimension 0 (4096 values, one per row), against
 * plain C loops doing the same arithmetic (compiled with the same flags). */

using vek::XTensor;

namespace {

const int kRows = 4096;
const int kCols = 512;

// A cols of 0 asks for a one-dimensional tensor of rows values. The pattern restarts every 1000
// elements, which keeps the values in a narrow range: first 1 and step 0.001 give 1.0 to 1.999.
// The caller must delete the result.
XTensor* Filled(int rows, int cols, float first, float step)
{
    XTensor* t = cols > 0 ? vek::NewTensor2D(rows, cols) : vek::NewTensor1D(rows);
    float* p = static_cast<float*>(t->data);
    for (int i = 0; i < t->unitNum; i++)
        p[i] = first + step * (float)(i % 1000);
    return t;
}

/* the plain loops: not inlined, pointers that may alias, as a C function would have them */
__attribute__((noinline)) void PlainSumAlongColumns(const float* a, const float* b, float* c, int rows,
                                                    int cols, float beta)
{
    // With the operands below, row 1 and column 3 give c[515] = 1.515 + 0.5 * -1.991 = 0.5195.
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++)
            c[i * cols + j] = a[i * cols + j] + beta * b[j];
}

__attribute__((noinline)) void PlainSumAlongRows(const float* a, const float* b, float* c, int rows, int cols,
                                                 float beta)
{
    for (int i = 0; i < rows; i++) {
        // One term serves the whole row; as a local it need not be read again after a store to c,
        // which may alias b.
        const float v = beta * b[i];
        for (int j = 0; j < cols; j++)
            c[i * cols + j] = a[i * cols + j] + v;
    }
}

__attribute__((noinline)) void PlainMultiplyAlongColumns(const float* a, const float* b, float* c, int rows,
                                                         int cols)
{
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++)
            c[i * cols + j] = a[i * cols + j] * b[j];
}

__attribute__((noinline)) void PlainMultiplyAlongRows(const float* a, const float* b, float* c, int rows,
                                                      int cols)
{
    for (int i = 0; i < rows; i++) {
        const float v = b[i];
        for (int j = 0; j < cols; j++)
            c[i * cols + j] = a[i * cols + j] * v;
    }
}

/* a and c of (4096, 512), b of the size of dimension n */
struct Operands {
    explicit Operands(int n)
        : a(Filled(kRows, kCols, 1.0F, 0.001F)), b(Filled(n == 0 ? kRows : kCols, 0, -2.0F, 0.003F)),
          c(Filled(kRows, kCols, 0.0F, 0.0F))
    {
    }
    // The struct owns its three tensors, so pass it by reference: a copy would delete them a
    // second time.
    ~Operands()
    {
        vek::DelTensor(a);
        vek::DelTensor(b);
        vek::DelTensor(c);
    }
    const float* A() const { return static_cast<const float*>(a->data); }
    const float* B() const { return static_cast<const float*>(b->data); }
    float* C() const { return static_cast<float*>(c->data); }
    XTensor* a;
    XTensor* b;
    XTensor* c;
};

void Bytes(benchmark::State& state)
{
    // Counts the matrix read and the matrix written, 4096 * 512 * 4 * 2 = 16 MiB an iteration; the
    // short vector is left out. The leading 64-bit cast keeps the whole product from overflowing
    // int.
    state.SetBytesProcessed((int64_t)state.iterations() * kRows * kCols * (int64_t)sizeof(float) * 2);
}

template <typename Run>
void Measure(benchmark::State& state, int n, Run run)
{
    // Built before the loop, so allocating and filling are not timed.
    Operands t(n);
    for (auto _ : state) {
        run(t);
        // Makes the compiler treat the stores to c as seen, since nothing here reads the result.
        benchmark::ClobberMemory();
    }
    Bytes(state);
}

} // namespace

static void BM_SumDim1(benchmark::State& state)
{
    Measure(state, 1, [](Operands& t) { vek::_SumDim(t.a, t.b, t.c, 1, 0.5F); });
}
BENCHMARK(BM_SumDim1)->Unit(benchmark::kMicrosecond);

static void BM_PlainSumDim1(benchmark::State& state)
{
    Measure(state, 1, [](Operands& t) { PlainSumAlongColumns(t.A(), t.B(), t.C(), kRows, kCols, 0.5F); });
}
BENCHMARK(BM_PlainSumDim1)->Unit(benchmark::kMicrosecond);

static void BM_SumDim0(benchmark::State& state)
{
    Measure(state, 0, [](Operands& t) { vek::_SumDim(t.a, t.b, t.c, 0, 0.5F); });
}
BENCHMARK(BM_SumDim0)->Unit(benchmark::kMicrosecond);

static void BM_PlainSumDim0(benchmark::State& state)
{
    Measure(state, 0, [](Operands& t) { PlainSumAlongRows(t.A(), t.B(), t.C(), kRows, kCols, 0.5F); });
}
BENCHMARK(BM_PlainSumDim0)->Unit(benchmark::kMicrosecond);

static void BM_MultiplyDim1(benchmark::State& state)
{
    Measure(state, 1, [](Operands& t) { vek::_MultiplyDim(t.a, t.b, t.c, 1, 0); });
}
BENCHMARK(BM_MultiplyDim1)->Unit(benchmark::kMicrosecond);

static void BM_PlainMultiplyDim1(benchmark::State& state)
{
    Measure(state, 1, [](Operands& t) { PlainMultiplyAlongColumns(t.A(), t.B(), t.C(), kRows, kCols); });
}
BENCHMARK(BM_PlainMultiplyDim1)->Unit(benchmark::kMicrosecond);

static void BM_MultiplyDim0(benchmark::State& state)
{
    // Here b holds 4096 values, one factor per row, because the driver also gets dimension 0.
    Measure(state, 0, [](Operands& t) { vek::_MultiplyDim(t.a, t.b, t.c, 0, 0); });
}
BENCHMARK(BM_MultiplyDim0)->Unit(benchmark::kMicrosecond);

static void BM_PlainMultiplyDim0(benchmark::State& state)
{
    Measure(state, 0, [](Operands& t) { PlainMultiplyAlongRows(t.A(), t.B(), t.C(), kRows, kCols); });
}
BENCHMARK(BM_PlainMultiplyDim0)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
