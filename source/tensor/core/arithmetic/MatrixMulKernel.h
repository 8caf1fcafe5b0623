/* Single-precision matrix product on raw row-major arrays, the computing core of the 2-D products:
 *
 *     c = alpha * op(a) * op(b) + beta * c
 *
 * op(a) is m x k, op(b) is k x n and c is m x n. A flag of 1 uses its operand as stored and a flag of 0
 * uses it transposed (the values of MATRIX_TRANS_TYPE): a is stored m x k when transA is 1 and k x m when
 * it is 0; b is stored k x n when transB is 1 and n x k when it is 0. lda, ldb and ldc are the row strides,
 * in elements, of the arrays as stored, so a rectangle of a larger matrix is passed by offsetting the
 * pointers. Flag values other than 0 and 1 compute nothing. c must not overlap a or b.
 *
 * Arithmetic (both functions, byte for byte): each output c(i, j) has one float accumulator that starts at
 * 0 and takes, for p = 0 .. k-1 in increasing order, the term op(a)(i, p) * op(b)(p, j), multiplied by
 * alpha as a separate rounding step (no fused multiply-add anywhere). When beta is 0, c(i, j) becomes the
 * sum and its earlier contents are never read (a NaN left in fresh memory cannot leak into the result);
 * otherwise c(i, j) = beta * c(i, j) + sum.
 *
 *   flags (1, 1)  the loop of the parallel product's job: the alpha multiplication is skipped when alpha
 *                 is exactly 1, c = sum when beta is 0, else beta * c + sum.
 *   flags (0, 1), (1, 0), (0, 0)
 *                 the single-pass loop: every term is multiplied by alpha, then c = c * beta + sum, except
 *                 that beta 0 writes the sum without reading c.
 *
 * The two rows give the same bytes, so one fast kernel serves every flag pair: a product rounded to float
 * is never a signalling NaN, so multiplying it by exactly 1 returns it unchanged. Nor does writing the sum
 * unread when beta is 0 change any byte where the earlier c is finite: a sum that starts at +0 is never
 * -0, so c * 0 + sum equals sum.
 */
#ifndef PLOVIK_MATRIXMULKERNEL_H
#define PLOVIK_MATRIXMULKERNEL_H

#include <cstdint>

namespace vek {

/* the plain loops, kept as the reference for the fast kernel and as its fallback */
void MatrixMulReference(int transA, int transB, int64_t m, int64_t n, int64_t k, const float* a, int64_t lda,
                        const float* b, int64_t ldb, float* c, int64_t ldc, float alpha, float beta);

/* the same product, blocked and packed, on the best path this processor has (AVX-512, else AVX2, else
   the plain loops; the plain loops too for products of fewer than 512 terms); the bytes of c are those
   of MatrixMulReference for every input, except that where the result is NaN the NaN's payload bits may
   differ */
void MatrixMulFast(int transA, int transB, int64_t m, int64_t n, int64_t k, const float* a, int64_t lda,
                   const float* b, int64_t ldb, float* c, int64_t ldc, float alpha, float beta);

/* the paths of MatrixMulFast, each of which gives its bytes */
enum class MatrixMulPath { Plain, AVX2, AVX512 };

/* whether this processor has the path */
bool MatrixMulHasPath(MatrixMulPath path);

/* the product on the given path whatever its size (the plain loops where the processor lacks it) */
void MatrixMulOnPath(MatrixMulPath path, int transA, int transB, int64_t m, int64_t n, int64_t k,
                     const float* a, int64_t lda, const float* b, int64_t ldb, float* c, int64_t ldc,
                     float alpha, float beta);

} // namespace vek

#endif
