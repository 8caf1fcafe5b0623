/* Pieces shared by the matrix products: the sizes of an operand as used, the data-less matrix
 * views of one block, and the shape of a result. Internal to the product sources. */
#ifndef PLOVIK_MATRIXMULCOMMON_H
#define PLOVIK_MATRIXMULCOMMON_H

#include "../../XTensor.h"
#include "../XOperation.h"

namespace vek {

/* rows and columns of op(t) for the last two dimensions of t (t of order 2 or more) */
struct MatrixSize {
    int rows;
    int cols;
};

inline MatrixSize OpMatrixSize(const XTensor& t, MATRIX_TRANS_TYPE transposed)
{
    if (transposed == X_TRANSPOSED)
        return {t.dimSizeRDI[0], t.dimSizeRDI[1]};
    return {t.dimSizeRDI[1], t.dimSizeRDI[0]};
}

/* A data-less 2-D view of rows x cols with t's data type, dense ratio, stored-item count, device
 * and pool; data points into t's data from byte offset on. DelMatrixView clears the pointer before
 * it deletes the view, so t's data is never freed through it. */
XTensor* NewMatrixView(const XTensor* t, int rows, int cols, int64_t offset = 0);
void DelMatrixView(XTensor* view);

/* points a view made by NewMatrixView at t's data from byte offset on */
inline void PointMatrixView(XTensor* view, const XTensor* t, int64_t offset)
{
    view->data = t->data != NULL ? static_cast<char*>(t->data) + offset : NULL;
}

/* c = alpha * op(a) * op(b) + beta * c by the fast kernel on this thread, for dense float matrices
 * of order 2 whose sizes the caller has checked */
void MatrixMulDense(const XTensor* a, MATRIX_TRANS_TYPE transposedA, const XTensor* b,
                    MATRIX_TRANS_TYPE transposedB, XTensor* c, float alpha, float beta);

/* the product of the dimensions of t before its last two */
int64_t LeadingBlockNum(const XTensor& t);

/* The shape of alpha * op(a) * op(b) over blocks: a's leading dimensions, b's leading dimensions,
 * an, bm; returns its order, a.order + b.order - 2 (dimSize has room for 2 * MAX_TENSOR_DIM_NUM). */
int ProductShape(const XTensor& a, const XTensor& b, int an, int bm, int* dimSize);

/* the dense ratio of a product: 1, or the larger of the two ratios when both operands are sparse */
float ProductDenseRatio(const XTensor& a, const XTensor& b);

/* The result of a graph-recording product: fresh storage (not zeroed) of order and sizes, with a's
 * data type, device and pool and ProductDenseRatio. An order beyond MAX_TENSOR_DIM_NUM stops when
 * the result is made. */
ResultShape ProductResult(const XTensor& a, const XTensor& b, int order, const int* dimSize);

} // namespace vek

#endif
