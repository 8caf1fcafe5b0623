/* The self-test group of the sum along a dimension c = a + b * beta (case 4 is never run). */
#ifndef PLOVIK_TSUMDIM_H
#define PLOVIK_TSUMDIM_H

namespace vek {

bool TestSumDim();
bool TestSumDim1();
bool TestSumDim2();
bool TestSumDim3();
bool TestSumDim4();

} // namespace vek

#endif
