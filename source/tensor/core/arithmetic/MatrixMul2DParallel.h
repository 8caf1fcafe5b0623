/* The dense 2-D matrix product by the library's own loops, with both operands as stored cut into
 * rectangles of c that run as parallel jobs. */
#ifndef PLOVIK_MATRIXMUL2DPARALLEL_H
#define PLOVIK_MATRIXMUL2DPARALLEL_H

#include "../../XTensor.h"

namespace vek {

/* c = alpha * op(a) * op(b) + beta * c over dense float matrices of matching sizes. Both as stored:
 * RunParallel2D cuts c into rectangles, one job (_MatrixMul2DMultiTheading) each, on the runner
 * when it is given and the product is large enough, else on this thread. The other flag pairs run
 * on this thread; flag values other than 0 and 1 compute nothing. Every path gives the bytes of
 * MatrixMulReference, and with beta 0 the earlier c is never read. */
void _MatrixMul2DParallel(const XTensor* a, MATRIX_TRANS_TYPE transposedA, const XTensor* b,
                          MATRIX_TRANS_TYPE transposedB, XTensor* c, float alpha = 1.0F, float beta = 0.0F,
                          XPRunner* parallelRunner = NULL);

} // namespace vek

#endif
