#include "Squeeze.h"

#include "../../XName.h"
#include "../XOperation.h"
#include "../movement/CopyValues.h"

namespace vek {

void _Squeeze(XTensor* source, XTensor* target, int leadingDim)
{
    VEK_CHECK((XTensor::IsSameShaped(source, target)), "The source and target tensor must be of the same size!");
    VEK_CHECK((leadingDim >= -1 && leadingDim < source->order), "Wrong leading dimension");

    /* the sizes that stay, read before target (which may be source) changes; a size of
       0 stays, so that an empty tensor keeps its element count */
    int sizes[MAX_TENSOR_DIM_NUM];
    int order = 0;
    for (int i = 0; i < source->order; i++) {
        const bool dropped = source->dimSize[i] == 1 && (leadingDim == -1 || leadingDim == i);
        if (!dropped)
            sizes[order++] = source->dimSize[i];
    }
    if (source != target && source->unitNum > 0)
        _CopyValues(source, target);
    target->Reshape(order, sizes);
}

void _SqueezeMe(XTensor* source, int leadingDim)
{
    _Squeeze(source, source, leadingDim);
}

XTensor Squeeze(XTensor& source, int leadingDim)
{
    return GraphForm(source, [&](XTensor* result) { _Squeeze(&source, result, leadingDim); }, S_SQUEEZE,
                     {&source});
}

} // namespace vek
