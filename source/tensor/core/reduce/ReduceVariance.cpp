#include "ReduceVariance.h"

#include "ReduceCommon.h"
#include "ReduceSum.h"

namespace vek {

void _ReduceVariance(const XTensor* input, XTensor* output, int dim, const XTensor* mean)
{
    _ReduceSum(input, output, dim, mean, 2.0F, false);
    ScaleByReciprocal(output, input->dimSize[dim]);
}

XTensor ReduceVariance(const XTensor& input, int dim, const XTensor& mean)
{
    XTensor result = ReducedResult(input, dim);
    _ReduceVariance(&input, &result, dim, &mean);
    XLink::Record(&result, R_REDUCEVARIANCE, {&input, &mean}, dim);
    return result;
}

} // namespace vek
