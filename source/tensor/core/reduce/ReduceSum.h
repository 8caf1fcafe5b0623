/* Sums along a dimension: the sum of f(x - shift) over the positions of dim, with a
 * power applied to each term and an optional exponential (softmax's denominator). */
#ifndef PLOVIK_REDUCESUM_H
#define PLOVIK_REDUCESUM_H

#include "../../XTensor.h"

namespace vek {

/* output (input's sizes without dim) = the sum over dimension dim of f(x - s), s the
 * shift element at the output's position (shift may be NULL). No shift or a shift of
 * exactly 0 uses the unshifted formulas; the power is compared exactly with 1, 2, 0.5:
 *   power 1:   sum x, shifted (sum x) - size * s;   with isExp: sum exp(x - s)
 *   power 2:   sum (x - s)^2;                       with isExp: sum exp((x - s)^2)
 *   power 0.5: sum sqrt(x - s);                     with isExp: sum exp(sqrt(x - s))
 *   other:     sum pow(x - s, power);               with isExp: sum exp(pow(x - s, power))
 * One float accumulator per output, fed in increasing position along dim; exp, pow and
 * the square root under exp in double precision, each term rounded to float. With
 * useBLAS the unshifted plain sum of squares is the square of cblas_snrm2. */
void _ReduceSum(const XTensor* input, XTensor* output, int dim, const XTensor* shift = NULL,
                float power = 1.0F, bool isExp = false);
/* a new temporary sum along dim, recorded as R_REDUCESUM with dim, power and isExp */
XTensor ReduceSum(const XTensor& input, int dim, float power = 1.0F, bool isExp = false);
/* the same with a shift, recorded with the tails input and shift */
XTensor ReduceSum(const XTensor& input, int dim, const XTensor& shift, float power = 1.0F,
                  bool isExp = false);

/* a new int array (freed by the caller with delete[]) of the tensor's order - 1 sizes
 * without dimension dim */
int* getDimSize(const XTensor* tensor, int dim);

} // namespace vek

#endif
