/* The self-test group of the general matrix product c = alpha * op(a) * op(b) + beta * c. */
#ifndef PLOVIK_TMATRIXMUL_H
#define PLOVIK_TMATRIXMUL_H

namespace vek {

bool TestMatrixMul();
bool TestMatrixMul1();
bool TestMatrixMul2();
bool TestMatrixMul3();
bool TestMatrixMul4();

} // namespace vek

#endif
