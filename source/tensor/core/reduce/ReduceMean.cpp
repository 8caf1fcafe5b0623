#include "ReduceMean.h"

#include "ReduceCommon.h"
#include "ReduceSum.h"

namespace vek {

void _ReduceMean(const XTensor* input, XTensor* output, int dim)
{
    VEK_CHECK((input != NULL && output != NULL), "Empty input tensors!");
    VEK_CHECK((dim < input->order), "Illegal dimension specified!");

    _ReduceSum(input, output, dim, NULL, 1.0F, false);
    ScaleByReciprocal(output, input->dimSize[dim]);
}

XTensor ReduceMean(const XTensor& input, int dim)
{
    XTensor result = ReducedResult(input, dim);
    _ReduceMean(&input, &result, dim);
    XLink::Record(&result, R_REDUCEMEAN, {&input}, dim);
    return result;
}

} // namespace vek
