/* Element-wise sign: 1 for x > 0, 0 for either zero, -1 otherwise (NaN included). */
#ifndef PLOVIK_SIGN_H
#define PLOVIK_SIGN_H

#include "../../XTensor.h"

namespace vek {

/* into b, shaped like a (b may be a) */
void _Sign(const XTensor* a, XTensor* b);
void _SignMe(XTensor* a);
/* a new temporary result, recorded as M_SIGN */
XTensor Sign(const XTensor& a);

} // namespace vek

#endif
