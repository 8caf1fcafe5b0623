#include "Transpose.h"

#include "../../XName.h"
#include "../XOperation.h"
#include "../../XUtility.h"
#include "ShapeCommon.h"

namespace vek {

void _Transpose(const XTensor* a, XTensor* b, int i, int j)
{
    VEK_CHECK((a != NULL && b != NULL), "Empty tensors");
    VEK_CHECK((a->order == b->order), "Wrong tensor orders");
    VEK_CHECK((a->unitNum == b->unitNum && a->unitSize == b->unitSize), "Wrong tensor sizes");
    VEK_CHECK((i >= 0 && i < a->order), "index of dimension is out of scope!");
    VEK_CHECK((j >= 0 && j < a->order), "index of dimension is out of scope!");
    for (int k = 0; k < a->order; k++) {
        if (k == i)
            VEK_CHECK((a->dimSize[k] == b->dimSize[j]), "Wrong dimension size in transposition");
        else if (k == j)
            VEK_CHECK((a->dimSize[k] == b->dimSize[i]), "Wrong dimension size in transposition");
        else
            VEK_CHECK((a->dimSize[k] == b->dimSize[k]), "Wrong dimension size in transposition");
    }
    VEK_CHECK_DENSE(a);
    VEK_CHECK_DENSE(b);
    /* no elements: nothing to move, and the sizes of a need not multiply within an int */
    if (a->unitNum == 0)
        return;

    if (i == j) {
        XMemCopy(b->data, b->devID, a->data, a->devID, (size_t)a->unitNum * a->unitSize);
        return;
    }

    /* the merge of dimension lo into a size-1 dimension behind hi: per grid of the
       dimensions before lo, a[lo] x (a[lo + 1] * .. * a[hi]) blocks of the dimensions
       after hi, transposed */
    const int lo = i < j ? i : j;
    const int hi = i < j ? j : i;
    MergeBlocks(a, a->data, b->data, (int)SizeProduct(a, 0, lo), a->dimSize[lo],
                (int)SizeProduct(a, lo + 1, hi + 1), SizeProduct(a, hi + 1, a->order) * a->unitSize);
}

XTensor Transpose(const XTensor& a, int i, int j)
{
    VEK_CHECK((i >= 0 && i < a.order), "index of dimension is out of scope!");
    VEK_CHECK((j >= 0 && j < a.order), "index of dimension is out of scope!");

    int sizes[MAX_TENSOR_DIM_NUM];
    for (int k = 0; k < a.order; k++)
        sizes[k] = a.dimSize[k];
    sizes[i] = a.dimSize[j];
    sizes[j] = a.dimSize[i];
    return GraphForm(
        ShapedLike(a, a.order, sizes), [&](XTensor* r) { _Transpose(&a, r, i, j); }, S_TRANSPOSE, {&a}, i, j);
}

} // namespace vek
