/* The self-test group of the sum along a dimension. The group runs cases 1, 2, 4 and 6; cases 3 and 5
   (inputs of 50 million and 250 million floats) are there to be called by hand. */
#ifndef PLOVIK_TREDUCESUM_H
#define PLOVIK_TREDUCESUM_H

namespace vek {

bool TestReduceSum();
bool TestReduceSum1();
bool TestReduceSum2();
bool TestReduceSum3();
bool TestReduceSum4();
bool TestReduceSum5();
bool TestReduceSum6();

} // namespace vek

#endif
