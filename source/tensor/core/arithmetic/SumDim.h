/* Sum of a tensor and a vector laid along one of its dimensions: c = a + b * beta. */
#ifndef PLOVIK_SUMDIM_H
#define PLOVIK_SUMDIM_H

#include "../../XTensor.h"

namespace vek {

/* c = a + b[i] * beta, i the position of each element along dimension n of a; b is read as
 * a flat vector of a.dimSize[n] values whatever its shape. beta 0 copies a into c; a b shaped
 * like a is added element by element (_Sum). c may be a. */
void _SumDim(const XTensor* a, const XTensor* b, XTensor* c, int n, float beta = 1.0F);
/* a = a + b[i] * beta along dimension n */
void _SumDim(XTensor* a, const XTensor* b, int n, float beta = 1.0F);
/* a new temporary a + b[i] * beta along dimension n, recorded as M_SUMDIM with n and beta */
XTensor SumDim(const XTensor& a, const XTensor& b, int n, float beta = 1.0F);

} // namespace vek

#endif
