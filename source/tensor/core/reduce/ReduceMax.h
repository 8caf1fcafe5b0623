/* The maximum along a dimension. */
#ifndef PLOVIK_REDUCEMAX_H
#define PLOVIK_REDUCEMAX_H

#include "../../XTensor.h"

namespace vek {

/* output (input's sizes without dim) = the largest element over dimension dim: each
 * output starts at -1e38 and takes a term only when it is greater, so NaN terms are
 * skipped and a line of NaNs, or of values below -1e38, gives -1e38 */
void _ReduceMax(const XTensor* input, XTensor* output, int dim);
/* a new temporary maximum along dim, recorded as R_REDUCEMAX with dim */
XTensor ReduceMax(const XTensor& input, int dim);

} // namespace vek

#endif
