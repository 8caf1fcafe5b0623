/* The self-test group of the sum of a column vector and a matrix's row sums. */
#ifndef PLOVIK_TSUMBYCOLUMNVT_H
#define PLOVIK_TSUMBYCOLUMNVT_H

namespace vek {

bool TestSumByColumnVT();
bool TestSumByColumnVT1();

} // namespace vek

#endif
