/* Product of a tensor and a vector laid along one of its dimensions, c = a * b + alpha * c, and
 * the broadcast product with a tensor of a's order with size 1 where it does not share a's sizes. */
#ifndef PLOVIK_MULTIPLYDIM_H
#define PLOVIK_MULTIPLYDIM_H

#include "../../XTensor.h"

namespace vek {

/* c = a * b[i] + alpha * c, i the position of each element along dimension n of a; b is read
 * as a flat vector of a.dimSize[n] values whatever its shape; with alpha 0 c is not read. A b
 * shaped like a is multiplied element by element (_Multiply along dimension 0). c may be a. */
void _MultiplyDim(const XTensor* a, const XTensor* b, XTensor* c, int n, float alpha = 0.0F);
/* a = a * b[i] + alpha * a along dimension n */
void _MultiplyDimMe(XTensor* a, const XTensor* b, int n, float alpha = 0.0F);
/* a new temporary a * b[i] along dimension n, recorded as M_MULTIPLYDIM with n and 0 */
XTensor MultiplyDim(const XTensor& a, const XTensor& b, int n);

/* c = a * expanded(b) + beta * c: b has a's order, and in each dimension a's size or 1; it is
 * repeated to a's sizes (scratch memory from b's pool, or the heap) and multiplied by
 * _Multiply, to which beta is the alpha scaling c's earlier contents */
void _MultiplyBroadcast(const XTensor* a, const XTensor* b, XTensor* c, float beta = 0.0F);
/* a new temporary a * expanded(b), recorded as M_MULTIPLYBROADCAST with 0 */
XTensor MultiplyBroadcast(const XTensor& a, const XTensor& b);

} // namespace vek

#endif
