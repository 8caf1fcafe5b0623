/* The C library's vector exp, log, sin, cos and tan (four doubles with AVX2 and FMA, eight with
 * AVX-512 F and DQ) and the conversions around them, for the library's vector math and for the
 * build-time check of it (VectorMathCheck.cpp). Only for builds that link the C library's
 * vector math. */
#ifndef PLOVIK_VECTORMATHCALLS_H
#define PLOVIK_VECTORMATHCALLS_H

#include <immintrin.h>

#include <cmath>

#include "VectorMath.h"

#define VEK_AVX2 __attribute__((target("avx2,fma")))
#define VEK_AVX512 __attribute__((target("avx2,fma,avx512f,avx512dq")))

extern "C" {
VEK_AVX2 __m256d _ZGVdN4v_exp(__m256d);
VEK_AVX2 __m256d _ZGVdN4v_log(__m256d);
VEK_AVX2 __m256d _ZGVdN4v_sin(__m256d);
VEK_AVX2 __m256d _ZGVdN4v_cos(__m256d);
VEK_AVX2 __m256d _ZGVdN4v_tan(__m256d);
VEK_AVX512 __m512d _ZGVeN8v_exp(__m512d);
VEK_AVX512 __m512d _ZGVeN8v_log(__m512d);
VEK_AVX512 __m512d _ZGVeN8v_sin(__m512d);
VEK_AVX512 __m512d _ZGVeN8v_cos(__m512d);
VEK_AVX512 __m512d _ZGVeN8v_tan(__m512d);
}

