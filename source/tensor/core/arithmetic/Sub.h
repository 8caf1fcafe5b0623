/* Element-wise subtraction of two tensors: c = a - b * beta. */
#ifndef PLOVIK_SUB_H
#define PLOVIK_SUB_H

#include "../../XTensor.h"

namespace vek {

/* c = a - b * beta over unitNum dense floats (c may be a or b); beta 0 runs the loop
 * like any other value; tensors on a device are left alone */
void _Sub(const XTensor* a, const XTensor* b, XTensor* c, float beta = 1.0F);
/* a = a - b * beta */
void _SubMe(XTensor* a, const XTensor* b, float beta = 1.0F);
/* a new temporary a - b * beta, recorded as M_SUB with beta; when GetSubDimIndex names a
 * dimension n, the subtraction along n (SubDim), recorded as M_SUBDIM with n and beta */
XTensor Sub(const XTensor& a, const XTensor& b, float beta = 1.0F);

/* the dimension of a along which b runs, or -1 (see FindDimIndex) */
int GetSubDimIndex(const XTensor& a, const XTensor& b);

} // namespace vek

#endif
