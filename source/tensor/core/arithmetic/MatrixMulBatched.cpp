/*
 * Multiplies matrices pairwise by position: block k of a times block k of b gives block k of c,
 * unlike _MatrixMul, which crosses every block of a with every block of b. The tensor form walks
 * the stacks with three reusable views, while the list form takes matrices that are already
 * separate, such as the views _MatrixMul builds. Both pass each pair to MatrixMulPair, which picks
 * the routine. MatrixMulBatched creates the result tensor and has _MatrixMulBatched fill it with
 * beta 0.
 */
#include "MatrixMulBatched.h"

#include "../../XName.h"
#include "MatrixMul2D.h"
#include "MatrixMulCommon.h"
#include "XTensorBLAS.h"

namespace vek {

namespace {

/* one 2-D pair: by the BLAS while useBLAS is true, else by _MatrixMul2D */
void MatrixMulPair(const XTensor* a, MATRIX_TRANS_TYPE transposedA, const XTensor* b,
                   MATRIX_TRANS_TYPE transposedB, XTensor* c, float alpha, float beta)
{
    // The switch is read again for each pair. The second branch passes no runner, so the library's
    // own loops stay on the calling thread.
    if (useBLAS)
        _MatrixMULCPU(a, transposedA, b, transposedB, c, alpha, beta);
    else
        _MatrixMul2D(a, transposedA, b, transposedB, c, alpha, beta, NULL, NULL);
}

} // namespace

void _MatrixMulBatched(const XTensor* a, MATRIX_TRANS_TYPE transposedA, const XTensor* b,
                       MATRIX_TRANS_TYPE transposedB, XTensor* c, float alpha, float beta,
                       XPRunner* parallelRunner)
{
    // Equal orders are required because blocks are matched by index, so a single matrix is not
    // repeated across a stack: a of 7 x 2 x 3 needs b of order 3 as well.
    VEK_CHECK((a && b && c), "Empty input tensors!");
    VEK_CHECK((a->dataType == b->dataType && a->dataType == c->dataType),
              "Input tensors should have the same data type!");
    VEK_CHECK((a->order >= 2 && b->order >= 2 && c->order >= 2), "Input tensors must have a order >= 2!");
    VEK_CHECK((a->order == b->order && a->order == c->order),
              "Input tensor and output tensor must have same order!");

    if (a->devID < 0 && b->devID < 0 && c->devID < 0)
        _MatrixMulBatchedCPU(a, transposedA, b, transposedB, c, alpha, beta);
    else
        _MatrixMulBatchedGPU(a, transposedA, b, transposedB, c, alpha, beta);
}

// Repeats the checks of _MatrixMulBatched because it can also be called directly. They all come
// before the views are made, so a refused call has written nothing to c.
void _MatrixMulBatchedCPU(const XTensor* a, MATRIX_TRANS_TYPE transposedA, const XTensor* b,
                          MATRIX_TRANS_TYPE transposedB, XTensor* c, float alpha, float beta)
{
    VEK_CHECK((a && b && c), "Empty input tensors!");
    VEK_CHECK(a->dataType == b->dataType && a->dataType == c->dataType,
              "Input tensors should have the same data type!");
    VEK_CHECK(a->order >= 2 && b->order >= 2 && c->order >= 2, "Input tensors must have a order >= 2!");
    VEK_CHECK(a->order == b->order && a->order == c->order,
              "Input tensor and output tensor must have same order!");

    const MatrixSize opA = OpMatrixSize(*a, transposedA);
    const MatrixSize opB = OpMatrixSize(*b, transposedB);
    const int an = opA.rows, am = opA.cols, bn = opB.rows, bm = opB.cols;
    const int cn = c->dimSizeRDI[1], cm = c->dimSizeRDI[0];
    VEK_CHECK(am == bn && an == cn && bm == cm, "Unmatched tensors in multiplication!");

    // Starting from 1 makes two plain matrices a single block, as the loop then has no turns.
    // Leading dimensions 2 x 3 give 6 blocks, and a zero among them gives none, so c is left as it
    // was.
    int64_t blockNum = 1;
    for (int i = 2; i < a->order; i++) {
        VEK_CHECK((a->dimSizeRDI[i] == c->dimSizeRDI[i]), "Incorrect tensor sizes!");
        VEK_CHECK((b->dimSizeRDI[i] == c->dimSizeRDI[i]), "Incorrect tensor sizes!");
        blockNum *= c->dimSizeRDI[i];
    }
    /* the blocks of sparse data do not lie at fixed offsets; one matrix is one block */
    VEK_CHECK((a->order == 2 || (!a->isSparse && !b->isSparse && !c->isSparse)), "TODO!");

    // Distance in bytes from one block to the next, computed in 64 bits. With 4-byte elements a 3
    // x 4 matrix takes 48 bytes, so block 2 starts at byte 96.
    const int64_t aBlockSize = (int64_t)a->dimSizeRDI[0] * a->dimSizeRDI[1] * a->unitSize;
    const int64_t bBlockSize = (int64_t)b->dimSizeRDI[0] * b->dimSizeRDI[1] * b->unitSize;
    const int64_t cBlockSize = (int64_t)c->dimSizeRDI[0] * c->dimSizeRDI[1] * c->unitSize;
    // One view per tensor is made here and only moved in the loop, so a long stack does not create
    // three new views for each block. The matrix size is fixed at this point, which works because
    // all blocks of a tensor are alike.
    XTensor* ai = NewMatrixView(a, a->dimSizeRDI[1], a->dimSizeRDI[0]);
    XTensor* bi = NewMatrixView(b, b->dimSizeRDI[1], b->dimSizeRDI[0]);
    XTensor* ci = NewMatrixView(c, c->dimSizeRDI[1], c->dimSizeRDI[0]);
    for (int64_t k = 0; k < blockNum; k++) {
        // All three views must be moved before the product, since each still shows block k - 1
        // from the turn before.
        PointMatrixView(ai, a, k * aBlockSize);
        PointMatrixView(bi, b, k * bBlockSize);
        PointMatrixView(ci, c, k * cBlockSize);
        MatrixMulPair(ai, transposedA, bi, transposedB, ci, alpha, beta);
    }
    // The views are released by hand, so any return added after their creation has to delete them
    // too.
    DelMatrixView(ai);
    DelMatrixView(bi);
    DelMatrixView(ci);
}

// The items are cast from untyped pointers, so each list must hold XTensor pointers. Only the
// order of each matrix is tested here, and a caller must pass matrices whose sizes already fit, as
// _MatrixMul does. Empty lists do nothing.
void _MatrixMulBatchedCPU(const XList* a, MATRIX_TRANS_TYPE transposedA, const XList* b,
                          MATRIX_TRANS_TYPE transposedB, XList* c, float alpha, float beta)
{
    VEK_CHECK(a && b && c, "Empty input lists!");
    VEK_CHECK(a->count == b->count && a->count == c->count, "Input lists must be of the same size!");

    for (int i = 0; i < a->count; i++) {
        const XTensor* ai = static_cast<const XTensor*>(a->GetItem(i));
        const XTensor* bi = static_cast<const XTensor*>(b->GetItem(i));
        XTensor* ci = static_cast<XTensor*>(c->GetItem(i));
        // Checked as each pair is reached, so the products of earlier entries are already written
        // when a later entry is refused.
        VEK_CHECK((ai->order == 2), "2d tensor (i.e., matrix) is required!");
        VEK_CHECK((bi->order == 2), "2d tensor (i.e., matrix) is required!");
        VEK_CHECK((ci->order == 2), "2d tensor (i.e., matrix) is required!");
        MatrixMulPair(ai, transposedA, bi, transposedB, ci, alpha, beta);
    }
}

void _MatrixMulBatchedGPU(const XTensor* a, MATRIX_TRANS_TYPE transposedA, const XTensor* b,
                          MATRIX_TRANS_TYPE transposedB, XTensor* c, float alpha, float beta)
{
}

XTensor MatrixMulBatched(const XTensor& a, MATRIX_TRANS_TYPE transposedA, const XTensor& b,
                         MATRIX_TRANS_TYPE transposedB, float alpha, XPRunner* parallelRunner)
{
    VEK_CHECK(a.dataType == b.dataType, "Input tensors should have the same data type!");
    VEK_CHECK(a.order >= 2 && b.order >= 2, "Input tensors must have a order >= 2!");
    VEK_CHECK(a.order == b.order, "Input tensor and output tensor must have same order!");
    const MatrixSize opA = OpMatrixSize(a, transposedA);
    const MatrixSize opB = OpMatrixSize(b, transposedB);
    const int an = opA.rows, am = opA.cols, bn = opB.rows, bm = opB.cols;
    VEK_CHECK(am == bn, "Unmatched tensors in multiplication!");

    // Room for one shape is enough, since the result has the same order as a.
    int dimSize[MAX_TENSOR_DIM_NUM];
    // The leading dimensions are taken from a alone. Those of b are compared later, when
    // _MatrixMulBatchedCPU checks b against c. For a of 7 x 2 x 3 and b of 7 x 3 x 5 the result is
    // 7 x 2 x 5.
    for (int i = 0; i < a.order - 2; i++)
        dimSize[i] = a.dimSize[i];
    dimSize[a.order - 2] = an;
    dimSize[a.order - 1] = bm;
    // Both flags and alpha are recorded with the operands, as the result depends on them. Beta is
    // fixed at 0 and is not recorded.
    return GraphForm(
        ProductResult(a, b, a.order, dimSize),
        [&](XTensor* c) { _MatrixMulBatched(&a, transposedA, &b, transposedB, c, alpha, 0, parallelRunner); },
        M_MATRIXMULBATCHED, {&a, &b}, transposedA, transposedB, alpha);
}

XTensor MatrixMulBatched(const XTensor& a, const XTensor& b, float alpha, XPRunner* parallelRunner)
{
    return MatrixMulBatched(a, X_NOT_TRANSPOSED, b, X_NOT_TRANSPOSED, alpha, parallelRunner);
}

} // namespace vek
