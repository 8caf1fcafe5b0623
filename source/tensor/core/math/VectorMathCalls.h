/* The C library's vector exp, log, sin, cos and tan (four doubles with AVX2 and FMA, eight with
 * AVX-512 F and DQ) and the conversions around them, for the library's vector math and for the
 * build-time check of it (VectorMathCheck.cpp). Only for builds that link the C library's
 * vector math. */
#ifndef PLOVIK_VECTORMATHCALLS_H
#define PLOVIK_VECTORMATHCALLS_H

#include <immintrin.h>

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

} // namespace vek

#endif
