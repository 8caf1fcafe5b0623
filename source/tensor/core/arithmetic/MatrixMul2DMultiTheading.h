/* One job of the parallel 2-D matrix product: one rectangle of c = alpha * a * b + beta * c. */
#ifndef PLOVIK_MATRIXMUL2DMULTITHEADING_H
#define PLOVIK_MATRIXMUL2DMULTITHEADING_H

namespace vek {

class XList;

/* The argument list holds, in order, pointers to the rectangle's first row, first column, last row
 * and last column (ints, the last ones included), then a, b and c (2-D dense float tensors, both
 * operands as stored), a pointer to alpha and a pointer to beta. Only the rectangle of c is written:
 * each element is the sum over k, in increasing order, of a(i, k) * b(k, j), each product times alpha
 * unless alpha is exactly 1; then c(i, j) = sum when beta is 0 (c is not read), else
 * beta * c(i, j) + sum. An empty rectangle does nothing. */
void _MatrixMul2DMultiTheading(XList* args);

} // namespace vek

#endif
