/* Element-wise comparison with a scalar: masks of 1.0 and 0.0. The comparisons record
 * no graph edge. */
#ifndef PLOVIK_COMPARE_H
#define PLOVIK_COMPARE_H

#include "../../XTensor.h"

namespace vek {

/* 1 when x == y, else 0 (NaN gives 0) */
float myIsEqual(float x, float y);
/* 1 when x != y or either is NaN, else 0 */
float myIsNotEqual(float x, float y);

/* b[i] = myIsEqual(a[i], value); b shaped like a (may be a) */
void _Equal(const XTensor* a, XTensor* b, float value);
void _EqualMe(XTensor* a, float value);
/* a new temporary mask; no edge is recorded */
XTensor Equal(const XTensor& a, float value);

/* b[i] = myIsNotEqual(a[i], value) */
void _NotEqual(const XTensor* a, XTensor* b, float value);
void _NotEqualMe(XTensor* a, float value);
XTensor NotEqual(const XTensor& a, float value);

} // namespace vek

#endif
