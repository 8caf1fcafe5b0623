/* The affine map b = a * scale + shift. */
#ifndef PLOVIK_SCALEANDSHIFT_H
#define PLOVIK_SCALEANDSHIFT_H

#include "../../XTensor.h"

namespace vek {

/* b = a * scale + shift, b shaped like a (may be a). Sparse a: b takes a's item count and
 * keys, and each stored value becomes a's value * scale + shift (the elements not stored
 * stay implicit zeros, unshifted). Dense: element by element; with shift 0, useBLAS and
 * b == a, one cblas_sscal. */
void _ScaleAndShift(const XTensor* a, XTensor* b, float scale, float shift = 0.0F);
void _ScaleAndShiftMe(XTensor* a, float scale, float shift = 0.0F);
/* a new temporary result, recorded as M_SCALEANDSHIFT with scale then shift */
XTensor ScaleAndShift(const XTensor& a, float scale, float shift = 0.0F);

} // namespace vek

#endif
