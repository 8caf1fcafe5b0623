/* Element-wise negation: -x with the sign bit flipped (-0 and NaN flip too). */
#ifndef PLOVIK_NEGATE_H
#define PLOVIK_NEGATE_H

#include "../../XTensor.h"

namespace vek {

/* into b, shaped like a (b may be a) */
void _Negate(const XTensor* a, XTensor* b);
void _NegateMe(XTensor* a);
/* a new temporary result, recorded as M_NEGATE */
XTensor Negate(const XTensor& a);

} // namespace vek

#endif
