/* The self-test group of the 2-D matrix product by parallel jobs (run without a runner). */
#ifndef PLOVIK_TMATRIXMUL2DPARALLEL_H
#define PLOVIK_TMATRIXMUL2DPARALLEL_H

namespace vek {

bool TestMatrixMul2DParallel();
bool TestMatrixMul2DParallel1();
bool TestMatrixMul2DParallel2();

} // namespace vek

#endif
