/* Element-wise multiplication of two tensors: c = a * b + alpha * c, with a and b
 * repeated cyclically along a leading dimension in which they may be shorter than c. */
#ifndef PLOVIK_MULTIPLY_H
#define PLOVIK_MULTIPLY_H

#include "../../XTensor.h"

namespace vek {

/* c = a * b + alpha * c over dense floats; every dimension but leadingDim has one size
 * in a, b and c. Equal sizes: element by element, c not read when alpha is 0. Otherwise
 * position j of c along leadingDim uses a's slice j mod (a's size there) and b's slice
 * j mod (b's size there), and the alpha term is computed for every alpha. */
void _Multiply(const XTensor* a, const XTensor* b, XTensor* c, float alpha = 0.0F, int leadingDim = 0);
/* a = a * b + alpha * a */
void _MultiplyMe(XTensor* a, const XTensor* b, float alpha = 0.0F, int leadingDim = 0);
/* a new temporary a * b (the fresh result holds nothing for alpha to scale), recorded as
 * M_MULTIPLY with alpha and leadingDim; a and b have equal sizes along leadingDim. When
 * GetMultiplyDimIndex names a dimension n, the product along n (_MultiplyDim), recorded as
 * M_MULTIPLYDIM with n and alpha */
XTensor Multiply(const XTensor& a, const XTensor& b, float alpha = 0.0F, int leadingDim = 0);

/* the dimension of a along which b runs, or -1 (see FindDimIndex) */
int GetMultiplyDimIndex(const XTensor& a, const XTensor& b);

} // namespace vek

#endif
