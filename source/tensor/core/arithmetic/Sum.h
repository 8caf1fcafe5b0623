/* Element-wise sum of two tensors: c = a + b * beta. */
#ifndef PLOVIK_SUM_H
#define PLOVIK_SUM_H

#include "../../XTensor.h"

namespace vek {

/* c = a + b * beta over unitNum dense floats (c may be a or b); beta 0 copies a into
 * c before any further test; tensors on a device are left alone; with useBLAS and
 * c == a the sum is one cblas_saxpy */
void _Sum(const XTensor* a, const XTensor* b, XTensor* c, float beta = 1.0F);
/* a = a + b * beta */
void _SumMe(XTensor* a, const XTensor* b, float beta = 1.0F);
/* a new temporary a + b * beta, recorded as M_SUM with beta; when GetSumDimIndex names a
 * dimension n, the sum along n (SumDim), recorded as M_SUMDIM with n and beta */
XTensor Sum(const XTensor& a, const XTensor& b, float beta = 1.0F);

/* the dimension of a along which b runs, or -1 (see FindDimIndex) */
int GetSumDimIndex(const XTensor& a, const XTensor& b);
/* the same, for the multiply-and-shift */
int GetSumIndex(const XTensor& a, const XTensor& b);

} // namespace vek

#endif
