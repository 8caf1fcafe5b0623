/* The self-test group of the element-wise sum c = a + b * beta. */
#ifndef PLOVIK_TSUM_H
#define PLOVIK_TSUM_H

namespace vek {

bool TestSum();
bool TestSum1();
bool TestSum2();

} // namespace vek

#endif
