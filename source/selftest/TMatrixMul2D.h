/* The self-test group of the 2-D matrix product. */
#ifndef PLOVIK_TMATRIXMUL2D_H
#define PLOVIK_TMATRIXMUL2D_H

namespace vek {

bool TestMatrixMul2D();
bool TestMatrixMul2D1();
bool TestMatrixMul2D2();

} // namespace vek

#endif
