/* The element-wise loops of Sum, Sub, Multiply, Div and ScaleAndShift on raw float arrays, with an AVX2 path
 * chosen at run time. Each output is computed by the same IEEE operations, in the same order, as the plain
 * loop beside it (no fused multiply-add), so both give the same bytes for every input, except that where
 * the result is NaN the NaN's payload bits may differ (which operand's NaN an addition passes on follows
 * the order the compiler gives the operands, in the plain loop too). The output may
 * be one of the inputs exactly; otherwise the arrays must not overlap. */
#ifndef PLOVIK_ELEMENTWISEKERNEL_H
#define PLOVIK_ELEMENTWISEKERNEL_H

#include <cstdint>

namespace vek {

/* c[i] = a[i] + b[i] * beta */
void SumLoop(const float* a, const float* b, float* c, int64_t num, float beta);
void SumLoopReference(const float* a, const float* b, float* c, int64_t num, float beta);

/* c[i] = a[i] * b[i] when alpha is 0, else a[i] * b[i] + alpha * c[i] */
void MultiplyLoop(const float* a, const float* b, float* c, int64_t num, float alpha);
void MultiplyLoopReference(const float* a, const float* b, float* c, int64_t num, float alpha);

/* c[i] = a[i] - b[i] * beta */
void SubLoop(const float* a, const float* b, float* c, int64_t num, float beta);
void SubLoopReference(const float* a, const float* b, float* c, int64_t num, float beta);
/* c[i] = a[i] / b[i] when alpha is 0, else a[i] / b[i] + alpha * c[i] */
void DivLoop(const float* a, const float* b, float* c, int64_t num, float alpha);
void DivLoopReference(const float* a, const float* b, float* c, int64_t num, float alpha);
/* b[i] = a[i] * scale + shift */
void ScaleAndShiftLoop(const float* a, float* b, int64_t num, float scale, float shift);
void ScaleAndShiftLoopReference(const float* a, float* b, int64_t num, float scale, float shift);

/* whether the loops above take their AVX2 path on this processor */
bool ElementWiseHasAVX2();

} // namespace vek

#endif
