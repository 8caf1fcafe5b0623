/* Inverted dropout: every kept element is scaled by 1 / (1 - dropProb), every dropped one
 * is 0. A mask value is drawn from the C library's generator as u = (float)rand() * 2^-31
 * and is the scale when dropProb <= u, else 0.
 *
 * The graph forms build the mask and multiply by it with a graph-recording product, so
 * the backward pass differentiates the product; no dropout edge is recorded. The seeded
 * forms reseed the generator with srand(seed) and so redraw the same mask. */
#ifndef PLOVIK_DROPOUT_H
#define PLOVIK_DROPOUT_H

#include "../XTensor.h"

namespace vek {

/* x * mask: both dimensions negative, a full mask (recorded as M_MULTIPLY); leadingDim n
   alone, one value per position along n (M_MULTIPLYDIM); n and leadingDim2 m, one value per
   pair of positions along n and m (M_MULTIPLYBROADCAST) */
XTensor Dropout(const XTensor& x, float dropProb, int leadingDim = -1, int leadingDim2 = -1);

/* x * mask with a full mask drawn element by element; recorded as M_MULTIPLY */
XTensor DropoutWithoutBroadcast(const XTensor& x, float dropProb);

/* y = x * mask along leadingDim (negative: the last), the mask drawn after srand(seed) */
void _Dropout(const XTensor* x, XTensor* y, unsigned int seed, float dropProb, int leadingDim);

/* dedx = dedy * mask along leadingDim, the forward pass's mask redrawn from the seed */
void _DropoutBackward(const XTensor* y, const XTensor* x, const XTensor* dedy, XTensor* dedx,
                      unsigned int seed, float dropProb, int leadingDim);

/* one draw: value when prob <= (float)rand() * 2^-31, else 0 */
float RandomBernoulli(float prob, float value);

} // namespace vek

#endif
