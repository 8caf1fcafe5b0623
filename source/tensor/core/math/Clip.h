/* Element-wise clipping into [lower, upper], and its gradient. */
#ifndef PLOVIK_CLIP_H
#define PLOVIK_CLIP_H

#include "../../XTensor.h"

namespace vek {

/* b[i] = upper when a[i] > upper, else lower when a[i] < lower, else a[i] (NaN passes);
 * with lower > upper every value at or below upper becomes lower. b shaped like a (may be a). */
void _Clip(const XTensor* a, XTensor* b, float lower, float upper);
void _ClipMe(XTensor* a, float lower, float upper);
/* a new temporary result, recorded as M_CLIP with lower then upper */
XTensor Clip(const XTensor& a, float lower, float upper);

/* the gradient of Clip: dedx[i] = 0 where x[i] > upper or x[i] < lower, else dedy[i]
 * (the bounds and NaN pass); dedx is overwritten. All four tensors shaped alike. */
void _ClipBackward(XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx, float lower, float upper);

} // namespace vek

#endif
