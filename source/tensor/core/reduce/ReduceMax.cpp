/*
 * Reduces a tensor to the maxima along one dimension, either into a given output or into a new
 * recorded temporary.
 */
#include "ReduceMax.h"

#include "../../XName.h"
#include "ReduceCommon.h"

namespace vek {

void _ReduceMax(const XTensor* input, XTensor* output, int dim)
{
    VEK_CHECK_REDUCE_TENSORS(input, output, dim);
    VEK_CHECK_REDUCE_SIZES(input, output, dim);

    // With sizes {2, 3, 4} and dim 1, each of the 8 outputs is the largest of 3 values lying 4
    // elements apart.
    const DimBlocks m = GetReduceBlocks(input, output, dim);
    ReduceMaxKernel(static_cast<const float*>(input->data), static_cast<float*>(output->data), m.blockNum,
                    m.strideNum, m.stride);
}

XTensor ReduceMax(const XTensor& input, int dim)
{
    int sizes[MAX_TENSOR_DIM_NUM];
    return GraphForm(
        ReducedShape(input, dim, sizes), [&](XTensor* r) { _ReduceMax(&input, r, dim); }, R_REDUCEMAX,
        {&input}, dim);
}

} // namespace vek
