/*
 * Helper steps for the matrix products: views borrow a block's memory, the dense path unpacks
 * tensors into raw kernel arguments, and the rest size the result. A view must be released through
 * DelMatrixView, not plain delete. ProductShape's order and sizes feed ProductResult.
 */
#include "MatrixMulCommon.h"

#include <algorithm>

#include "MatrixMulKernel.h"

namespace vek {

XTensor* NewMatrixView(const XTensor* t, int rows, int cols, int64_t offset)
{
    /* a negative size gives the shape without storage */
    const int dims[2] = {-rows, cols};
    XTensor* view = NewTensor(2, dims, t->dataType, t->denseRatio, t->devID, t->mem);
    view->nonZeroNum = t->nonZeroNum;
    PointMatrixView(view, t, offset);
    return view;
}

void DelMatrixView(XTensor* view)
{
    view->data = NULL;
    delete view;
}

// Strides are the stored row lengths even when transposed: a stored 3 x 2 and transposed gives
// inner size 3, stride 2. The inner size comes from a alone.
void MatrixMulDense(const XTensor* a, MATRIX_TRANS_TYPE transposedA, const XTensor* b,
                    MATRIX_TRANS_TYPE transposedB, XTensor* c, float alpha, float beta)
{
    /* the kernel computes nothing for flag values other than 0 and 1 */
    MatrixMulFast(transposedA, transposedB, c->dimSize[0], c->dimSize[1], OpMatrixSize(*a, transposedA).cols,
                  static_cast<const float*>(a->data), a->dimSize[1], static_cast<const float*>(b->data),
                  b->dimSize[1], static_cast<float*>(c->data), c->dimSize[1], alpha, beta);
}

int64_t LeadingBlockNum(const XTensor& t)
{
    int64_t num = 1;
    // dimSizeRDI counts from the last dimension, so 5 x 7 x 2 x 3 gives 7 * 5 = 35; order 2 gives
    // 1.
    for (int i = 2; i < t.order; i++)
        num *= t.dimSizeRDI[i];
    return num;
}

// With a 5 x 2 x 3, b 7 x 3 x 4, an 2 and bm 4, dimSize becomes 5, 7, 2, 4.
int ProductShape(const XTensor& a, const XTensor& b, int an, int bm, int* dimSize)
{
    int order = 0;
    for (int i = 0; i < a.order - 2; i++)
        dimSize[order++] = a.dimSize[i];
    for (int i = 0; i < b.order - 2; i++)
        dimSize[order++] = b.dimSize[i];
    dimSize[order++] = an;
    dimSize[order++] = bm;
    return order;
}

float ProductDenseRatio(const XTensor& a, const XTensor& b)
{
    return a.isSparse && b.isSparse ? std::max(a.denseRatio, b.denseRatio) : 1.0F;
}

ResultShape ProductResult(const XTensor& a, const XTensor& b, int order, const int* dimSize)
{
    return {order, dimSize, a.dataType, ProductDenseRatio(a, b), a.devID, a.mem, false};
}

} // namespace vek
