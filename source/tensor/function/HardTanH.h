/* The hard tanh, x clamped to [-1, 1], and its backward form. */
#ifndef PLOVIK_HARDTANH_H
#define PLOVIK_HARDTANH_H

#include "../XTensor.h"
#include "Loss.h"

namespace vek {

/* y = 1 where x > 1, -1 where -1 > x, else x (NaN passes); x and y float (else "TODO!"), y with x's element
 * count (else "The tensors must be of the same size!") */
void _HardTanH(const XTensor* x, XTensor* y);
/* a new temporary result, recorded as F_HARDTANH with x alone */
XTensor HardTanH(const XTensor& x);

/* dE/dx into dedx (overwritten, never added to): gold NULL or shaped like y, x and y
   float, dedy given (else "TODO!"), x, dedy and dedx with y's element count (else "The
   tensors must be of the same size!"); with a loss dedy is first overwritten by the loss
   derivative (cross entropy: -gold/y; squared or one-hot: the loss derivative over the
   whole tensor); then dedx = 0 where x > 1 or x < -1, else dedy (the end points pass the gradient). */
void _HardTanHBackward(XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx,
                       LOSS_FUNCTION_NAME lossName);

} // namespace vek

#endif
