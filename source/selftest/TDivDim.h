/* The self-test group of the division along a dimension c = a / b + alpha * c. */
#ifndef PLOVIK_TDIVDIM_H
#define PLOVIK_TDIVDIM_H

namespace vek {

bool TestDivDim();
bool TestDivDim1();
bool TestDivDim2();

} // namespace vek

#endif