namespace vek {

/* float to double and back, eight lanes (the masked forms: the plain ones start from an
   undefined register, which the compiler warns about) */
VEK_AVX512 inline __m512d Widen8(__m256 x)
{
    return _mm512_maskz_cvtps_pd(0xFF, x);
}

VEK_AVX512 inline __m256 Narrow8(__m512d x)
{
    return _mm512_maskz_cvtpd_ps(0xFF, x);
}

template <int F>
VEK_AVX2 inline __m256d Vector4(__m256d x)
{
    if constexpr (F == VM_EXP)
        return _ZGVdN4v_exp(x);
    else if constexpr (F == VM_LOG)
        return _ZGVdN4v_log(x);
    else if constexpr (F == VM_SIN)
        return _ZGVdN4v_sin(x);
    else if constexpr (F == VM_COS)
        return _ZGVdN4v_cos(x);
    else
        return _ZGVdN4v_tan(x);
}

template <int F>
VEK_AVX512 inline __m512d Vector8(__m512d x)
{
    if constexpr (F == VM_EXP)
        return _ZGVeN8v_exp(x);
    else if constexpr (F == VM_LOG)
        return _ZGVeN8v_log(x);
    else if constexpr (F == VM_SIN)
        return _ZGVeN8v_sin(x);
    else if constexpr (F == VM_COS)
        return _ZGVeN8v_cos(x);
    else
        return _ZGVeN8v_tan(x);
}

/* The largest float whose exp, computed in double and rounded to float, is +0. A double y >= 0
   rounds to the float +0 when y <= 2^-150 (halfway to the least float 2^-149, it rounds to the
   even +0), and exp(x) <= 2^-150 for x <= -150 ln 2 = -103.97207708399179...: this float,
   -103.97208404541015625, lies 7.0e-6 below that (its exp is 2^-150 (1 - 7.0e-6)), the next one
   up, -103.972076416015625, 6.7e-7 above (its exp 2^-150 (1 + 6.7e-7)), both far beyond the
   scalar exp's error. The build-time check confirms the two ends and every float below. */
constexpr float EXP_ZERO_BOUND = -0x1.9fe36ap+6F;

/* The least argument given to the vector exp by the kernels that keep its double results (the
   log-softmax with a stride): below about -708.4 it leaves its fast path for each such lane.
   exp(-705) < 2^-1017, so a raised argument still gives a result below 2^-1000 (within the
   documented 4 ulp), the size below which those callers know the outcome without the exact
   result (a float +0, the log-softmax's floor), as for the argument itself. */
constexpr float EXP_LEAST_RAW_ARGUMENT = -705.0F;

/* The vector function f of four or eight floats as the library runs it, the float result of each
   lane (a NaN lane left for the caller to recompute). The lanes whose result is known are settled
   around the call, so that none takes the C library's slow path for special inputs: exp of any
   float below EXP_ZERO_BOUND (-inf among them) is +0, as the vector exp at the bound gives it;
   log of +0 or -0 is -inf. A block of such lanes alone makes no call. max(bound, x) keeps a NaN x
   (the second operand is taken when either is a NaN). The build-time check runs these forms. */
template <int F>
VEK_AVX2 inline __m128 Settled4(__m128 x)
{
    if constexpr (F == VM_EXP) {
        const __m128 bound = _mm_set1_ps(EXP_ZERO_BOUND);
        if (_mm_movemask_ps(_mm_cmplt_ps(x, bound)) == 0xF)
            return _mm_setzero_ps();
        return _mm256_cvtpd_ps(Vector4<F>(_mm256_cvtps_pd(_mm_max_ps(bound, x))));
    }
    else if constexpr (F == VM_LOG) {
        const __m128 zero = _mm_cmpeq_ps(x, _mm_setzero_ps());
        const __m128 minusInf = _mm_set1_ps(-INFINITY);
        const int zeros = _mm_movemask_ps(zero);
        if (zeros == 0xF)
            return minusInf;
        if (zeros == 0)
            return _mm256_cvtpd_ps(Vector4<F>(_mm256_cvtps_pd(x)));
        const __m128 one = _mm_set1_ps(1.0F);
        return _mm_blendv_ps(_mm256_cvtpd_ps(Vector4<F>(_mm256_cvtps_pd(_mm_blendv_ps(x, one, zero)))),
                             minusInf, zero);
    }
    else {
        return _mm256_cvtpd_ps(Vector4<F>(_mm256_cvtps_pd(x)));
    }
}

template <int F>
VEK_AVX512 inline __m256 Settled8(__m256 x)
{
    if constexpr (F == VM_EXP) {
        const __m256 bound = _mm256_set1_ps(EXP_ZERO_BOUND);
        if (_mm256_movemask_ps(_mm256_cmp_ps(x, bound, _CMP_LT_OQ)) == 0xFF)
            return _mm256_setzero_ps();
        return Narrow8(Vector8<F>(Widen8(_mm256_max_ps(bound, x))));
    }
    else if constexpr (F == VM_LOG) {
        const __m256 zero = _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_EQ_OQ);
        const __m256 minusInf = _mm256_set1_ps(-INFINITY);
        const int zeros = _mm256_movemask_ps(zero);
        if (zeros == 0xFF)
            return minusInf;
        if (zeros == 0)
            return Narrow8(Vector8<F>(Widen8(x)));
        const __m256 one = _mm256_set1_ps(1.0F);
        return _mm256_blendv_ps(Narrow8(Vector8<F>(Widen8(_mm256_blendv_ps(x, one, zero)))), minusInf, zero);
    }
    else {
        return Narrow8(Vector8<F>(Widen8(x)));
    }
}

/* the vector exp in double of four or eight float arguments, raised to EXP_LEAST_RAW_ARGUMENT */
VEK_AVX2 inline __m256d RawExp4(__m128 x)
{
    return _ZGVdN4v_exp(_mm256_cvtps_pd(_mm_max_ps(_mm_set1_ps(EXP_LEAST_RAW_ARGUMENT), x)));
}

VEK_AVX512 inline __m512d RawExp8(__m256 x)
{
    return _ZGVeN8v_exp(Widen8(_mm256_max_ps(_mm256_set1_ps(EXP_LEAST_RAW_ARGUMENT), x)));
}

} // namespace vek

#endif
