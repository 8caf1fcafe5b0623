/*
 * Multiplies each matrix of one stack by each matrix of another, choosing the cheapest route that
 * fits the shapes. MatrixMul checks the operands, derives the result's shape and has _MatrixMul
 * fill the new tensor with beta 0. _MatrixMul first tries to fold a stack a into one tall matrix,
 * then handles two plain matrices directly, and otherwise builds three parallel lists of block
 * views for the batched list product. Sizes are read through dimSizeRDI, which counts dimensions
 * from the last, so index 0 is the columns, index 1 the rows, and 2 upward the stack.
 */
#include "MatrixMul.h"

#include <climits>

#include "../../XList.h"
#include "../../XName.h"
#include "MatrixMul2D.h"
#include "MatrixMulBatched.h"
#include "MatrixMulCommon.h"

namespace vek {

namespace {

/* the rows of t's matrices stacked into one matrix */
int64_t StackedRows(const XTensor& t)
{
    // The count is returned in 64 bits so that the caller can compare it with INT_MAX before it is
    // narrowed. A 5 x 2 x 3 tensor has 5 blocks of 2 rows and gives 10.
    return LeadingBlockNum(t) * t.dimSizeRDI[1];
}

/* a stack a used as stored times one matrix b: a and c viewed as single matrices, one 2-D product */
void MatrixMulAsOneMatrix(const XTensor* a, const XTensor* b, MATRIX_TRANS_TYPE transposedB, XTensor* c,
                          float alpha, float beta, XPRunner* parallelRunner)
{
    // The casts to int rely on the caller having held both row counts to INT_MAX. For a of 5 x 2 x
    // 3 and b of 3 x 6, a is viewed as 10 x 3 and c as 10 x 6, and rows 2p and 2p + 1 of c are
    // block p.
    XTensor* a2 = NewMatrixView(a, (int)StackedRows(*a), a->dimSizeRDI[0]);
    XTensor* c2 = NewMatrixView(c, (int)StackedRows(*c), c->dimSizeRDI[0]);
    _MatrixMul2D(a2, X_NOT_TRANSPOSED, b, transposedB, c2, alpha, beta, parallelRunner, NULL);
    DelMatrixView(a2);
    DelMatrixView(c2);
}

} // namespace

void _MatrixMul(const XTensor* a, MATRIX_TRANS_TYPE transposedA, const XTensor* b,
                MATRIX_TRANS_TYPE transposedB, XTensor* c, float alpha, float beta, XPRunner* parallelRunner)
{
    VEK_CHECK(a && b && c, "Empty input tensors!");
    VEK_CHECK(a->dataType == b->dataType && a->dataType == c->dataType,
              "Input tensors should have the same data type!");
    VEK_CHECK(a->order >= 2 && b->order >= 2 && c->order >= 2, "Input tensors must have a order >= 2!");
    VEK_CHECK(c->order == a->order + b->order - 2, "wrong tensor order");

    /* the view of a is a dense matrix, so a sparse a takes the general path (which refuses it); so do
     * stacks of empty matrices whose row count leaves an int */
    if (transposedA == X_NOT_TRANSPOSED && a->order > 2 && b->order == 2 && !a->isSparse &&
        StackedRows(*a) <= INT_MAX && StackedRows(*c) <= INT_MAX) {
        // This holds only for a as stored: stacking puts rows under rows, and each row of c
        // depends on one row of a. Transposing the tall 10 x 3 view would give one 3 x 10 matrix,
        // not five 3 x 2 ones.
        MatrixMulAsOneMatrix(a, b, transposedB, c, alpha, beta, parallelRunner);
        return;
    }

    const MatrixSize opA = OpMatrixSize(*a, transposedA);
    const MatrixSize opB = OpMatrixSize(*b, transposedB);
    const int an = opA.rows, am = opA.cols, bn = opB.rows, bm = opB.cols;
    const int cn = c->dimSizeRDI[1], cm = c->dimSizeRDI[0];
    // All matrices of a stack share one size, so this single check covers each pair of blocks.
    VEK_CHECK((am == bn && an == cn && bm == cm), "Unmatched tensors in multiplication!");

    int64_t aBlockNum = 1;
    for (int i = 2; i < a->order; i++) {
        // The leading dimensions of b sit next to the matrix in c, and those of a lie beyond them,
        // hence the shift by b->order - 2. With a 5 x 2 x 3 and b 4 x 3 x 6, c is 5 x 4 x 2 x 6,
        // and a's dimension 2 (size 5) is compared with c's dimension 3.
        VEK_CHECK(a->dimSizeRDI[i] == c->dimSizeRDI[i - 2 + b->order], "Incorrect tensor sizes!");
        aBlockNum *= a->dimSizeRDI[i];
    }
    int64_t bBlockNum = 1;
    for (int i = 2; i < b->order; i++) {
        VEK_CHECK(b->dimSizeRDI[i] == c->dimSizeRDI[i], "Incorrect tensor sizes!");
        bBlockNum *= b->dimSizeRDI[i];
    }

    /* two matrices: one 2-D product, with no lists of views */
    if (a->order == 2 && b->order == 2) {
        if (!a->isSparse && !b->isSparse) {
            if (a->devID >= 0 && b->devID >= 0 && c->devID >= 0)
                VEK_FAIL("Plesae specify USE_CUDA and recompile the code!");
            // Testing a alone is enough, since the three data types were found equal above.
            VEK_CHECK((a->dataType == DEFAULT_DTYPE), "TODO!");
        }
        _MatrixMul2D(a, transposedA, b, transposedB, c, alpha, beta, parallelRunner, NULL);
        return;
    }

    // Block sizes are in bytes, the unit of the view offsets below. The first factor is widened
    // before multiplying, so a large block does not overflow an int.
    const int64_t aRealBlockSize = (int64_t)a->dimSizeRDI[0] * a->dimSizeRDI[1] * a->unitSize;
    const int64_t bRealBlockSize = (int64_t)b->dimSizeRDI[0] * b->dimSizeRDI[1] * b->unitSize;
    const int64_t cRealBlockSize = (int64_t)c->dimSizeRDI[0] * c->dimSizeRDI[1] * c->unitSize;

    XList aList(10);
    XList bList(10);
    XList cList(10);
    // The three lists must stay in step: entry p * bBlockNum + q of each belongs to the same
    // product. With 4 blocks in b, the pair p = 1, q = 2 is entry 6 and writes block 6 of c. Each
    // pair has its own block of c, so beta is applied to a block just once.
    for (int64_t p = 0; p < aBlockNum; p++) {
        for (int64_t q = 0; q < bBlockNum; q++) {
            /* blocks without elements have no offset to check */
            if (bRealBlockSize > 0)
                VEK_CHECK((bRealBlockSize * q < b->unitNum * b->unitSize), "Something wrong!");
            if (cRealBlockSize > 0)
                VEK_CHECK((cRealBlockSize * (p * bBlockNum + q) < c->unitNum * c->unitSize),
                          "Something wrong!");
            // Two plain matrices have returned by now, so a sparse operand here comes with a stack
            // and does not pass this check.
            if (a->isSparse || b->isSparse)
                VEK_CHECK((a->order == 2 && b->order == 2), "TODO!");
            aList.Add(NewMatrixView(a, a->dimSizeRDI[1], a->dimSizeRDI[0], aRealBlockSize * p));
            bList.Add(NewMatrixView(b, b->dimSizeRDI[1], b->dimSizeRDI[0], bRealBlockSize * q));
            cList.Add(
                NewMatrixView(c, c->dimSizeRDI[1], c->dimSizeRDI[0], cRealBlockSize * (p * bBlockNum + q)));
        }
    }

    if (a->isSparse || b->isSparse) {
        for (int i = 0; i < aList.count; i++)
            _MatrixMul2D(static_cast<XTensor*>(aList.GetItem(i)), transposedA,
                         static_cast<XTensor*>(bList.GetItem(i)), transposedB,
                         static_cast<XTensor*>(cList.GetItem(i)), alpha, beta, parallelRunner, NULL);
    }
    else {
        if (a->devID >= 0 && b->devID >= 0 && c->devID >= 0)
            VEK_FAIL("Plesae specify USE_CUDA and recompile the code!");
        VEK_CHECK((a->dataType == DEFAULT_DTYPE), "TODO!");
        _MatrixMulBatchedCPU(&aList, transposedA, &bList, transposedB, &cList, alpha, beta);
    }

    // Each pair was given views of its own, even where several show the same block of a or b, so
    // every entry is deleted exactly once.
    for (int i = 0; i < aList.count; i++) {
        DelMatrixView(static_cast<XTensor*>(aList.GetItem(i)));
        DelMatrixView(static_cast<XTensor*>(bList.GetItem(i)));
        DelMatrixView(static_cast<XTensor*>(cList.GetItem(i)));
    }
}

XTensor MatrixMul(const XTensor& a, MATRIX_TRANS_TYPE transposedA, const XTensor& b,
                  MATRIX_TRANS_TYPE transposedB, float alpha, XPRunner* parallelRunner)
{
    VEK_CHECK(a.dataType == b.dataType, "Input tensors should have the same data type!");
    VEK_CHECK(a.order >= 2 && b.order >= 2, "Input tensors must have a order >= 2!");
    const MatrixSize opA = OpMatrixSize(a, transposedA);
    const MatrixSize opB = OpMatrixSize(b, transposedB);
    const int an = opA.rows, am = opA.cols, bn = opB.rows, bm = opB.cols;
    VEK_CHECK(am == bn, "Unmatched tensors in multiplication!");

    // The result has a.order + b.order - 2 dimensions, more than either operand when both are
    // stacks (orders 3 and 3 give 4), so the array has room for two full shapes.
    int dimSize[2 * MAX_TENSOR_DIM_NUM];
    const int order = ProductShape(a, b, an, bm, dimSize);
    // The product runs with beta 0, so the new tensor's contents need no clearing first.
    return GraphForm(
        ProductResult(a, b, order, dimSize),
        [&](XTensor* c) { _MatrixMul(&a, transposedA, &b, transposedB, c, alpha, 0, parallelRunner); },
        M_MATRIXMUL, {&a, &b}, transposedA, transposedB, alpha);
}

XTensor MatrixMul(const XTensor& a, const XTensor& b, float alpha, XPRunner* parallelRunner)
{
    return MatrixMul(a, X_NOT_TRANSPOSED, b, X_NOT_TRANSPOSED, alpha, parallelRunner);
}

} // namespace vek
