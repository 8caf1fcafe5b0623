/*
 * Turns a tensor shape into block and grid counts, checks them, and passes the raw data to
 * _CopyBlocksInGrid.
 */
#include "CopyInGrid.h"

#include "CopyBlocksInGrid.h"

namespace vek {

void _CopyInGrid(const XTensor* s, XTensor* t, int* index, int blockDim, int blockNumInGrid,
                 bool isIndexOnDev)
{
    VEK_CHECK((XTensor::IsSameShaped(s, t)), "Unmatched tensors!");
    VEK_CHECK((blockDim >= 0 && blockDim < s->order), "A too larget dimension specified!");

    long long stride = 1;
    for (int i = blockDim + 1; i < s->order; i++)
        stride *= s->dimSize[i];
    // For sizes 2 x 6 x 4 with blockDim 1 and blockNumInGrid 3, stride is 4, gridSize 12 and
    // gridNum 48 / 12 = 4.
    const long long gridSize = stride * blockNumInGrid;
    // Testing gridSize > 0 first also keeps the remainder from dividing by zero.
    VEK_CHECK((gridSize > 0 && s->unitNum % gridSize == 0), "Illegal block number!");
    VEK_CHECK((!s->isSparse), "TODO!");
    VEK_CHECK((s->data != NULL && t->data != NULL), "Cannot copy an empty data array!");

    const int gridNum = (int)(s->unitNum / gridSize);
    _CopyBlocksInGrid(s->data, (int)stride, blockNumInGrid, gridNum, t->data, index, s->unitSize,
                      isIndexOnDev, s->mem);
}

} // namespace vek
