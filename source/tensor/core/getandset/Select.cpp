/*
 * Copies a slice of one dimension out of a tensor as a series of contiguous byte runs. SelectRange
 * checks the range, sizes the result and lets GraphForm fill it through _SelectRange, which can
 * also be called directly on an existing output and so repeats the checks.
 */
#include "Select.h"

#include "../../XName.h"
#include "../../XUtility.h"
#include "../XOperation.h"
#include "../utilities/DimBlocks.h"

namespace vek {

void _SelectRange(const XTensor* a, XTensor* c, int dim, int low, int high)
{
    VEK_CHECK(a != NULL && c != NULL, "empty tensors!");
    VEK_CHECK(a->order == c->order, "The input and output tensors must in the same order!");
    VEK_CHECK(dim >= 0 && dim < a->order, "The input dimension is out of bounds!");
    VEK_CHECK(a->dataType == c->dataType, "The tensor must be of the same data type!");
    /* the bytes are read as dense elements */
    if (a->isSparse || c->isSparse)
        VEK_FAIL("TODO!");

    // An empty range returns before any sizes are compared, whereas SelectRange stops on it.
    if (low >= high)
        return;

    for (int i = 0; i < a->order; i++) {
        if (i == dim) {
            VEK_CHECK(low >= 0 && low < a->dimSize[dim], "Illegal range specified!");
            VEK_CHECK(high > 0 && high <= a->dimSize[dim], "Illegal range specified!");
            VEK_CHECK((c->dimSize[dim] == high - low), "The size of the dimensions should be same!");
        }
        else {
            VEK_CHECK(a->dimSize[i] == c->dimSize[i], "The size of the dimensions should be same!");
        }
    }

    // For a of sizes 2 x 4 x 3, dim 1, low 1 and high 3, the stride is 3 and a's blocks hold 12
    // elements, c's 6. Each run is 6 elements: a's 3..8 go to c's 0..5, then a's 15..20 to c's
    // 6..11.
    const DimBlocks ab = GetDimBlocks(a, dim);
    const DimBlocks cb = GetDimBlocks(c, dim);
    const size_t unit = a->unitSize;
    // The casts come first so that the byte counts are multiplied as size_t rather than int.
    const size_t runBytes = (size_t)(high - low) * ab.stride * unit;
    const char* ap = static_cast<const char*>(a->data);
    char* cp = static_cast<char*>(c->data);
    for (int j = 0; j < ab.blockNum; j++) {
        // Source and destination blocks differ in size, so each side steps by its own blockSize;
        // only the source is shifted by low.
        XMemCopy(cp + (size_t)j * cb.blockSize * unit, c->devID,
                 ap + ((size_t)j * ab.blockSize + (size_t)low * ab.stride) * unit, a->devID, runBytes);
    }
}

XTensor SelectRange(const XTensor& a, int dim, int low, int high)
{
    // These checks precede the allocation because high - low becomes a dimension of the new
    // tensor.
    VEK_CHECK(dim >= 0 && dim < a.order, "The input dimension is out of bounds!");
    VEK_CHECK(low < high, "Illegal range specified!");
    VEK_CHECK(low >= 0 && low < a.dimSize[dim], "Illegal range specified!");
    VEK_CHECK(high > 0 && high <= a.dimSize[dim], "Illegal range specified!");

    int dims[MAX_TENSOR_DIM_NUM];
    for (int i = 0; i < a.order; i++)
        dims[i] = a.dimSize[i];
    dims[dim] = high - low;

    return GraphForm(
        ShapedLike(a, a.order, dims), [&](XTensor* c) { _SelectRange(&a, c, dim, low, high); }, G_SELECT,
        {&a}, dim, low, high);
}

} // namespace vek
