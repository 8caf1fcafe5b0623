/* The self-test group of the batched matrix product. */
#ifndef PLOVIK_TMATRIXMULBATCHED_H
#define PLOVIK_TMATRIXMULBATCHED_H

namespace vek {

bool TestMatrixMulBatched();
bool TestMatrixMulBatched1();
bool TestMatrixMulBatched2();

} // namespace vek

#endif
