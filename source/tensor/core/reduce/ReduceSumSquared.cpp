/*
 * Sums squared distances from a shift by fixing the power of _ReduceSum at 2 with the exponential
 * off.
 */
#include "ReduceSumSquared.h"

#include "../../XName.h"
#include "ReduceCommon.h"
#include "ReduceSum.h"

namespace vek {

void _ReduceSumSquared(const XTensor* input, XTensor* output, int dim, const XTensor* shift)
{
    // A NULL shift is passed on and gives the plain sum of squares.
    _ReduceSum(input, output, dim, shift, 2.0F, false);
}

XTensor ReduceSumSquared(const XTensor& input, int dim, const XTensor& shift)
{
    int sizes[MAX_TENSOR_DIM_NUM];
    return GraphForm(
        ReducedShape(input, dim, sizes), [&](XTensor* r) { _ReduceSumSquared(&input, r, dim, &shift); },
        R_REDUCESUMSQUARED, {&input, &shift}, dim);
}

} // namespace vek
