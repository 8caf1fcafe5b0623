/*
 * Forms a mean in two steps on the same output tensor: the plain sum first, then a scaling in
 * place.
 */
#include "ReduceMean.h"

#include "../../XName.h"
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
    int sizes[MAX_TENSOR_DIM_NUM];
    return GraphForm(
        ReducedShape(input, dim, sizes), [&](XTensor* r) { _ReduceMean(&input, r, dim); }, R_REDUCEMEAN,
        {&input}, dim);
}

} // namespace vek
