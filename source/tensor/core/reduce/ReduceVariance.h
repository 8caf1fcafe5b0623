/* The population variance along a dimension around a given mean. */
#ifndef PLOVIK_REDUCEVARIANCE_H
#define PLOVIK_REDUCEVARIANCE_H

#include "../../XTensor.h"

namespace vek {

/* output (input's sizes without dim) = the sum of (x - mean)^2 over dimension dim times
 * the float reciprocal of its size; mean has the output's shape */
void _ReduceVariance(const XTensor* input, XTensor* output, int dim, const XTensor* mean);
/* a new temporary variance along dim, recorded as R_REDUCEVARIANCE with the tails input
 * and mean and with dim */
XTensor ReduceVariance(const XTensor& input, int dim, const XTensor& mean);

} // namespace vek

#endif
