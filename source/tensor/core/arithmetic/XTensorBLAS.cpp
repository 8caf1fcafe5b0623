/*
 * Checks two dense matrices and their output, translates the transposition flags and makes one
 * row-major BLAS call. The checks must come first, since the BLAS receives bare pointers and sizes
 * and cannot tell whether the arrays match them.
 */
#include "XTensorBLAS.h"

#include <algorithm>

#include "../../XBLAS.h"
#include "MatrixMulCommon.h"

namespace vek {

void _MatrixMULCPU(const XTensor* a, MATRIX_TRANS_TYPE transposedA, const XTensor* b,
                   MATRIX_TRANS_TYPE transposedB, XTensor* c, float alpha, float beta)
{
    VEK_CHECK((a && b && c), "Empty input tensors!");
    VEK_CHECK((a->order == 2 && b->order == 2 && c->order == 2), "Input tensors must have a order = 2!");
    VEK_CHECK((a->dataType == DEFAULT_DTYPE), "TODO!");
    VEK_CHECK((b->dataType == DEFAULT_DTYPE), "TODO!");
    VEK_CHECK((c->dataType == DEFAULT_DTYPE), "TODO!");

    /* the BLAS reads and writes dense matrices of these sizes, so they are checked here too */
    const MatrixSize opA = OpMatrixSize(*a, transposedA);
    // These are the sizes after transposition: a matrix stored 3 x 2 and flagged X_TRANSPOSED
    // counts as 2 x 3.
    const MatrixSize opB = OpMatrixSize(*b, transposedB);
    const int an = opA.rows, am = opA.cols, bn = opB.rows, bm = opB.cols;
    const int cn = c->dimSize[0], cm = c->dimSize[1];
    VEK_CHECK((am == bn && an == cn && bm == cm), "Unmatched tensors in multiplication!");
    VEK_CHECK((!a->isSparse && !b->isSparse && !c->isSparse), "TODO!");
    // XBLAS_SGEMM is a pointer that stays unusable until bound, so it is tested before the call.
    VEK_CHECK((XBLAS_SGEMM != NULL), "The BLAS is not loaded: call LoadBLAS before switching useBLAS on!");

    // Only an empty output returns here. With an inner size of 0 the call still goes ahead,
    // because c must be scaled by beta.
    if ((transposedA != X_TRANSPOSED && transposedA != X_NOT_TRANSPOSED) ||
        (transposedB != X_TRANSPOSED && transposedB != X_NOT_TRANSPOSED) || cn == 0 || cm == 0)
        return;
    // The tensor flags are mapped by name, since their values are not those of the CBLAS
    // constants.
    const CBLAS_TRANSPOSE ta = transposedA == X_NOT_TRANSPOSED ? CblasNoTrans : CblasTrans;
    const CBLAS_TRANSPOSE tb = transposedB == X_NOT_TRANSPOSED ? CblasNoTrans : CblasTrans;
    /* a leading dimension of at least 1 even for an empty operand, which is not read */
    XBLAS_SGEMM(CblasRowMajor, ta, tb, cn, cm, am, alpha, static_cast<const float*>(a->data),
                std::max(1, a->dimSize[1]), static_cast<const float*>(b->data), std::max(1, b->dimSize[1]),
                beta, static_cast<float*>(c->data), std::max(1, c->dimSize[1]));
}

} // namespace vek
