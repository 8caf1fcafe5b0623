/*
 * Inserts a new dimension by repeating each block of the input dSize times in a row. Unsqueeze
 * builds the result sizes and has GraphForm run _Unsqueeze, which checks both shapes and then
 * picks the word kernel for 4-byte blocks or RepeatBlocks for the rest.
 */
#include "Unsqueeze.h"

#include "../../XName.h"
#include "../XOperation.h"
#include "ShapeCommon.h"
#include "UnsqueezeKernel.h"

namespace vek {

void _Unsqueeze(const XTensor* a, XTensor* b, int dim, int dSize)
{
    VEK_CHECK((a != NULL && b != NULL), "Empty input tensors!");
    VEK_CHECK((a->order == b->order - 1), "Unmatched tensors!");
    VEK_CHECK((a->unitSize == b->unitSize), "Unmatched tensors!");
    /* a dim outside b's dimensions matches no size of b */
    VEK_CHECK((dim >= 0 && dim < b->order), "Unmatched tensors!");
    // Position of the new dimension counted from the end. Sizes behind it match at equal indices,
    // those before it are one index further in b.
    const int dimRDI = b->order - dim - 1;
    for (int r = 0; r < b->order; r++) {
        if (r < dimRDI)
            VEK_CHECK((a->dimSizeRDI[r] == b->dimSizeRDI[r]), "Unmatched tensors!");
        else if (r == dimRDI)
            VEK_CHECK((b->dimSizeRDI[r] == dSize), "Unmatched tensors!");
        else
            VEK_CHECK((a->dimSizeRDI[r - 1] == b->dimSizeRDI[r]), "Unmatched tensors!");
    }

    /* no elements in a: none in b either */
    if (a->unitNum == 0)
        return;
    // The early return keeps blockSize above zero for the divisions. For a of sizes (2, 3), dim 1
    // and dSize 4, blockSize is 3, blockNumA 2 and blockNumB 24 / 3 = 8.
    const int blockSize = (int)SizeProduct(a, dim, a->order);
    const int blockNumA = a->unitNum / blockSize;
    const int blockNumB = b->unitNum / blockSize;
    VEK_CHECK(((long long)blockNumA * dSize == blockNumB), "Unmatched tensors!");
    if (a->devID >= 0 || b->devID >= 0)
        VEK_FAIL("Please specify USE_CUDA and recompile the code!");
    VEK_CHECK_DENSE(a);
    VEK_CHECK_DENSE(b);

    // RepeatWords needs buffers that do not overlap, so equal data pointers do not take this
    // branch.
    if ((int64_t)blockSize * a->unitSize == 4 && a->data != b->data)
        RepeatWords(static_cast<const uint32_t*>(a->data), static_cast<uint32_t*>(b->data), blockNumA, dSize);
    else
        RepeatBlocks(a->data, b->data, blockNumA, (int64_t)blockSize * a->unitSize, dSize);
}

XTensor Unsqueeze(const XTensor& a, int dim, int dSize)
{
    VEK_CHECK((dim >= 0 && dim <= a.order), "Illegal dimension to unsqueeze!");
    VEK_CHECK_ORDER_ROOM(a.order);

    // Sizes from dim onwards move up one place to free sizes[dim]; dim == a.order appends the new
    // dimension at the end.
    int sizes[MAX_TENSOR_DIM_NUM];
    for (int i = 0; i < a.order; i++)
        sizes[i < dim ? i : i + 1] = a.dimSize[i];
    sizes[dim] = dSize;
    return GraphForm(
        ShapedLike(a, a.order + 1, sizes), [&](XTensor* r) { _Unsqueeze(&a, r, dim, dSize); }, S_UNSQUEEZE,
        {&a}, dim, dSize);
}

} // namespace vek
