/* The self-test group of the subtraction along a dimension c = a - b * beta (never run by the
 * driver). */
#ifndef PLOVIK_TSUBDIM_H
#define PLOVIK_TSUBDIM_H

namespace vek {

bool TestSubDim();
bool TestSubDim1();
bool TestSubDim2();

} // namespace vek

#endif
