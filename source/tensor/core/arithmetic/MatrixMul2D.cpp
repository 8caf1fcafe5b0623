/*
 * Checks the shapes and storage of a 2-D product, then picks the routine that computes it. A dense
 * b goes to the BLAS or to the library's own loops, which apply beta themselves. A sparse b goes
 * to SparseBProduct, which only adds to c, so beta has to be settled on c before that call.
 */
#include "MatrixMul2D.h"

#include <cstring>

#include "MatrixMul2DParallel.h"
#include "MatrixMulCommon.h"
#include "MatrixMulKernel.h"
#include "XTensorBLAS.h"

namespace vek {

namespace {

/* c += alpha * op(a) * b for a sparse b with both flags exactly 0 or 1: each stored item b(r, s),
 * in storage order, meets every row i of c */
void SparseBProduct(const XTensor* a, MATRIX_TRANS_TYPE transposedA, const XTensor* b,
                    MATRIX_TRANS_TYPE transposedB, XTensor* c, float alpha)
{
    const float* ap = static_cast<const float*>(a->data);
    float* cp = static_cast<float*>(c->data);
    const int64_t lda = a->dimSize[1];
    const int64_t ldc = c->dimSize[1];
    const int64_t rows = c->dimSize[0];
    const int bCols = b->dimSize[1];
    // The item count is the int at the start of b's data; without data it stays 0 and c is left as
    // it is.
    int count = 0;
    if (b->data != NULL)
        std::memcpy(&count, b->data, sizeof(int));
    for (int item = 0; item < count; item++) {
        // The key numbers the elements row by row: with 4 columns, key 11 is r = 11 / 4 = 2 and s
        // = 11 % 4 = 3. As stored, this item takes column 2 of op(a) into column 3 of c;
        // transposed, column 3 into column 2.
        const int key = b->GetKeyInSparse(item);
        const float value = b->GetInSparse(item);
        const int64_t r = key / bCols;
        const int64_t s = key % bCols;
        /* op(b)(r, s) = b(r, s) as stored, op(b)(s, r) = b(r, s) transposed */
        const int64_t inner = transposedB == X_NOT_TRANSPOSED ? r : s;
        const int64_t column = transposedB == X_NOT_TRANSPOSED ? s : r;
        for (int64_t i = 0; i < rows; i++) {
            // This reads op(a)(i, inner): a(i, inner) as stored, a(inner, i) when transposed.
            const float av = transposedA == X_NOT_TRANSPOSED ? ap[i * lda + inner] : ap[inner * lda + i];
            cp[i * ldc + column] += alpha * (av * value);
        }
    }
}

} // namespace

void _MatrixMul2D(const XTensor* a, MATRIX_TRANS_TYPE transposedA, const XTensor* b,
                  MATRIX_TRANS_TYPE transposedB, XTensor* c, float alpha, float beta,
                  XPRunner* parallelRunner, XStream* stream)
{
    VEK_CHECK((a && b && c), "Empty input tensors!");
    VEK_CHECK((a->dataType == b->dataType), "Input tensors should                have the same data type!");
    VEK_CHECK((a->order == 2 && b->order == 2 && c->order == 2), "Input tensors must have a order = 2!");

    const MatrixSize opA = OpMatrixSize(*a, transposedA);
    const MatrixSize opB = OpMatrixSize(*b, transposedB);
    const int an2 = opA.rows, am2 = opA.cols, bn2 = opB.rows, bm2 = opB.cols;
    const int cn2 = c->dimSize[0], cm2 = c->dimSize[1];
    VEK_CHECK((am2 == bn2 && an2 == cn2 && bm2 == cm2), "Unmatched tensors in multiplication!");

    if (a->isSparse)
        VEK_FAIL("TODO!");
    VEK_CHECK((!c->isSparse), "Illegal use of sparse matrix in multiplication!");
    // b's type needs no test of its own, since it was checked to equal a's.
    if (a->dataType != DEFAULT_DTYPE || c->dataType != DEFAULT_DTYPE)
        VEK_FAIL("TODO!");

    if (!b->isSparse) {
        if (useBLAS)
            _MatrixMULCPU(a, transposedA, b, transposedB, c, alpha, beta);
        else if (parallelRunner == NULL)
            MatrixMulDense(a, transposedA, b, transposedB, c, alpha, beta);
        else
            _MatrixMul2DParallel(a, transposedA, b, transposedB, c, alpha, beta, parallelRunner);
        return;
    }

    // c is either cleared or kept here and is not scaled, so no other beta can be honoured.
    VEK_CHECK((beta == 0 || beta == 1.0), "beta must be 0 or 1.");
    if (beta == 0)
        c->SetZeroAll();
    // OpMatrixSize accepts other flag values as not transposed, but nothing is added for them: c
    // stays zeroed or kept, as beta chose.
    if ((transposedA == X_TRANSPOSED || transposedA == X_NOT_TRANSPOSED) &&
        (transposedB == X_TRANSPOSED || transposedB == X_NOT_TRANSPOSED))
        SparseBProduct(a, transposedA, b, transposedB, c, alpha);
}

} // namespace vek
