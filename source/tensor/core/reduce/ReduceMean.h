/* The mean along a dimension. */
#ifndef PLOVIK_REDUCEMEAN_H
#define PLOVIK_REDUCEMEAN_H

#include "../../XTensor.h"

namespace vek {

/* output (input's sizes without dim) = the sum over dimension dim times the float
 * reciprocal of its size (a multiplication, not a division: 5 * (1/3) is 0x3FD55556) */
void _ReduceMean(const XTensor* input, XTensor* output, int dim);
/* a new temporary mean along dim, recorded as R_REDUCEMEAN with dim */
XTensor ReduceMean(const XTensor& input, int dim);

} // namespace vek

#endif
