#include "ElementWiseKernel.h"

#include <immintrin.h>

namespace vek {

namespace {

#define VEK_AVX2 __attribute__((target("avx2")))

/* out[i] = op(x[i], y[i]) over num floats, 32 at a time, then 8, then one by one (the operator has a
   vector and a scalar form). Every vector is loaded before the store at its own index, so out may be x
   or y exactly. The operator is a copy of its own, which no store can reach. */
template <typename Op>
VEK_AVX2 inline void Binary(const float* x, const float* y, float* out, int64_t num, Op op)
{
    int64_t i = 0;
    for (; i + 32 <= num; i += 32) {
        const __m256 r0 = op.Vec(_mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i));
        const __m256 r1 = op.Vec(_mm256_loadu_ps(x + i + 8), _mm256_loadu_ps(y + i + 8));
        const __m256 r2 = op.Vec(_mm256_loadu_ps(x + i + 16), _mm256_loadu_ps(y + i + 16));
        const __m256 r3 = op.Vec(_mm256_loadu_ps(x + i + 24), _mm256_loadu_ps(y + i + 24));
        _mm256_storeu_ps(out + i, r0);
        _mm256_storeu_ps(out + i + 8, r1);
        _mm256_storeu_ps(out + i + 16, r2);
        _mm256_storeu_ps(out + i + 24, r3);
    }
    for (; i + 8 <= num; i += 8)
        _mm256_storeu_ps(out + i, op.Vec(_mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i)));
    for (; i < num; i++)
        out[i] = op.One(x[i], y[i]);
}

/* x + y * beta */
struct AddScaled {
    float beta;
    VEK_AVX2 __m256 Vec(__m256 x, __m256 y) const
    {
        return _mm256_add_ps(x, _mm256_mul_ps(y, _mm256_set1_ps(beta)));
    }
    float One(float x, float y) const { return x + y * beta; }
};

/* x - y * beta */
struct SubScaled {
    float beta;
    VEK_AVX2 __m256 Vec(__m256 x, __m256 y) const
    {
        return _mm256_sub_ps(x, _mm256_mul_ps(y, _mm256_set1_ps(beta)));
    }
    float One(float x, float y) const { return x - y * beta; }
};

/* x / y */
struct Quotient {
    VEK_AVX2 __m256 Vec(__m256 x, __m256 y) const { return _mm256_div_ps(x, y); }
    float One(float x, float y) const { return x / y; }
};

/* x * y */
struct Times {
    VEK_AVX2 __m256 Vec(__m256 x, __m256 y) const { return _mm256_mul_ps(x, y); }
    float One(float x, float y) const { return x * y; }
};

VEK_AVX2 void SumAVX2(const float* a, const float* b, float* c, int64_t num, float beta)
{
    Binary(a, b, c, num, AddScaled{beta});
}

/* out[i] = op(x[i], y[i]) when alpha is 0 (out's earlier contents are not read), else
   op(x[i], y[i]) + alpha * out[i], out then a third operand read at the index it is written */
template <typename Op>
VEK_AVX2 inline void BinaryPlusScaled(const float* x, const float* y, float* out, int64_t num, float alpha,
                                      Op op)
{
    if (alpha == 0) {
        Binary(x, y, out, num, op);
        return;
    }
    const __m256 va = _mm256_set1_ps(alpha);
    int64_t i = 0;
    for (; i + 8 <= num; i += 8) {
        const __m256 p = op.Vec(_mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i));
        _mm256_storeu_ps(out + i, _mm256_add_ps(p, _mm256_mul_ps(va, _mm256_loadu_ps(out + i))));
    }
    for (; i < num; i++)
        out[i] = op.One(x[i], y[i]) + alpha * out[i];
}

VEK_AVX2 void MultiplyAVX2(const float* a, const float* b, float* c, int64_t num, float alpha)
{
    BinaryPlusScaled(a, b, c, num, alpha, Times());
}

VEK_AVX2 void SubAVX2(const float* a, const float* b, float* c, int64_t num, float beta)
{
    Binary(a, b, c, num, SubScaled{beta});
}

