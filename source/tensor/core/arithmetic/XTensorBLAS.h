/* The dense 2-D matrix product through the BLAS. */
#ifndef PLOVIK_XTENSORBLAS_H
#define PLOVIK_XTENSORBLAS_H

#include "../../XTensor.h"

namespace vek {

/* c = alpha * op(a) * op(b) + beta * c over dense float matrices of matching sizes by cblas_sgemm,
 * called through XBLAS_SGEMM in row-major order; LoadBLAS must have bound it. Flag values other
 * than 0 and 1 call nothing. */
void _MatrixMULCPU(const XTensor* a, MATRIX_TRANS_TYPE transposedA, const XTensor* b,
                   MATRIX_TRANS_TYPE transposedB, XTensor* c, float alpha = 1.0F, float beta = 0.0F);

} // namespace vek

#endif
