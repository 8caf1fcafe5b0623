/* The batched matrix product: matching matrices of two stacks, c_k = alpha * op(a_k) * op(b_k) +
 * beta * c_k for every block k, over tensors (a, b and c of one order and the same leading
 * dimensions) or over lists of 2-D tensors. The flags are those of the matrix product
 * (MatrixMul.h). */
#ifndef PLOVIK_MATRIXMULBATCHED_H
#define PLOVIK_MATRIXMULBATCHED_H

#include "../../XList.h"
#include "../../XTensor.h"

namespace vek {

/* the CPU product when a, b and c are all on the CPU, else the device product (which does nothing);
 * the runner is not used */
void _MatrixMulBatched(const XTensor* a, MATRIX_TRANS_TYPE transposedA, const XTensor* b,
                       MATRIX_TRANS_TYPE transposedB, XTensor* c, float alpha = 1.0F, float beta = 0.0F,
                       XPRunner* parallelRunner = NULL);

/* block k of a, b and c through three data-less 2-D views (no copies), each pair by the BLAS while
 * useBLAS is true, else by _MatrixMul2D; a sparse operand must be of order 2 */
void _MatrixMulBatchedCPU(const XTensor* a, MATRIX_TRANS_TYPE transposedA, const XTensor* b,
                          MATRIX_TRANS_TYPE transposedB, XTensor* c, float alpha = 1.0F, float beta = 0.0F);

/* c_i = alpha * op(a_i) * op(b_i) + beta * c_i for the 2-D tensors of three lists of one count, in
 * order; an item of another order stops after the earlier items were computed */
void _MatrixMulBatchedCPU(const XList* a, MATRIX_TRANS_TYPE transposedA, const XList* b,
                          MATRIX_TRANS_TYPE transposedB, XList* c, float alpha = 1.0F, float beta = 0.0F);

/* the device form: nothing to do without accelerators */
void _MatrixMulBatchedGPU(const XTensor* a, MATRIX_TRANS_TYPE transposedA, const XTensor* b,
                          MATRIX_TRANS_TYPE transposedB, XTensor* c, float alpha = 1.0F, float beta = 0.0F);

/* a new temporary with c_k = alpha * op(a_k) * op(b_k) (beta 0, fresh storage), recorded as
 * M_MATRIXMULBATCHED with transposedA, transposedB and alpha */
XTensor MatrixMulBatched(const XTensor& a, MATRIX_TRANS_TYPE transposedA, const XTensor& b,
                         MATRIX_TRANS_TYPE transposedB, float alpha = 1.0F, XPRunner* parallelRunner = NULL);

/* the same with both operands as stored */
XTensor MatrixMulBatched(const XTensor& a, const XTensor& b, float alpha = 1.0F,
                         XPRunner* parallelRunner = NULL);

} // namespace vek

#endif
