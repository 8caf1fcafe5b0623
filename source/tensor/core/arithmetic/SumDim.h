/* Sum of a tensor and a vector laid along one of its dimensions, c = a + b * beta, and the
 * broadcast sum of a tensor and one of its order with size 1 where it does not share a's sizes. */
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

/* c = a + expanded(b) * beta: b has a's order, and in each dimension a's size or 1; it is
 * repeated to a's sizes (scratch memory from b's pool, or the heap) and added by _Sum */
void _SumBroadcast(const XTensor* a, const XTensor* b, XTensor* c, float beta = 1.0F);
/* a new temporary a + expanded(b) * beta, recorded as M_SUMBROADCAST with beta */
XTensor SumBroadcast(const XTensor& a, const XTensor& b, float beta = 1.0F);

} // namespace vek

#endif
