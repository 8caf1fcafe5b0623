/* The identity, y = x, and its backward form. */
#ifndef PLOVIK_IDENTITY_H
#define PLOVIK_IDENTITY_H

#include "../XTensor.h"
#include "Loss.h"

namespace vek {

/* the value copy _CopyValues(x, y), with its checks and no type check of its own */
void _Identity(const XTensor* x, XTensor* y);
/* a new temporary result, recorded as F_IDENTITY with x alone */
XTensor Identity(const XTensor& x);

/* dE/dx into dedx (overwritten, never added to): gold NULL or shaped like y, x and y
   float, dedy given (else "TODO!"), x, dedy and dedx with y's element count (else "The
   tensors must be of the same size!"); with a loss dedy is first overwritten by the loss
   derivative (cross entropy: -gold/y; squared or one-hot: the loss derivative over the
   whole tensor); then dedx = dedy (a copy; nothing when both share their data). */
void _IdentityBackward(XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx,
                       LOSS_FUNCTION_NAME lossName);

} // namespace vek

#endif
