/* Raw-array kernels of the reductions along one dimension.
 *
 * The input is seen through the block model: blockNum outer blocks, each holding
 * strideNum positions along the reduced dimension, each position holding stride
 * contiguous floats (the product of the sizes after the dimension). Output element
 * (b, k), at b * stride + k, reduces the terms
 *     input[b * strideNum * stride + r * stride + k]   for r = 0 .. strideNum - 1.
 *
 * Every output is one float accumulator fed in increasing r, so the results are the
 * same bytes as the plain loop whatever path computes them: the fast paths only
 * interleave independent outputs (several lines at once for small strides, a run of
 * contiguous outputs per position for the others).
 */
#ifndef PLOVIK_REDUCEKERNELS_H
#define PLOVIK_REDUCEKERNELS_H

#include <cstdint>

namespace vek {

/* Output (b, k) = the sum over r of f(x - s), x the terms above and s = shift[b * stride + k]
   (shift may be NULL: no shift). A line whose shift is NULL or exactly 0 uses the unshifted
   formulas. The power is compared exactly with 1, 2 and 0.5, in that order:
     power 1:   sum x, shifted (sum x) - strideNum * s;   with isExp: sum exp(x - s)
     power 2:   sum (x - s)^2;                            with isExp: sum exp((x - s)^2)
     power 0.5: sum sqrtf(x - s);                         with isExp: sum exp(sqrt(x - s))
     other:     sum pow(x - s, power);                    with isExp: sum exp(pow(x - s, power))
   The difference and the square are single precision, the square root without isExp too;
   exp, pow and the square root under exp are double precision, each term rounded to float
   before it is added. */
void ReduceSumKernel(const float* input, float* output, const float* shift, int64_t blockNum,
                     int64_t strideNum, int64_t stride, float power, bool isExp);

/* Output (b, k) = the largest term, starting from -1e38f and taking a term only when it is
   greater than the current maximum (NaN terms never win). */
void ReduceMaxKernel(const float* input, float* output, int64_t blockNum, int64_t strideNum, int64_t stride);

} // namespace vek

#endif