VEK_AVX2 void DivAVX2(const float* a, const float* b, float* c, int64_t num, float alpha)
{
    BinaryPlusScaled(a, b, c, num, alpha, Quotient());
}

VEK_AVX2 void ScaleAndShiftAVX2(const float* a, float* b, int64_t num, float scale, float shift)
{
    const __m256 vs = _mm256_set1_ps(scale);
    const __m256 vt = _mm256_set1_ps(shift);
    int64_t i = 0;
    for (; i + 32 <= num; i += 32) {
        const __m256 r0 = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(a + i), vs), vt);
        const __m256 r1 = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(a + i + 8), vs), vt);
        const __m256 r2 = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(a + i + 16), vs), vt);
        const __m256 r3 = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(a + i + 24), vs), vt);
        _mm256_storeu_ps(b + i, r0);
        _mm256_storeu_ps(b + i + 8, r1);
        _mm256_storeu_ps(b + i + 16, r2);
        _mm256_storeu_ps(b + i + 24, r3);
    }
    for (; i + 8 <= num; i += 8)
        _mm256_storeu_ps(b + i, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(a + i), vs), vt));
    for (; i < num; i++)
        b[i] = a[i] * scale + shift;
}

} // namespace

/* The AVX2 path is chosen by a plain test of the processor rather than by an ifunc resolver, which
   would run before the sanitizer runtimes are set up. */
bool ElementWiseHasAVX2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

void SumLoopReference(const float* a, const float* b, float* c, int64_t num, float beta)
{
    for (int64_t i = 0; i < num; i++)
        c[i] = a[i] + b[i] * beta;
}

void MultiplyLoopReference(const float* a, const float* b, float* c, int64_t num, float alpha)
{
    if (alpha == 0) {
        for (int64_t i = 0; i < num; i++)
            c[i] = a[i] * b[i];
    }
    else {
        for (int64_t i = 0; i < num; i++)
            c[i] = a[i] * b[i] + alpha * c[i];
    }
}

void SubLoopReference(const float* a, const float* b, float* c, int64_t num, float beta)
{
    for (int64_t i = 0; i < num; i++)
        c[i] = a[i] - b[i] * beta;
}

void DivLoopReference(const float* a, const float* b, float* c, int64_t num, float alpha)
{
    if (alpha == 0) {
        for (int64_t i = 0; i < num; i++)
            c[i] = a[i] / b[i];
    }
    else {
        for (int64_t i = 0; i < num; i++)
            c[i] = a[i] / b[i] + alpha * c[i];
    }
}

void ScaleAndShiftLoopReference(const float* a, float* b, int64_t num, float scale, float shift)
{
    for (int64_t i = 0; i < num; i++)
        b[i] = a[i] * scale + shift;
}

namespace {

/* the AVX2 loop where the processor has it, the plain one otherwise */
template <class... Args>
inline void Pick(void (*fast)(Args...), void (*plain)(Args...), Args... args)
{
    (ElementWiseHasAVX2() ? fast : plain)(args...);
}

} // namespace

void SumLoop(const float* a, const float* b, float* c, int64_t num, float beta)
{
    Pick(SumAVX2, SumLoopReference, a, b, c, num, beta);
}

void MultiplyLoop(const float* a, const float* b, float* c, int64_t num, float alpha)
{
    Pick(MultiplyAVX2, MultiplyLoopReference, a, b, c, num, alpha);
}

void SubLoop(const float* a, const float* b, float* c, int64_t num, float beta)
{
    Pick(SubAVX2, SubLoopReference, a, b, c, num, beta);
}

void DivLoop(const float* a, const float* b, float* c, int64_t num, float alpha)
{
    Pick(DivAVX2, DivLoopReference, a, b, c, num, alpha);
}

void ScaleAndShiftLoop(const float* a, float* b, int64_t num, float scale, float shift)
{
    Pick(ScaleAndShiftAVX2, ScaleAndShiftLoopReference, a, b, num, scale, shift);
}

} // namespace vek
