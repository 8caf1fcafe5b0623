/* Product of a tensor and a vector laid along one of its dimensions: c = a * b + alpha * c. */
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

} // namespace vek

#endif
