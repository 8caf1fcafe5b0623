#include "ReduceSumSquared.h"

#include "ReduceCommon.h"
#include "ReduceSum.h"

namespace vek {

void _ReduceSumSquared(const XTensor* input, XTensor* output, int dim, const XTensor* shift)
{
    _ReduceSum(input, output, dim, shift, 2.0F, false);
}

XTensor ReduceSumSquared(const XTensor& input, int dim, const XTensor& shift)
{
    XTensor result = ReducedResult(input, dim);
    _ReduceSumSquared(&input, &result, dim, &shift);
    XLink::Record(&result, R_REDUCESUMSQUARED, {&input, &shift}, dim);
    return result;
}

} // namespace vek
