/* The C library's vector exp, log, sin, cos and tan over float arrays, with the bytes of the
 * scalar loops.
 *
 * A vector variant (four doubles with AVX2 and FMA, eight with AVX-512 F and DQ) is used for a
 * function only when the build-time check (VectorMathCheck.cpp) found that, rounded to
 * float, it gives the scalar function's bits for every float input, the processor runs it, and
 * the C library at run time is the one that was checked. Lanes whose vector result is a NaN are
 * recomputed with the scalar function; lanes whose result is known (exp far below zero, log of
 * zero) are settled without the C library's slow path for them (VectorMathCalls.h), and the check
 * runs that form. Otherwise the scalar loop runs. */
#ifndef PLOVIK_VECTORMATH_H
#define PLOVIK_VECTORMATH_H

#include <cmath>
#include <cstdint>

namespace vek {

enum VectorFunction { VM_EXP = 0, VM_LOG, VM_SIN, VM_COS, VM_TAN, VM_FUNCTION_NUM };

/* the scalar function F in double: what a vector variant is checked against and falls back to */
template <int F>
inline double ScalarOf(double x)
{
    if constexpr (F == VM_EXP)
        return std::exp(x);
    else if constexpr (F == VM_LOG)
        return std::log(x);
    else if constexpr (F == VM_SIN)
        return std::sin(x);
    else if constexpr (F == VM_COS)
        return std::cos(x);
    else
        return std::tan(x);
}

/* whether f may run `width` doubles at a time (0: the scalar loop, always; 4; 8) */
bool VectorWidthUsable(VectorFunction f, int width);
/* the width f runs at: the widest usable one not above the limit */
int VectorWidth(VectorFunction f);
/* caps the widths of all functions (0, 4 or 8; tests use it to run every path); returns the
   previous cap. Not meant to change while operations run. */
int SetVectorWidthLimit(int width);

/* out[i] = (float)f((double)in[i]) for i < n; out may be in */
void MapVector(VectorFunction f, const float* in, float* out, int64_t n);
/* out[i] = (float)exp((double)(in[i] - shift)) for i < n, the difference in float; out may be in */
void ExpShifted(const float* in, float shift, float* out, int64_t n);
/* out[i] = (float)exp((double)(in[i] - shift[i])) for i < n; out may be in */
void ExpShiftedBy(const float* in, const float* shift, float* out, int64_t n);

/* The raw vector results in double, for callers that bound their distance to the scalar ones:
   out[i] = vexp((double)(in[i] - shift)) and out[i] = vlog(in[i]), at a width of 4 or 8 that
   the processor runs. The C library documents at most 4 ulp of error for them. The exp takes an
   argument below -705 as -705 (its result, below 2^-1000, as small as the callers tell apart). */
void VectorExpShiftedDoubles(int width, const float* in, float shift, double* out, int64_t n);
void VectorLogDoubles(int width, const double* in, double* out, int64_t n);

/* A test hook: the elements that the callers of the raw kernels computed again by the scalar
   functions because the rounding test could not settle them, counted since the start. */
void CountScalarFallbacks(int64_t n);
int64_t ScalarFallbacks();

} // namespace vek

#endif
