/* The self-test group of the product along a dimension c = a * b + alpha * c. */
#ifndef PLOVIK_TMULTIPLYDIM_H
#define PLOVIK_TMULTIPLYDIM_H

namespace vek {

bool TestMultiplyDim();
bool TestMultiplyDim1();
bool TestMultiplyDim2();

} // namespace vek

#endif
