/* The 2-D matrix product c = alpha * op(a) * op(b) + beta * c, dense or with a sparse b. */
#ifndef PLOVIK_MATRIXMUL2D_H
#define PLOVIK_MATRIXMUL2D_H

#include "../../XStream.h"
#include "../../XTensor.h"

namespace vek {

/* a, b and c of order 2 with matching sizes; a dense, c dense, a and c of X_FLOAT.
 * Dense b: the BLAS product while useBLAS is true, else the library's own loops
 * (_MatrixMul2DParallel, which may run on the runner).
 * Sparse b: beta must be 0 (c is zeroed first) or 1 (c is kept); then each stored item b(r, s), in
 * storage order, adds alpha * (op(a)(i, .) * b(r, s)) to its column of every row i of c.
 * The stream is not used. */
void _MatrixMul2D(const XTensor* a, MATRIX_TRANS_TYPE transposedA, const XTensor* b,
                  MATRIX_TRANS_TYPE transposedB, XTensor* c, float alpha = 1.0F, float beta = 0.0F,
                  XPRunner* parallelRunner = NULL, XStream* stream = NULL);

} // namespace vek

#endif
