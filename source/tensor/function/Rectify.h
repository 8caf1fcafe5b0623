/* The rectifier, y = max(0, x), and its backward form. */
#ifndef PLOVIK_RECTIFY_H
#define PLOVIK_RECTIFY_H

#include "../XTensor.h"
#include "Loss.h"

namespace vek {

/* y = 0 where 0 > x, else x (NaN and -0 pass unchanged); x and y float (else "TODO!"), y with x's element
 * count (else "The tensors must be of the same size!") */
void _Rectify(const XTensor* x, XTensor* y);
/* a new temporary result, recorded as F_RECTIFY with x alone */
XTensor Rectify(const XTensor& x);

/* dE/dx into dedx (overwritten, never added to): gold NULL or shaped like y, x and y
   float, dedy given (else "TODO!"), x, dedy and dedx with y's element count (else "The
   tensors must be of the same size!"); with a loss dedy is first overwritten by the loss
   derivative (cross entropy: -gold/y; squared or one-hot: the loss derivative over the
   whole tensor); then dedx = 0 where x < 0, else dedy (0 passes the gradient). */
void _RectifyBackward(XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx,
                      LOSS_FUNCTION_NAME lossName);

} // namespace vek

#endif
