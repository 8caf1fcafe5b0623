/* Quotient of a tensor and a vector laid along one of its dimensions: c = a / b + alpha * c. */
#ifndef PLOVIK_DIVDIM_H
#define PLOVIK_DIVDIM_H

#include "../../XTensor.h"

namespace vek {

/* c = a / b[i] + alpha * c, i the position of each element along dimension n of a; b is read
 * as a flat vector of a.dimSize[n] values whatever its shape; with alpha 0 c is not read. A b
 * shaped like a divides element by element (_Div along dimension 0). No guard against a zero
 * divisor. c may be a. */
void _DivDim(const XTensor* a, const XTensor* b, XTensor* c, int n, float alpha = 0.0F);
/* a = a / b[i] + alpha * a along dimension n */
void _DivDim(XTensor* a, const XTensor* b, int n, float alpha = 0.0F);
/* a new temporary a / b[i] along dimension n (the fresh result holds nothing for alpha to
 * scale), recorded as M_DIVDIM with n and alpha */
XTensor DivDim(const XTensor& a, const XTensor& b, int n, float alpha = 0.0F);

} // namespace vek

#endif
