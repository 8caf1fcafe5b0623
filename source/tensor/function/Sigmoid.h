/* The sigmoid, y = 1 / (1 + exp(-x)), and its backward form. */
#ifndef PLOVIK_SIGMOID_H
#define PLOVIK_SIGMOID_H

#include "../XTensor.h"
#include "Loss.h"

namespace vek {

/* y = 1 / (e + 1) with e = exp(-x) in double rounded to float; x and y float (else "TODO!"), y with x's
 * element count (else "The tensors must be of the same size!") */
void _Sigmoid(const XTensor* x, XTensor* y);
/* a new temporary result, recorded as F_SIGMOID with x alone */
XTensor Sigmoid(const XTensor& x);

/* dE/dx into dedx (overwritten, never added to): gold NULL or shaped like y, x and y
   float, dedy given (else "TODO!"), x, dedy and dedx with y's element count (else "The
   tensors must be of the same size!"); with a loss dedy is first overwritten by the loss
   derivative (cross entropy: -gold/y; squared or one-hot: the loss derivative over the
   whole tensor); then dedx = y * dedy * (1 - y), from the output y. */
void _SigmoidBackward(XTensor* gold, XTensor* y, XTensor* x, XTensor* dedy, XTensor* dedx,
                      LOSS_FUNCTION_NAME lossName);

} // namespace vek

#endif
