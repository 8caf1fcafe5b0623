/*
 * Sorts a float tensor along one dimension, together with an index tensor of the same shape. _Sort
 * prepares index, copies a into b, then sorts every line of b in place; Sort also records an edge
 * from a to both results.
 */
#include "Sort.h"

#include "../../XName.h"
#include "../../XUtility.h"
#include "../movement/CopyValues.h"
#include "../utilities/DimBlocks.h"

namespace vek {

void _Sort(const XTensor* a, XTensor* b, XTensor* index, int dim)
{
    VEK_CHECK(XTensor::IsSameShaped(a, b), "Input tensors should have the same type!");
    VEK_CHECK((dim >= 0 && dim < a->order), "Incorrect dimension specified!");
    VEK_CHECK((index != NULL), "Unmatched input tensors!");
    VEK_CHECK((a->order == index->order), "Unmatched input tensors!");
    VEK_CHECK((index->dataType == X_INT), "Wrong data type!");
    for (int i = 0; i < a->order; i++)
        VEK_CHECK((index->dimSize[i] == a->dimSize[i]), "Unmatched input tensors!");
    /* the lines are read as dense elements */
    if (a->isSparse)
        VEK_FAIL("TODO!");

    index->SetAscendingOrder(dim);
    VEK_CHECK((a->devID < 0), "Plesae specify USE_CUDA and recompile the code!");
    if (a->unitNum == 0)
        return;
    _CopyValues(a, b);
    if (a->dataType != X_FLOAT)
        VEK_FAIL("TODO!");

    // A line's elements lie stride apart. For sizes (2, 3, 4) and dim 1, stride is 4 and blockSize
    // 12, so the line g = 1, j = 2 starts at 14 and covers elements 14, 18 and 22.
    const DimBlocks lines = GetDimBlocks(a, dim);
    float* bp = static_cast<float*>(b->data);
    int* ip = static_cast<int*>(index->data);
    for (int g = 0; g < lines.blockNum; g++) {
        for (int j = 0; j < lines.stride; j++) {
            const size_t first = (size_t)g * lines.blockSize + j;
            XQSort(bp + first, ip + first, lines.strideNum, b->unitSize, lines.stride, CompXFloat);
        }
    }
}

// Passes a as both input and output, so its own values are overwritten.
void _SortMe(XTensor* a, XTensor* index, int dim)
{
    _Sort(a, a, index, dim);
}

void Sort(XTensor& a, XTensor& b, XTensor& index, int dim)
{
    _Sort(&a, &b, &index, dim);
    XLink::Record(&b, S_SORT, {&a}, dim);
    XLink::Record(&index, S_SORT, {&a}, dim);
}

} // namespace vek
