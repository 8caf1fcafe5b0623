/* The matrix product over tensors of any order of at least 2:
 *
 *     c = alpha * op(a) * op(b) + beta * c
 *
 * where op uses a matrix as stored (X_NOT_TRANSPOSED) or transposed (X_TRANSPOSED); any flag value
 * other than X_TRANSPOSED counts as X_NOT_TRANSPOSED in the size logic. The last two dimensions of a
 * tensor are its matrix, the dimensions before them index a stack of matrices. Every matrix of a is
 * multiplied by every matrix of b: c has a's leading dimensions, then b's, then the rows of op(a) and
 * the columns of op(b), and block (p, q) of c is a's block p times b's block q. */
#ifndef PLOVIK_MATRIXMUL_H
#define PLOVIK_MATRIXMUL_H

#include "../../XTensor.h"

namespace vek {

/* c = alpha * op(a) * op(b) + beta * c for every pair of blocks. A stack a used as stored times one
 * matrix b is one 2-D product of a and c viewed as single matrices (no copies); otherwise every
 * pair goes to the batched list product. The runner matters only to the 2-D product of the first
 * case (see _MatrixMul2DParallel). */
void _MatrixMul(const XTensor* a, MATRIX_TRANS_TYPE transposedA, const XTensor* b,
                MATRIX_TRANS_TYPE transposedB, XTensor* c, float alpha = 1.0F, float beta = 0.0F,
                XPRunner* parallelRunner = NULL);

/* a new temporary alpha * op(a) * op(b) (computed with beta 0 into fresh storage), recorded as
 * M_MATRIXMUL with transposedA, transposedB and alpha */
XTensor MatrixMul(const XTensor& a, MATRIX_TRANS_TYPE transposedA, const XTensor& b,
                  MATRIX_TRANS_TYPE transposedB, float alpha = 1.0F, XPRunner* parallelRunner = NULL);

/* the same with both operands as stored */
XTensor MatrixMul(const XTensor& a, const XTensor& b, float alpha = 1.0F, XPRunner* parallelRunner = NULL);

} // namespace vek

#endif
