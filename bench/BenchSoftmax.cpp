/*
 * Times the library's softmax forms and hand-written reference loops that read the same input. The
 * benchmarks fetch one of two Problem objects, built on first use and kept until the program ends,
 * and pass lambdas over its tensors to a timing helper. TimeLibrary compares the results and then
 * times, TimeWidth wraps it in a temporary vector width limit, and TimePlain times the reference
 * alone. The benchmarks overwrite the same y, so those that check a backward form refill it first.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tensor/core/math/VectorMath.h"
#include "tensor/function/LogSoftmax.h"
#include "tensor/function/Softmax.h"

/* Log-softmax and its backward form with a dense one-hot gold over (512, 10000) (the feed-forward
 * sample's output layer), and softmax over (512, 10000) and (64, 8, 64, 64), each along the last
 * dimension, against a plain loop in the same run
 * that gives the same bytes: per vector the maximum, the sum of the rounded exponents, then
 * each output computed from its own exponent again. Before timing, each library result is
 * compared byte for byte with the plain loop's. The *ScalarPath benchmarks time the library
 * with its vector exp and log turned off: the code before them; BM_LogSoftmaxFourWide with them
 * four doubles wide. */

using namespace vek;

namespace {

// A tensor seen as rowNum contiguous vectors along its last dimension; the product of both fields
// must equal the tensor's element count.
struct Rows {
    int64_t rowNum;
    int64_t rowSize;
};

const Rows LOG_ROWS = {512, 10000};
// The three leading dimensions fold into 64 * 8 * 64 = 32768 rows of 64 floats.
const Rows SOFTMAX_ROWS = {64 * 8 * 64, 64};

/* deterministic values in [-5, 5) */
void Fill(XTensor* t, uint32_t seed)
{
    float* p = static_cast<float*>(t->data);
    uint32_t s = seed;
    for (int i = 0; i < t->unitNum; i++) {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence on every
        // platform.
        s = s * 1664525U + 1013904223U;
        // The upper 24 bits fit a float exactly. For example s >> 8 = 2^23 gives 0.5, then 5, then
        // 0.
        p[i] = (float)(s >> 8) / (float)(1U << 24) * 10.0F - 5.0F;
    }
}

float RowMax(const float* x, int64_t n)
{
    // Also the result when no element is greater: a NaN fails the comparison and is passed over.
    float m = -1e38F;
    for (int64_t k = 0; k < n; k++)
        if (x[k] > m)
            m = x[k];
    return m;
}

// Subtracting the maximum keeps the exponents of a finite row at or below 0, so no term exceeds 1.
// Each term is rounded to float before it is added, in increasing position; another order or a
// double accumulator could change the last bits and fail the byte comparison. The row {1, 3} has m
// = 3 and sums 0.135 + 1 = 1.135.
float RowExpSum(const float* x, int64_t n, float m)
{
    float s = 0.0F;
    for (int64_t k = 0; k < n; k++)
        s += (float)std::exp((double)(x[k] - m));
    return s;
}

void PlainLogSoftmax(const float* x, float* y, const Rows& r)
{
    for (int64_t row = 0; row < r.rowNum; row++) {
        const float* xr = x + row * r.rowSize;
        float* yr = y + row * r.rowSize;
        const float m = RowMax(xr, r.rowSize);
        const float s = RowExpSum(xr, r.rowSize, m);
        for (int64_t k = 0; k < r.rowSize; k++) {
            if (s == 0.0F) {
                yr[k] = 0.0F;
                continue;
            }
            // Here the exponent stays a double through the division and the logarithm, and only
            // the final result is rounded to float. PlainSoftmax rounds it before dividing, so the
            // two expressions are not interchangeable.
            const float e = (float)std::log(std::exp((double)(xr[k] - m)) / (double)s);
            // The floor of -20 also replaces NaN and the infinity from log(0). In the row {0, -30}
            // the sum rounds to 1, the second logarithm is -30 and the output is -20.
            yr[k] = (std::isnan(e) || std::isinf(e)) ? -20.0F : std::max(e, -20.0F);
        }
    }
}

void PlainSoftmax(const float* x, float* y, const Rows& r)
{
    for (int64_t row = 0; row < r.rowNum; row++) {
        const float* xr = x + row * r.rowSize;
        float* yr = y + row * r.rowSize;
        const float m = RowMax(xr, r.rowSize);
        const float s = RowExpSum(xr, r.rowSize, m);
        for (int64_t k = 0; k < r.rowSize; k++) {
            // The cast binds to the exponent alone, so this is a float division by s. A zero sum
            // gives 0 instead of dividing.
            const float p = s == 0.0F ? 0.0F : (float)std::exp((double)(xr[k] - m)) / s;
            yr[k] = p > 1.0F ? 1.0F : (p < 0.0F ? 0.0F : p);
        }
    }
}

// The gradient of the cross-entropy with respect to the softmax input: probability minus gold. y
// must hold log-probabilities, as exp turns them back; a probability of 0.3 under gold 1 gives
// -0.7.
void PlainLogSoftmaxBackward(const float* gold, const float* y, float* dedx, int64_t n)
{
    for (int64_t i = 0; i < n; i++)
        dedx[i] = (float)std::exp((double)y[i]) - gold[i];
}

// Stricter than comparing floats: 0.0 and -0.0 differ here. The length comes from a, so b must
// hold at least as many floats.
bool SameBytes(const XTensor* a, const XTensor* b)
{
    return std::memcmp(a->data, b->data, (size_t)a->unitNum * sizeof(float)) == 0;
}

/* the tensors of one benchmark: x, the library's y, the plain loop's y, gold and dedx */
struct Problem {
    XTensor* x;
    XTensor* y;
    XTensor* plainY;
    XTensor* gold;
    XTensor* dedx;
    XTensor* plainDedx;
    // r must describe the same elements as shape, since it places the ones of gold. Row 1 of
    // LOG_ROWS gets column 7919 and row 2 column 15838 % 10000 = 5838. Only these ones are
    // written; the other elements stay as NewTensor left them.
    explicit Problem(const std::vector<int>& shape, const Rows& r)
    {
        const int order = (int)shape.size();
        x = NewTensor(order, shape.data());
        y = NewTensor(order, shape.data());
        plainY = NewTensor(order, shape.data());
        gold = NewTensor(order, shape.data());
        dedx = NewTensor(order, shape.data());
        plainDedx = NewTensor(order, shape.data());
        Fill(x, 12345);
        for (int64_t row = 0; row < r.rowNum; row++)
            static_cast<float*>(gold->data)[row * r.rowSize + (row * 7919) % r.rowSize] = 1.0F;
    }
    // The struct owns its six tensors through raw pointers, so it is handed out by reference and
    // not copied.
    ~Problem()
    {
        for (XTensor* t : {x, y, plainY, gold, dedx, plainDedx})
            DelTensor(t);
    }
};

// Built at the first call, outside the timed loops, and shared by the log-softmax and the wide
// softmax benchmarks. Its y therefore holds log-probabilities or probabilities, depending on which
// ran last.
Problem& LogProblem()
{
    static Problem p({(int)LOG_ROWS.rowNum, (int)LOG_ROWS.rowSize}, LOG_ROWS);
    return p;
}

Problem& SoftmaxProblem()
{
    static Problem p({64, 8, 64, 64}, SOFTMAX_ROWS);
    return p;
}

void Count(benchmark::State& state, const Rows& r)
{
    // Items are tensor elements, so library and plain runs over the same rows compare directly per
    // second.
    state.SetItemsProcessed(state.iterations() * r.rowNum * r.rowSize);
}

/* the library's form beside the plain loop: both once, checked to give the same bytes, then
 * the library's form timed */
template <typename Library, typename Plain>
void TimeLibrary(benchmark::State& state, Library library, Plain plain, const XTensor* out,
                 const XTensor* plainOut, const Rows& rows)
{
    // This first run of both stays outside the timing. The check is repeated whenever the
    // benchmark function is called, under the width limit then in force.
    library();
    plain();
    // After SkipWithError the loop below runs no iteration, so a mismatch is reported as an error
    // and not as a time.
    if (!SameBytes(out, plainOut))
        state.SkipWithError("the library and the plain loop differ");
    for (auto _ : state) {
        library();
        benchmark::DoNotOptimize(out->data);
    }
    Count(state, rows);
}

/* the library's form with the vector exp and log at most `width` doubles wide (0: the scalar
 * functions only) */
template <typename Library, typename Plain>
void TimeWidth(benchmark::State& state, int width, Library library, Plain plain, const XTensor* out,
               const XTensor* plainOut, const Rows& rows)
{
    const int old = SetVectorWidthLimit(width);
    TimeLibrary(state, library, plain, out, plainOut, rows);
    // Restores the limit for the benchmarks that follow; TimeLibrary returns normally even after a
    // mismatch, so this line is still reached.
    SetVectorWidthLimit(old);
}

/* the library's form with the scalar exp and log only */
template <typename Library, typename Plain>
void TimeScalarPath(benchmark::State& state, Library library, Plain plain, const XTensor* out,
                    const XTensor* plainOut, const Rows& rows)
{
    TimeWidth(state, 0, library, plain, out, plainOut, rows);
}

// The baseline needs no comparison, so the library is not called here.
template <typename Plain>
void TimePlain(benchmark::State& state, Plain plain, const XTensor* plainOut, const Rows& rows)
{
    for (auto _ : state) {
        plain();
        benchmark::DoNotOptimize(plainOut->data);
    }
    Count(state, rows);
}

// Drops the const of the tensor handle, because the plain loops write through the pointer for
// their outputs.
float* F(const XTensor* t)
{
    return static_cast<float*>(t->data);
}

void BM_LogSoftmax(benchmark::State& state)
{
    Problem& p = LogProblem();
    TimeLibrary(
        state, [&] { _LogSoftmax(p.x, p.y, -1); }, [&] { PlainLogSoftmax(F(p.x), F(p.plainY), LOG_ROWS); },
        p.y, p.plainY, LOG_ROWS);
}

void BM_LogSoftmaxScalarPath(benchmark::State& state)
{
    Problem& p = LogProblem();
    TimeScalarPath(
        state, [&] { _LogSoftmax(p.x, p.y, -1); }, [&] { PlainLogSoftmax(F(p.x), F(p.plainY), LOG_ROWS); },
        p.y, p.plainY, LOG_ROWS);
}

/* four doubles at a time (AVX2), where the processor runs eight */
void BM_LogSoftmaxFourWide(benchmark::State& state)
{
    // The width limit is only an upper bound: without this check a processor lacking either
    // function at this width would time something else under this name. Log-softmax needs both,
    // hence the two tests.
    if (!VectorWidthUsable(VM_EXP, 4) || !VectorWidthUsable(VM_LOG, 4)) {
        state.SkipWithError("no vector exp and log four wide here");
        return;
    }
    Problem& p = LogProblem();
    TimeWidth(
        state, 4, [&] { _LogSoftmax(p.x, p.y, -1); }, [&] { PlainLogSoftmax(F(p.x), F(p.plainY), LOG_ROWS); },
        p.y, p.plainY, LOG_ROWS);
}

void BM_LogSoftmaxPlainLoop(benchmark::State& state)
{
    Problem& p = LogProblem();
    TimePlain(
        state, [&] { PlainLogSoftmax(F(p.x), F(p.plainY), LOG_ROWS); }, p.plainY, LOG_ROWS);
}

void BM_LogSoftmaxBackward(benchmark::State& state)
{
    Problem& p = LogProblem();
    // The backward form reads y as log-probabilities, and a softmax benchmark sharing this problem
    // may have left probabilities there. Library and plain loop then read the same y but write to
    // dedx and plainDedx.
    _LogSoftmax(p.x, p.y, -1);
    TimeLibrary(
        state, [&] { _LogSoftmaxBackward(p.gold, p.y, p.x, nullptr, p.dedx, nullptr, -1, CROSSENTROPYLOSS); },
        [&] { PlainLogSoftmaxBackward(F(p.gold), F(p.y), F(p.plainDedx), p.y->unitNum); }, p.dedx,
        p.plainDedx, LOG_ROWS);
}

void BM_LogSoftmaxBackwardScalarPath(benchmark::State& state)
{
    Problem& p = LogProblem();
    _LogSoftmax(p.x, p.y, -1);
    TimeScalarPath(
        state, [&] { _LogSoftmaxBackward(p.gold, p.y, p.x, nullptr, p.dedx, nullptr, -1, CROSSENTROPYLOSS); },
        [&] { PlainLogSoftmaxBackward(F(p.gold), F(p.y), F(p.plainDedx), p.y->unitNum); }, p.dedx,
        p.plainDedx, LOG_ROWS);
}

void BM_LogSoftmaxBackwardPlainLoop(benchmark::State& state)
{
    Problem& p = LogProblem();
    TimePlain(
        state, [&] { PlainLogSoftmaxBackward(F(p.gold), F(p.y), F(p.plainDedx), p.y->unitNum); }, p.plainDedx,
        LOG_ROWS);
}

// Softmax over the rows of 10000, to set beside BM_Softmax with its many short rows of 64.
void BM_SoftmaxWide(benchmark::State& state)
{
    Problem& p = LogProblem();
    TimeLibrary(
        state, [&] { _Softmax(p.x, p.y, -1); }, [&] { PlainSoftmax(F(p.x), F(p.plainY), LOG_ROWS); }, p.y,
        p.plainY, LOG_ROWS);
}

void BM_SoftmaxWideScalarPath(benchmark::State& state)
{
    Problem& p = LogProblem();
    TimeScalarPath(
        state, [&] { _Softmax(p.x, p.y, -1); }, [&] { PlainSoftmax(F(p.x), F(p.plainY), LOG_ROWS); }, p.y,
        p.plainY, LOG_ROWS);
}

void BM_SoftmaxWidePlainLoop(benchmark::State& state)
{
    Problem& p = LogProblem();
    TimePlain(
        state, [&] { PlainSoftmax(F(p.x), F(p.plainY), LOG_ROWS); }, p.plainY, LOG_ROWS);
}

void BM_Softmax(benchmark::State& state)
{
    Problem& p = SoftmaxProblem();
    TimeLibrary(
        state, [&] { _Softmax(p.x, p.y, -1); }, [&] { PlainSoftmax(F(p.x), F(p.plainY), SOFTMAX_ROWS); }, p.y,
        p.plainY, SOFTMAX_ROWS);
}

void BM_SoftmaxScalarPath(benchmark::State& state)
{
    Problem& p = SoftmaxProblem();
    TimeScalarPath(
        state, [&] { _Softmax(p.x, p.y, -1); }, [&] { PlainSoftmax(F(p.x), F(p.plainY), SOFTMAX_ROWS); }, p.y,
        p.plainY, SOFTMAX_ROWS);
}

void BM_SoftmaxPlainLoop(benchmark::State& state)
{
    Problem& p = SoftmaxProblem();
    TimePlain(
        state, [&] { PlainSoftmax(F(p.x), F(p.plainY), SOFTMAX_ROWS); }, p.plainY, SOFTMAX_ROWS);
}

} // namespace

// Benchmarks run in registration order. BM_LogSoftmaxBackwardPlainLoop does not fill y itself, so
// in a full run it reads the log-probabilities left by the backward benchmarks before it.
BENCHMARK(BM_LogSoftmax)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogSoftmaxScalarPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogSoftmaxFourWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogSoftmaxPlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogSoftmaxBackward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogSoftmaxBackwardScalarPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogSoftmaxBackwardPlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftmaxWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftmaxWideScalarPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftmaxWidePlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Softmax)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftmaxScalarPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftmaxPlainLoop)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
