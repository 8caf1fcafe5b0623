/* Normalisation with a given mean and variance along one dimension. */
#ifndef PLOVIK_NORMALIZE_H
#define PLOVIK_NORMALIZE_H

#include "../../XTensor.h"

namespace vek {

/* output = (input - mean) * a / sqrt(var + epsilon) + b, element by element along
 * dimension dim. mean and var have input's shape without dim and are indexed by the
 * block and the offset inside the trailing dimensions; a and b hold one value per
 * position along dim and offset inside the trailing dimensions, the same for every
 * block. output shaped like input (may be input). */
void _Normalize(const XTensor* input, XTensor* output, int dim, const XTensor* mean, const XTensor* var,
                const XTensor* a, const XTensor* b, float epsilon);
void _NormalizeMe(XTensor* input, int dim, const XTensor* mean, const XTensor* var, const XTensor* a,
                  const XTensor* b, float epsilon);
/* a new temporary result, recorded as M_NORMALIZE on the tails input, mean, var, a, b
 * with dim then epsilon */
XTensor Normalize(const XTensor& input, int dim, const XTensor& mean, const XTensor& var, const XTensor& a,
                  const XTensor& b, float epsilon);

} // namespace vek

#endif
