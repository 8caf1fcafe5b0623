/*
 * Adds up a dense tensor of the default data type by handing its whole storage to the shared sum
 * kernel as a single row of unitNum elements, with no shift and power 1.
 */
#include "ReduceSumAll.h"

#include "ReduceKernels.h"

namespace vek {

float _ReduceSumAll(const XTensor* source)
{
    VEK_CHECK((source != NULL), "Empty input tensors!");
    if (source->devID >= 0)
        VEK_FAIL("Please specify USE_CUDA and recompile the code!");
    VEK_CHECK((source->dataType == DEFAULT_DTYPE), "TODO!");
    VEK_CHECK((!source->isSparse), "TODO!");

    float sum;
    ReduceSumKernel(static_cast<const float*>(source->data), &sum, NULL, 1, source->unitNum, 1, 1.0F, false);
    return sum;
}

float ReduceSumAll(const XTensor& source)
{
    return _ReduceSumAll(&source);
}

} // namespace vek
