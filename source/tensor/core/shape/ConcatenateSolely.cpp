/*
 * Joins dense tensors by viewing each as a matrix: a row holds everything from dim onwards, and
 * there is one row for each position before dim. A row of the result is that row of every item,
 * side by side in list order. Once the sizes are checked, short lists are copied item by item as
 * strided 2D copies, while longer ones go to _MergeBlockLists with one row size per item.
 */
#include "ConcatenateSolely.h"

#include <vector>

#include "../../XUtility.h"
#include "MergeBlockLists.h"
#include "ShapeCommon.h"

namespace vek {

namespace {

/* up to this many items are copied one by one, more are interleaved block by block */
constexpr int CONCATENATE_2D_LIMIT = 8;

} // namespace

void _ConcatenateSolely(const XList* smalls, XTensor* big, int dim)
{
    VEK_CHECK((smalls != NULL && big != NULL), "Empty input tensors!");
    VEK_CHECK((dim >= 0 && dim < big->order), "Illegal dimension to concatenate!");

    // The dimSizeRDI array counts dimensions from the last one, so dim 0 of an order 3 tensor is
    // index 2 there.
    const int dimRDI = big->order - dim - 1;
    long long catDimSize = 0;
    for (int k = 0; k < smalls->count; k++) {
        const XTensor* item = static_cast<const XTensor*>(smalls->GetItem(k));
        VEK_CHECK((item != NULL), "Empty input tensors!");
        VEK_CHECK((item->order == big->order), "Unmatched tensor orders!");
        for (int i = 0; i < big->order; i++) {
            if (i != dimRDI)
                VEK_CHECK((item->dimSizeRDI[i] == big->dimSizeRDI[i]), "Unmatched tensor sizes!");
        }
        VEK_CHECK((item->unitSize == big->unitSize), "Unmatched tensors!");
        VEK_CHECK_DENSE(item);
        catDimSize += item->dimSizeRDI[dimRDI];
    }
    VEK_CHECK((catDimSize == big->dimSizeRDI[dimRDI]), "Unmatched tensor sizes!");
    VEK_CHECK_DENSE(big);

    /* no elements: nothing to move, and the sizes of big need not multiply within an int */
    if (big->unitNum == 0)
        return;
    const size_t stride = (size_t)SizeProduct(big, dim + 1, big->order);
    const int blockNum = (int)SizeProduct(big, 0, dim);

    if (smalls->count <= CONCATENATE_2D_LIMIT) {
        // Joining 2 x 3 and 2 x 5 four-byte elements along dim 1 gives a targetRow of 32 bytes,
        // item rows of 12 and 20, and offsets of 0 and 12, with blockNum 2.
        const size_t targetRow = stride * big->dimSize[dim] * big->unitSize;
        size_t offset = 0;
        for (int k = 0; k < smalls->count; k++) {
            const XTensor* item = static_cast<const XTensor*>(smalls->GetItem(k));
            const size_t row = stride * item->dimSize[dim] * item->unitSize;
            XMemCopy2D(static_cast<char*>(big->data) + offset, targetRow, big->devID, item->data, row,
                       item->devID, row, blockNum);
            offset += row;
        }
        return;
    }

    // Both lists are indexed by k, so entry k of rowSizes must describe the data pointer at
    // position k.
    XList sources(smalls->count);
    std::vector<int> rowSizes((size_t)smalls->count);
    for (int k = 0; k < smalls->count; k++) {
        const XTensor* item = static_cast<const XTensor*>(smalls->GetItem(k));
        sources.Add(item->data);
        rowSizes[(size_t)k] = (int)(stride * item->dimSize[dim] * item->unitSize);
    }
    _MergeBlockLists(&sources, rowSizes.data(), blockNum, big->data, big->mem);
}

} // namespace vek
