/* The self-test group of the ascending order along a dimension. */
#ifndef PLOVIK_TSETASCENDINGORDER_H
#define PLOVIK_TSETASCENDINGORDER_H

namespace vek {

bool TestSetAscendingOrder();
bool TestSetAscendingOrder1();

} // namespace vek

#endif
