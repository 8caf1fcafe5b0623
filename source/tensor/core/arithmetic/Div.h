/* Element-wise division of two tensors: c = a / b + alpha * c, with a and b
 * repeated cyclically along a leading dimension in which they may be shorter than c. */
#ifndef PLOVIK_DIV_H
#define PLOVIK_DIV_H

#include "../../XTensor.h"

namespace vek {

/* c = a / b + alpha * c over dense floats; every dimension but leadingDim has one size
 * in a, b and c. Equal sizes: element by element, c not read when alpha is 0. Otherwise
 * position j of c along leadingDim uses a's slice j mod (a's size there) and b's slice
 * j mod (b's size there), and the alpha term is computed for every alpha. */
void _Div(const XTensor* a, const XTensor* b, XTensor* c, float alpha = 0.0F, int leadingDim = 0);
/* a = a / b + alpha * a */
void _DivMe(XTensor* a, const XTensor* b, float alpha = 0.0F, int leadingDim = 0);
/* a new temporary a / b (the fresh result holds nothing for alpha to scale), recorded as
 * M_DIV with alpha and leadingDim; a and b have equal sizes along leadingDim. When
 * GetDivDimIndex names a dimension n, the quotient along n (DivDim), recorded as M_DIVDIM
 * with n and alpha */
XTensor Div(const XTensor& a, const XTensor& b, float alpha = 0.0F, int leadingDim = 0);

/* the dimension of a along which b runs, or -1 (see FindDimIndex) */
int GetDivDimIndex(const XTensor& a, const XTensor& b);

} // namespace vek

#endif
