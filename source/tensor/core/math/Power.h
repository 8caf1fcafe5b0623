/* Element-wise power with a scalar exponent. */
#ifndef PLOVIK_POWER_H
#define PLOVIK_POWER_H

#include "../../XTensor.h"

namespace vek {

/* b[i] = a[i]^p, the exponent tested exactly in this order: p == 0 gives 1 (also for 0
 * and NaN); p == 0.5 the single-precision square root; p == 2 a[i] * a[i] in float;
 * p < 0 gives 1e20 at a zero base, else pow in double (p == -2 by a division of the same
 * bytes); otherwise pow in double.
 * b shaped like a (may be a). */
void _Power(const XTensor* a, XTensor* b, float p);
void _PowerMe(XTensor* a, float p);
/* a new temporary result, recorded as M_POWER with p */
XTensor Power(const XTensor& a, float p);

} // namespace vek

#endif
