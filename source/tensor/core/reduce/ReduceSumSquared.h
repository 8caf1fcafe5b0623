/* The sum of squares along a dimension around a shift. */
#ifndef PLOVIK_REDUCESUMSQUARED_H
#define PLOVIK_REDUCESUMSQUARED_H

#include "../../XTensor.h"

namespace vek {

/* output (input's sizes without dim) = the sum of (x - shift)^2 over dimension dim:
 * _ReduceSum with power 2 and no exponential */
void _ReduceSumSquared(const XTensor* input, XTensor* output, int dim, const XTensor* shift);
/* a new temporary sum of squares, recorded as R_REDUCESUMSQUARED with the tails input
 * and shift and with dim */
XTensor ReduceSumSquared(const XTensor& input, int dim, const XTensor& shift);

} // namespace vek

#endif
