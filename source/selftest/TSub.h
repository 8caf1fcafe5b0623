/* The self-test group of the element-wise subtraction c = a - b * beta. */
#ifndef PLOVIK_TSUB_H
#define PLOVIK_TSUB_H

namespace vek {

bool TestSub();
bool TestSub1();
bool TestSub2();

} // namespace vek

#endif
