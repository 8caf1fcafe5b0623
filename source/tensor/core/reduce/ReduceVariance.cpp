/*
 * Averages squared distances from a mean that the caller supplies, by summing into output and
 * scaling it in place.
 */
#include "ReduceVariance.h"

#include "../../XName.h"
#include "ReduceCommon.h"
#include "ReduceSum.h"

namespace vek {

void _ReduceVariance(const XTensor* input, XTensor* output, int dim, const XTensor* mean)
{
    _ReduceSum(input, output, dim, mean, 2.0F, false);
    // For the values 1 and 3 around mean 2 the sum is 2, and scaling by 1/2 gives 1.
    ScaleByReciprocal(output, input->dimSize[dim]);
}

XTensor ReduceVariance(const XTensor& input, int dim, const XTensor& mean)
{
    int sizes[MAX_TENSOR_DIM_NUM];
    return GraphForm(
        ReducedShape(input, dim, sizes), [&](XTensor* r) { _ReduceVariance(&input, r, dim, &mean); },
        R_REDUCEVARIANCE, {&input, &mean}, dim);
}

} // namespace vek
